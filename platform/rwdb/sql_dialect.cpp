/*
 * Reads statement texts of both dialect families without a full parser. All positions are octet
 * offsets; each reader takes a start position and returns, or stores in `end`, the position after
 * what it read. Quoted text ('..', "..", [..]) and comments are always stepped over whole, so ';',
 * '..' or '@@' inside them are never acted on. On top of that sit the dialect rewrite (db..name
 * and @@spid), name normalizing and quoting, the lead-word classification, and the readers of exec
 * calls, begin…end blocks and call shapes that Session uses.
 */
#include <tessel/platform/rwdb/sql_dialect.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace rwdb {

namespace {

bool IsWordChar(char c) {
  // '$' and '#' are word characters, so temporary names such as #t read as one word.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#';
}
bool IsNameEnd(char c) { return IsWordChar(c) || c == ']' || c == '"'; }
bool IsNameStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '#' || c == '[' ||
         c == '"';
}
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Position just after the quoted text that starts at `pos` ('..', "..", [..]),
// with doubled closing quotes read as part of the text.
std::size_t SkipQuoted(const std::string& s, std::size_t pos) {
  // '[' closes with ']'; a quote closes with itself. For example 'it''s' is stepped over whole.
  const char close = s[pos] == '[' ? ']' : s[pos];
  std::size_t i = pos + 1;
  while (i < s.size()) {
    if (s[i] == close) {
      if (i + 1 < s.size() && s[i + 1] == close) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  // An unclosed quote runs to the end of the text.
  return s.size();
}

// Position after a comment starting at `pos`, or `pos` when none starts.
std::size_t SkipComment(const std::string& s, std::size_t pos) {
  if (pos + 1 >= s.size() || (s[pos] != '-' && s[pos] != '/')) return pos;
  if (s.compare(pos, 2, "--") == 0) {
    std::size_t nl = s.find('\n', pos);
    // A line comment includes its newline; without one it runs to the end.
    return nl == std::string::npos ? s.size() : nl + 1;
  }
  if (s.compare(pos, 2, "/*") == 0) {
    std::size_t e = s.find("*/", pos + 2);
    return e == std::string::npos ? s.size() : e + 2;
  }
  return pos;
}

// Blanks and comments (not ';').
std::size_t SkipBlanks(const std::string& s, std::size_t pos) {
  while (pos < s.size()) {
    if (IsBlank(s[pos])) {
      ++pos;
      continue;
    }
    std::size_t after = SkipComment(s, pos);
    // Stops at the first octet that is neither a blank nor the start of a comment.
    if (after == pos) break;
    pos = after;
  }
  return pos;
}

// The word (letters, digits, '_') at `pos`, lower-cased.
std::string WordAt(const std::string& s, std::size_t pos) {
  std::size_t e = pos;
  while (e < s.size() && (std::isalnum(static_cast<unsigned char>(s[e])) || s[e] == '_')) ++e;
  // Unlike IsWordChar, '$' and '#' end the word here.
  return Lower(s.substr(pos, e - pos));
}

bool EqualsNoCase(const std::string& s, std::size_t pos, const char* word) {
  std::size_t i = 0;
  for (; word[i] != '\0'; ++i) {
    // `word` must be lower case. Only a prefix is compared, so callers check what follows.
    if (pos + i >= s.size() || std::tolower(static_cast<unsigned char>(s[pos + i])) != word[i])
      return false;
  }
  return true;
}

// A possibly qualified name at `pos`; `end` after it.  Empty when none.
std::string ParseName(const std::string& s, std::size_t pos, std::size_t& end) {
  std::size_t i = pos;
  while (i < s.size()) {
    if (s[i] == '"' || s[i] == '[') {
      i = SkipQuoted(s, i);
    } else if (IsWordChar(s[i])) {
      while (i < s.size() && IsWordChar(s[i])) ++i;
    } else {
      break;
    }
    // Blanks may stand around the dots of a qualified name ("MCDB.. p").
    std::size_t dot = SkipBlanks(s, i);
    if (dot < s.size() && s[dot] == '.') {
      while (dot < s.size() && s[dot] == '.') ++dot;
      i = SkipBlanks(s, dot);
      continue;
    }
    break;
  }
  end = i;
  return NormalizeName(s.substr(pos, i - pos));
}

bool StartsLiteral(const std::string& s, std::size_t pos) {
  if (pos >= s.size()) return false;
  char c = s[pos];
  // '-', '+' and '.' start a literal here; ParseLiteral then requires digits.
  if (c == '\'' || c == '-' || c == '+' || c == '.' || std::isdigit(static_cast<unsigned char>(c)))
    return true;
  if ((c == 'N' || c == 'n') && pos + 1 < s.size() && s[pos + 1] == '\'') return true;
  // "null" counts only as a whole word, so "nullable" is not a literal.
  return EqualsNoCase(s, pos, "null") && (pos + 4 >= s.size() || !IsWordChar(s[pos + 4]));
}

bool ParseLiteral(const std::string& s, std::size_t pos, RWDBValue& value, std::size_t& end,
                  std::string& error) {
  // The N prefix of N'..' is dropped; the value is the same text.
  if ((s[pos] == 'N' || s[pos] == 'n') && pos + 1 < s.size() && s[pos + 1] == '\'') ++pos;
  if (s[pos] == '\'') {
    std::size_t close = SkipQuoted(s, pos);
    if (close > s.size() || s[close - 1] != '\'' || close == pos + 1) {
      error = "unterminated text literal";
      return false;
    }
    std::string text;
    // Doubled quotes are undone: 'it''s' gives it's.
    for (std::size_t i = pos + 1; i + 1 < close; ++i) {
      text += s[i];
      if (s[i] == '\'') ++i;  // '' stands for one quote
    }
    value = RWDBValue(RWCString(text));
    end = close;
    return true;
  }
  if (EqualsNoCase(s, pos, "null")) {
    value = RWDBValue();
    end = pos + 4;
    return true;
  }
  std::size_t e = pos;
  if (s[e] == '-' || s[e] == '+') ++e;
  // A sign, digits, a '.' and an exponent are read; '.' or an exponent makes the number a double.
  // For example "1.5e-3" is a double and "42" is an integer.
  bool floating = false, digits = false;
  while (e < s.size()) {
    char c = s[e];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits = true;
    } else if (c == '.') {
      floating = true;
    } else if ((c == 'e' || c == 'E') && digits) {
      floating = true;
      if (e + 1 < s.size() && (s[e + 1] == '-' || s[e + 1] == '+')) ++e;
    } else {
      break;
    }
    ++e;
  }
  // A letter right after the digits, as in "12ab", or no digits at all, as in "-", refuses the
  // argument.
  if (!digits || (e < s.size() && IsWordChar(s[e]))) {
    error = "unsupported argument '" + s.substr(pos, 32) + "'";
    return false;
  }
  const std::string text = s.substr(pos, e - pos);
  errno = 0;
  if (floating) {
    char* stop = nullptr;
    const double d = std::strtod(text.c_str(), &stop);
    // strtod must consume the whole text. For example "1.2.3" stops at the second '.' and is
    // refused.
    if (stop == nullptr || *stop != '\0') {
      error = "malformed number: " + text;
      return false;
    }
    value = RWDBValue(d);
  } else {
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    // Too large for long long: a positive number that fits unsigned long long, such as
    // 18446744073709551615, is kept as unsigned. A negative overflow is refused.
    if (errno == ERANGE) {
      errno = 0;
      unsigned long long u = std::strtoull(text.c_str(), nullptr, 10);
      if (errno == ERANGE || text[0] == '-') {
        error = "number out of range: " + text;
        return false;
      }
      value = RWDBValue(u);
    } else {
      value = RWDBValue(v);
    }
  }
  end = e;
  return true;
}

// Comma-separated literals from `pos`, ending before the first position that
// continues no list.  With `closing`, the list must end with that character,
// which is consumed.
bool ParseArgs(const std::string& s, std::size_t pos, char closing, std::vector<RWDBValue>& args,
               std::size_t& end, std::string& error) {
  std::size_t i = SkipBlanks(s, pos);
  // With a closing character, an empty list such as "()" is accepted.
  if (closing != '\0' && i < s.size() && s[i] == closing) {
    end = i + 1;
    return true;
  }
  if (closing == '\0' && !StartsLiteral(s, i)) {
    // Without a closing character and no literal, the list is empty and `end` stays before the
    // blanks.
    end = pos;
    return true;
  }
  while (true) {
    if (i >= s.size() || !StartsLiteral(s, i)) {
      error = i >= s.size() ? "argument list ends early"
                            : "unsupported argument '" + s.substr(i, 32) + "'";
      return false;
    }
    RWDBValue v;
    if (!ParseLiteral(s, i, v, i, error)) return false;
    args.push_back(v);
    std::size_t after = SkipBlanks(s, i);
    if (after < s.size() && s[after] == ',') {
      i = SkipBlanks(s, after + 1);
      continue;
    }
    if (closing != '\0') {
      if (after >= s.size() || s[after] != closing) {
        error = std::string("expected '") + closing + "' after the arguments";
        return false;
      }
      end = after + 1;
      return true;
    }
    // `end` is just after the last literal; blanks after it are left unread.
    end = i;
    return true;
  }
}

}  // namespace

// The position of the first ';' outside quotes and comments, or the text's end.
std::size_t StatementEnd(const std::string& s, std::size_t pos) {
  std::size_t i = pos;
  while (i < s.size()) {
    char c = s[i];
    if (c == '\'' || c == '"' || c == '[') {
      i = SkipQuoted(s, i);
      continue;
    }
    std::size_t after = SkipComment(s, i);
    if (after != i) {
      i = after;
      continue;
    }
    if (c == ';') return i;
    ++i;
  }
  return s.size();
}

std::size_t SkipQuotedOrComment(const std::string& s, std::size_t pos) {
  if (pos >= s.size()) return pos;
  const char c = s[pos];
  if (c == '\'' || c == '"' || c == '[') return SkipQuoted(s, pos);
  return SkipComment(s, pos);
}

namespace {

bool IsEndKeyword(const std::string& s, std::size_t pos) {
  // "end" only as a whole word, so "ending" does not close a block.
  return EqualsNoCase(s, pos, "end") && (pos + 3 >= s.size() || !IsWordChar(s[pos + 3]));
}

}  // namespace

std::string Lower(const std::string& s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string RewriteDialect(const std::string& s, const char* spidCall) {
  // A text with neither ".." nor "@@" is returned unchanged without copying octet by octet.
  if (s.find("..") == std::string::npos && s.find("@@") == std::string::npos) return s;
  std::string out;
  out.reserve(s.size() + 16);
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '\'' || c == '"' || c == '[') {
      std::size_t j = SkipQuoted(s, i);
      out.append(s, i, j - i);
      i = j;
      continue;
    }
    std::size_t after = SkipComment(s, i);
    if (after != i) {
      out.append(s, i, after - i);
      i = after;
      continue;
    }
    // ".." between the end of a name and the start of another becomes '.'. For example
    // "MCDB..proc" gives "MCDB.proc", and "MCDB.. p" gives "MCDB. p". A ".." after ')' or before a
    // digit is kept.
    if (c == '.' && i > 0 && i + 1 < s.size() && s[i + 1] == '.' && IsNameEnd(s[i - 1])) {
      const std::size_t next = SkipBlanks(s, i + 2);  // "MCDB.. p" is a name too
      if (next < s.size() && IsNameStart(s[next])) {
        out += '.';
        i += 2;
        continue;
      }
    }
    // "@@spid" is replaced in any case, but only as a whole word.
    if (c == '@' && EqualsNoCase(s, i, "@@spid") && (i + 6 >= s.size() || !IsWordChar(s[i + 6]))) {
      out += spidCall;
      i += 6;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// Quotes and brackets are removed with doubled closers undone, blanks outside them are dropped,
// and empty parts vanish. For example "[dbo] . [my]]t]" gives "dbo.my]t".
std::string NormalizeName(const std::string& name) {
  std::string out;
  std::string part;
  bool any = false;
  auto flush = [&]() {
    if (part.empty()) return;
    if (any) out += '.';
    out += part;
    part.clear();
    any = true;
  };
  std::size_t i = 0;
  while (i < name.size()) {
    char c = name[i];
    if (c == '"' || c == '[') {
      std::size_t j = SkipQuoted(name, i);
      const char close = c == '[' ? ']' : '"';
      const bool closed = j > i + 1 && name[j - 1] == close;
      const std::string inner = name.substr(i + 1, (closed ? j - 1 : j) - (i + 1));
      for (std::size_t k = 0; k < inner.size(); ++k) {
        part += inner[k];
        if (inner[k] == close && k + 1 < inner.size() && inner[k + 1] == close) ++k;
      }
      i = j;
    } else if (c == '.') {
      flush();
      ++i;
    } else {
      if (!IsBlank(c)) part += c;
      ++i;
    }
  }
  flush();
  return out;
}

void SplitName(const std::string& normalized, std::string& schema, std::string& object) {
  // Splits at the last dot: "db.dbo.t" gives schema "db.dbo" and object "t".
  std::size_t dot = normalized.rfind('.');
  if (dot == std::string::npos) {
    schema.clear();
    object = normalized;
  } else {
    schema = normalized.substr(0, dot);
    object = normalized.substr(dot + 1);
  }
}

std::string QuoteIdent(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    // Doubles an inner quote: a"b becomes "a""b".
    if (c == '"') out += '"';
  }
  return out + "\"";
}

std::string QuoteQualified(const std::string& normalized) {
  std::string schema, object;
  SplitName(normalized, schema, object);
  return schema.empty() ? QuoteIdent(object) : QuoteIdent(schema) + "." + QuoteIdent(object);
}

std::size_t SkipSpace(const std::string& s, std::size_t pos) {
  while (true) {
    pos = SkipBlanks(s, pos);
    // Unlike SkipBlanks, ';' is stepped over too.
    if (pos < s.size() && s[pos] == ';') {
      ++pos;
      continue;
    }
    return pos;
  }
}

Lead Classify(const std::string& s, std::size_t pos) {
  const std::string word = WordAt(s, pos);
  const std::size_t after = pos + word.size();
  if (word == "exec" || word == "execute") {
    // exec needs a blank or a '/' after it. "exec(" or "exec" at the end of the text reads as
    // plain SQL.
    return after < s.size() && (IsBlank(s[after]) || s[after] == '/') ? Lead::kExec : Lead::kSql;
  }
  if (word != "begin") return Lead::kSql;
  std::size_t next = SkipBlanks(s, after);
  if (next >= s.size() || s[next] == ';') return Lead::kSql;
  const std::string following = WordAt(s, next);
  // BEGIN TRAN, BEGIN IMMEDIATE and the like open a transaction; they do not start a block.
  if (following == "transaction" || following == "tran" || following == "deferred" ||
      following == "immediate" || following == "exclusive") {
    return Lead::kSql;
  }
  return Lead::kBlock;
}

bool ParseExec(const std::string& s, std::size_t pos, Call& call, std::size_t& end,
               std::string& error) {
  // Steps over "exec" or "execute".
  std::size_t i = pos + WordAt(s, pos).size();
  i = SkipBlanks(s, i);
  std::size_t nameEnd = i;
  call.name = ParseName(s, i, nameEnd);
  if (call.name.empty()) {
    error = "exec without a procedure name";
    return false;
  }
  call.args.clear();
  if (!ParseArgs(s, nameEnd, '\0', call.args, end, error)) {
    error = "exec " + call.name + ": " + error;
    return false;
  }
  return true;
}

bool CallShape(const std::string& s, std::string& shape, std::vector<long long>& values) {
  const std::size_t kMaxDigits = 18;  // always within a long long
  // The unsigned wrap makes any octet below '0' fail the test.
  auto digit = [](char c) { return static_cast<unsigned char>(c - '0') < 10; };
  auto separator = [](char c) { return c == ' ' || c == ',' || c == '\t'; };
  // ASCII letters, digits, '_' and '$' (names with other octets are read in full).
  auto word = [](char c) {
    return static_cast<unsigned char>((c | 0x20) - 'a') < 26 ||
           static_cast<unsigned char>(c - '0') < 10 || c == '_' || c == '$';
  };
  shape.clear();
  values.clear();
  const std::size_t n = s.size();
  std::size_t copied = 0;  // s[copied, i) is still to be appended to the shape
  for (std::size_t i = 0; i < n;) {
    const char c = s[i];
    // A number is taken only at the start of the text or after a separator, so the 2 in "p2" stays
    // part of the name.
    const bool tokenStart = i == 0 || separator(s[i - 1]);
    const bool negative = c == '-' && i + 1 < n && digit(s[i + 1]);
    if (tokenStart && (negative || digit(c))) {
      std::size_t e = negative ? i + 1 : i;
      const std::size_t first = e;
      long long v = 0;
      for (; e < n && digit(s[e]); ++e) {
        // Past 18 digits v stops growing, and the check below refuses the text, so v never
        // overflows.
        if (e - first < kMaxDigits) v = v * 10 + (s[e] - '0');  // longer: refused below
      }
      // A number followed by a word character, '#' or '.' (as in "1.5" or "12ab") means no shape.
      if (e - first > kMaxDigits || (e < n && (word(s[e]) || s[e] == '#' || s[e] == '.'))) {
        return false;
      }
      values.push_back(negative ? -v : v);
      shape.append(s, copied, i - copied);
      shape += '#';
      copied = i = e;
      continue;
    }
    // Quotes, '@', '(' and non-ASCII octets all mean no shape. '#' is refused so that it cannot
    // clash with the literals' mark.
    if (!(word(c) || c == '.' || separator(c))) return false;  // '#' is the literals' mark
    ++i;
  }
  shape.append(s, copied, n - copied);
  return true;
}

bool ParseBlock(const std::string& s, std::size_t pos, std::vector<Piece>& pieces, std::size_t& end,
                std::string& error) {
  // `pos` is at the "begin" that Classify chose.
  std::size_t i = pos + 5;  // "begin"
  while (true) {
    i = SkipSpace(s, i);
    if (i >= s.size()) {
      error = "block without 'end'";
      return false;
    }
    if (IsEndKeyword(s, i)) {
      i = SkipBlanks(s, i + 3);
      // A ';' after end is optional and consumed.
      if (i < s.size() && s[i] == ';') ++i;
      end = i;
      return true;
    }
    std::size_t nameEnd = i;
    std::string name = ParseName(s, i, nameEnd);
    std::size_t next = SkipBlanks(s, nameEnd);
    // A bare name is followed by ';', "end" or the end of the text.
    const bool bare = next >= s.size() || s[next] == ';' || IsEndKeyword(s, next);
    const std::string lower = Lower(name);
    // COMMIT and ROLLBACK are statements, not calls. "null" is the empty statement and is skipped.
    if (!name.empty() && (bare || s[next] == '(') && lower != "commit" && lower != "rollback") {
      if (lower == "null") {  // the empty statement
        i = next;
        continue;
      }
      Piece piece;
      piece.isCall = true;
      piece.call.name = name;
      // Arguments stand in parentheses, for example "p(1, 'x')".
      if (!bare && !ParseArgs(s, next + 1, ')', piece.call.args, next, error)) {
        error = "call " + name + ": " + error;
        return false;
      }
      pieces.push_back(std::move(piece));
      i = next;
      continue;
    }
    // Anything else runs as one statement up to the next ';'.
    std::size_t stop = StatementEnd(s, i);
    Piece piece;
    piece.sql = s.substr(i, stop - i);
    pieces.push_back(std::move(piece));
    i = stop;
  }
}

}  // namespace rwdb
