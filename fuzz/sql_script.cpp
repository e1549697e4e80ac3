// Script reading of execSqlFile and the bracket LIKE of the database client:
// any file content splits into lines and statements without fault (no line
// over the limit is accepted, no statement is empty or holds a separator
// line), and any pattern/text pair matches without fault, a pattern always
// matching itself once its special characters are bracketed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/sql_script.h"
#include <tessel/platform/rwdb/like_pattern.h>

namespace {

void CheckScript(const std::string& input) {
  std::vector<std::string> lines;
  unsigned long rc;
  if (Tessel::IsUtf16Script(input)) {
    rc = Tessel::Utf16ScriptLines(input.substr(2), lines);
  } else {
    rc = Tessel::ByteScriptLines(input, lines);
    if (rc == 0) {
      for (const std::string& line : lines) {
        if (line.size() > Tessel::kSqlScriptLineMax) std::abort();
      }
    }
  }
  if (rc != 0) return;
  for (bool oracle : {false, true}) {
    for (const std::string& s : Tessel::ScriptStatements(lines, oracle)) {
      if (s.empty() || s.back() != '\n') std::abort();
      if (s.find("\nGO\n") != std::string::npos || s.rfind("GO\n", 0) == 0) std::abort();
    }
  }
}

void CheckLike(const std::string& input) {
  const std::size_t cut = input.find('\0');
  const std::string pattern = input.substr(0, cut);
  const std::string text = cut == std::string::npos ? std::string() : input.substr(cut + 1);
  (void)rwdb::BracketLike(pattern, text);
  (void)rwdb::BracketLike(pattern, text, '!');
  std::string literal;
  for (char c : text) {
    if (c == '_' || c == '%' || c == '[') {
      literal += '[';
      literal += c;
      literal += ']';
    } else {
      literal += c;
    }
  }
  if (!rwdb::BracketLike(literal, text)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  CheckScript(input);
  CheckLike(input);
  return 0;
}
