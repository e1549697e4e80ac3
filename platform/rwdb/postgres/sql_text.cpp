#include "platform/rwdb/postgres/sql_text.h"

#include <cctype>

#include "platform/rwdb/sql_dialect.h"

namespace rwdb::postgres {

namespace {

bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
}

// Column types other engines accept that the server names otherwise.
const char* DdlType(const std::string& lowerWord) {
  static const struct {
    const char* word;
    const char* type;
  } kTypes[] = {
      {"datetime", "timestamp(3)"}, {"blob", "bytea"},       {"image", "bytea"},
      {"tinyint", "smallint"},      {"real", "double precision"},
  };
  for (const auto& t : kTypes) {
    if (lowerWord == t.word) return t.type;
  }
  return nullptr;
}

// A quoted name ("Ab" or [Ab]) as the server's quoted name, folded to lower
// case: names match ignoring case, quoted or not, as on the other engines.
std::string QuotedName(const std::string& s, std::size_t pos, std::size_t end) {
  const char close = s[pos] == '[' ? ']' : '"';
  std::string name;
  for (std::size_t i = pos + 1; i < end; ++i) {
    if (s[i] == close && i + 1 < end && s[i + 1] == close) ++i;
    if (i + 1 == end && s[i] == close) break;
    name += static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
  }
  std::string out = "\"";
  for (char ch : name) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return out + "\"";
}

}  // namespace

std::string PgText(const std::string& sql, int* markers) {
  const std::string s = RewriteDialect(sql, "pg_backend_pid()");
  std::string first;
  for (std::size_t k = SkipSpace(s, 0); k < s.size() && std::isalpha(static_cast<unsigned char>(s[k])); ++k)
    first += static_cast<char>(std::tolower(static_cast<unsigned char>(s[k])));
  const bool ddl = first == "create" || first == "alter";
  std::string out;
  out.reserve(s.size() + 16);
  int n = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t skipped = SkipQuotedOrComment(s, i);
    if (skipped != i) {
      if (s[i] == '"' || s[i] == '[') {
        out += QuotedName(s, i, skipped);
      } else {
        out.append(s, i, skipped - i);
      }
      i = skipped;
      continue;
    }
    const char c = s[i];
    if (c == '?') {
      out += "$" + std::to_string(++n);
      ++i;
      continue;
    }
    const bool wordStart = i == 0 || !(IsWordChar(s[i - 1]) || s[i - 1] == '.');
    if (wordStart && (c == 't' || c == 'T') && i + 5 <= s.size() && Lower(s.substr(i, 5)) == "temp." &&
        i + 5 < s.size() && (IsWordChar(s[i + 5]) || s[i + 5] == '"')) {
      out += "pg_temp.";
      i += 5;
      continue;
    }
    if (IsWordChar(c)) {  // copy the whole word: "attempt.x" is no qualifier
      std::size_t j = i;
      while (j < s.size() && IsWordChar(s[j])) ++j;
      const char* type = ddl ? DdlType(Lower(s.substr(i, j - i))) : nullptr;
      if (type != nullptr) {
        out += type;
      } else {
        out.append(s, i, j - i);
      }
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  if (markers != nullptr) *markers = n;
  return out;
}

bool IsPlannable(const std::string& sql) {
  const std::size_t pos = SkipSpace(sql, 0);
  std::size_t end = pos;
  while (end < sql.size() && std::isalpha(static_cast<unsigned char>(sql[end])) != 0) ++end;
  const std::string word = Lower(sql.substr(pos, end - pos));
  return word == "select" || word == "insert" || word == "update" || word == "delete" ||
         word == "with" || word == "values";
}

}  // namespace rwdb::postgres
