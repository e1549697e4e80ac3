// SQL dialect reader of the database client: any text is rewritten and
// split into calls and statements without fault, every parse moves forward,
// and a text without ".." or "@@" is left as it is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <tessel/platform/rwdb/sql_dialect.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string text = rwdb::RewriteDialect(input, "spid()");
  if (input.find("..") == std::string::npos && input.find("@@") == std::string::npos &&
      text != input) {
    std::abort();
  }
  (void)rwdb::NormalizeName(input);
  std::size_t pos = rwdb::SkipSpace(text, 0);
  while (pos < text.size()) {
    std::size_t end = pos;
    std::string error;
    bool ok = false;
    switch (rwdb::Classify(text, pos)) {
      case rwdb::Lead::kExec: {
        rwdb::Call call;
        ok = rwdb::ParseExec(text, pos, call, end, error);
        if (ok && call.name.empty()) std::abort();
        break;
      }
      case rwdb::Lead::kBlock: {
        std::vector<rwdb::Piece> pieces;
        ok = rwdb::ParseBlock(text, pos, pieces, end, error);
        break;
      }
      case rwdb::Lead::kSql: {
        std::size_t semi = text.find(';', pos);
        end = semi == std::string::npos ? text.size() : semi + 1;
        ok = true;
        break;
      }
    }
    if (!ok) {
      if (error.empty()) std::abort();
      break;
    }
    if (end <= pos || end > text.size()) std::abort();
    pos = rwdb::SkipSpace(text, end);
  }
  return 0;
}
