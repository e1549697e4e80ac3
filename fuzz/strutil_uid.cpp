// Identifier parser: any input is refused or accepted without fault, and an
// accepted identifier rebuilt by StrUIDFactory reads back as the same pairs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <tessel/strutil.h>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs ReadPairs(Tessel::StrUIDParser& parser) {
  Pairs pairs;
  parser.SetCurToFirst();
  while (parser.Next()) {
    pairs.emplace_back(parser.Type(), parser.StrValue());
    (void)parser.IntValue();
    (void)parser.UIntValue();
  }
  return pairs;
}

bool IsIntegerText(const std::string& text) {
  if (text.empty()) return false;
  if (text[0] != '+' && text[0] != '-' && (text[0] < '0' || text[0] > '9')) return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // cut at a NUL by Parse
  Tessel::StrUIDParser parser;
  const bool ok = parser.Parse(text.c_str());
  const Pairs pairs = ReadPairs(parser);

  (void)Tessel::StrUIDParser::GetMOC(text.c_str());
  (void)Tessel::StrUIDParser::GetParentFDN(text.c_str());
  if (!pairs.empty()) {
    std::string s;
    long l = 0;
    unsigned long u = 0;
    Tessel::StrSpliter list;
    const char* type = pairs.back().first.c_str();
    parser.GetValue(s, type, 0);
    parser.GetValue(l, type, 1);
    parser.GetValue(u, type, 0);
    parser.GetValue(list, type, 0);
    if (parser.GetMOC() != pairs.back().first) std::abort();
  }
  if (!ok) return 0;

  // The factory refuses numeric types; such identifiers cannot be rebuilt.
  for (const auto& pair : pairs) {
    if (IsIntegerText(pair.first)) return 0;
  }
  Tessel::StrUIDFactory factory;
  for (const auto& pair : pairs) factory.Append(pair.first.c_str(), pair.second.c_str());
  Tessel::StrUIDParser again;
  if (!again.Parse(factory.GetStr().c_str())) std::abort();
  if (ReadPairs(again) != pairs) std::abort();
  return 0;
}
