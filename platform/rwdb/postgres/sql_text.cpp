#include <tessel/platform/rwdb/postgres/sql_text.h>

#include <cctype>
#include <cstring>

#include <tessel/platform/rwdb/sql_dialect.h>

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

// The T-SQL LIKE pattern `p` (bracket sets, '%', '_') as an anchored
// regular expression.
std::string LikeRegex(const std::string& p) {
  std::string out = "^";
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '%') {
      out += ".*";
    } else if (c == '_') {
      out += '.';
    } else if (c == '[' && p.find(']', i + 2) != std::string::npos) {
      std::size_t close = p.find(']', i + 2);  // "[]]" holds ']'
      std::string set = p.substr(i + 1, close - i - 1);
      out += '[';
      for (std::size_t k = 0; k < set.size(); ++k) {
        if (set[k] == '\\') out += '\\';
        out += set[k];
      }
      out += ']';
      i = close;
    } else {
      if (std::strchr(".^$*+?(){}|\\[]", c) != nullptr) out += '\\';
      out += c;
    }
  }
  return out + "$";
}

// At `pos`, just after the word LIKE: a literal pattern with a bracket set
// (and no ESCAPE clause) becomes a case-blind match of its regular
// expression; "NOT LIKE" its negation.  False, with nothing written, for
// any other pattern.
bool BracketLike(const std::string& s, std::size_t& pos, std::string& out) {
  std::size_t lit = pos;
  while (lit < s.size() && std::isspace(static_cast<unsigned char>(s[lit])) != 0) ++lit;
  if (lit >= s.size() || s[lit] != '\'') return false;
  const std::size_t end = SkipQuotedOrComment(s, lit);
  if (end <= lit + 1 || s[end - 1] != '\'') return false;
  std::string pattern;
  for (std::size_t k = lit + 1; k + 1 < end; ++k) {
    pattern += s[k];
    if (s[k] == '\'' ) ++k;  // '' is one quote
  }
  if (pattern.find('[') == std::string::npos) return false;
  std::size_t after = end;
  while (after < s.size() && std::isspace(static_cast<unsigned char>(s[after])) != 0) ++after;
  if (Lower(s.substr(after, 6)) == "escape") return false;
  std::size_t keep = out.size();
  while (keep > 0 && std::isspace(static_cast<unsigned char>(out[keep - 1])) != 0) --keep;
  const bool negated = keep >= 3 && Lower(out.substr(keep - 3, 3)) == "not" &&
                       (keep == 3 || !IsWordChar(out[keep - 4]));
  if (negated) out.erase(keep - 3);
  std::string regex;
  for (char c : LikeRegex(pattern)) regex += c == '\'' ? std::string("''") : std::string(1, c);
  out += negated ? "!~* '" : "~* '";
  out += regex + "'";
  pos = end;
  return true;
}

// The name-like token at `pos` (word characters and dots); `pos` moves past it.
std::string NextToken(const std::string& s, std::size_t& pos) {
  pos = SkipSpace(s, pos);
  const std::size_t start = pos;
  while (pos < s.size() && (IsWordChar(s[pos]) || s[pos] == '.')) ++pos;
  return s.substr(start, pos - start);
}

// "create [unique] index [if not exists] db.ix on t (...)" names the index
// in db and the table unqualified, as SQLite and Oracle take it; the server
// keeps an index in its table's schema, so the qualifier moves to the table.
std::string IndexOnQualifiedTable(const std::string& s) {
  std::size_t pos = 0;
  if (Lower(NextToken(s, pos)) != "create") return s;
  std::string word = Lower(NextToken(s, pos));
  if (word == "unique") word = Lower(NextToken(s, pos));
  if (word != "index") return s;
  std::size_t nameAt = SkipSpace(s, pos);
  std::string name = NextToken(s, pos);
  if (Lower(name) == "if") {
    if (Lower(NextToken(s, pos)) != "not" || Lower(NextToken(s, pos)) != "exists") return s;
    nameAt = SkipSpace(s, pos);
    name = NextToken(s, pos);
  }
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos) return s;
  const std::size_t nameEnd = pos;
  if (Lower(NextToken(s, pos)) != "on") return s;
  const std::size_t tableAt = SkipSpace(s, pos);
  const std::string table = NextToken(s, pos);
  if (table.empty() || table.find('.') != std::string::npos) return s;
  return s.substr(0, nameAt) + name.substr(dot + 1) + s.substr(nameEnd, tableAt - nameEnd) +
         name.substr(0, dot + 1) + s.substr(tableAt);
}

}  // namespace

std::string PgText(const std::string& sql, int* markers, bool likeBrackets) {
  const std::string s = IndexOnQualifiedTable(RewriteDialect(sql, "pg_backend_pid()"));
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
      const std::string word = Lower(s.substr(i, j - i));
      // Type names also follow "as" of a cast: "cast(x as real)".
      std::size_t prev = out.size();
      while (prev > 0 && std::isspace(static_cast<unsigned char>(out[prev - 1])) != 0) --prev;
      const bool afterAs = prev >= 2 && Lower(out.substr(prev - 2, 2)) == "as" &&
                           (prev == 2 || !IsWordChar(out[prev - 3]));
      const char* type = ddl || afterAs ? DdlType(word) : nullptr;
      if (type != nullptr) {
        out += type;
      } else if (word == "like") {
        // LIKE ignores the case of ASCII letters on the other engines.
        std::size_t next = j;
        if (likeBrackets && BracketLike(s, next, out)) {
          i = next;
          continue;
        }
        out += "ilike";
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
