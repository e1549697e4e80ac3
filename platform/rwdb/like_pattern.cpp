/*
 * Matches LIKE patterns that allow bracket sets by first compiling the pattern into tokens and
 * then walking the text's code points against them. NextChar decodes one UTF-8 code point, Fold
 * lowers ASCII letters, and ReadSet and Compile turn the pattern into tokens: any run, one
 * character, a literal, or a set. BracketLike then matches greedily, remembering only the last '%'
 * so that it can back up to it.
 */
#include <tessel/platform/rwdb/like_pattern.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace rwdb {

namespace {

// Next code point of `s` at `pos`; advances `pos`.  Octets that start no
// valid sequence stand for themselves.
long NextChar(const std::string& s, std::size_t& pos) {
  const unsigned char c = static_cast<unsigned char>(s[pos]);
  // The lead octet fixes how many continuation octets follow. Octets that cannot lead a sequence,
  // including ASCII, take none.
  const int extra = c >= 0xF5 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : 0;
  // A sequence cut short by the end of the string decodes as its lead octet alone.
  if (extra == 0 || pos + static_cast<std::size_t>(extra) >= s.size()) {
    ++pos;
    return c;
  }
  // This keeps the payload bits of the lead octet, which become fewer as the sequence gets longer.
  long cp = c & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) {
    const unsigned char cc = static_cast<unsigned char>(s[pos + static_cast<std::size_t>(i)]);
    if ((cc & 0xC0) != 0x80) {
      ++pos;
      return c;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  pos += static_cast<std::size_t>(extra) + 1;
  return cp;
}

long Fold(long c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

struct Token {
  enum Kind { kAny, kOne, kChar, kSet } kind = kChar;
  long c = 0;
  bool negated = false;
  std::vector<std::pair<long, long>> ranges;  // folded, inclusive

  bool Matches(long ch) const {
    ch = Fold(ch);
    switch (kind) {
      // An '_' accepts any single code point.
      case kOne: return true;
      case kChar: return Fold(c) == ch;
      case kSet: {
        bool in = false;
        for (const auto& r : ranges) in = in || (ch >= r.first && ch <= r.second);
        // For a negated set, a character outside every range is a match.
        return in != negated;
      }
      case kAny: break;
    }
    return false;
  }
};

// Reads the set that starts after the '[' at `pos`; false (nothing read)
// when it has no closing ']'.
bool ReadSet(const std::string& p, std::size_t& pos, Token& t) {
  std::size_t i = pos;
  t = Token();
  t.kind = Token::kSet;
  if (i < p.size() && p[i] == '^') {
    t.negated = true;
    ++i;
  }
  bool first = true;
  while (i < p.size()) {
    // A ']' that comes first is a member rather than the closer, which is why "[]]" holds ']'.
    if (p[i] == ']' && !first) {
      pos = i + 1;
      return true;
    }
    first = false;
    long lo = Fold(NextChar(p, i));
    long hi = lo;
    // A '-' followed by ']' is not a range, so "[a-]" holds 'a' and '-'.
    if (i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
      ++i;
      hi = Fold(NextChar(p, i));
    }
    t.ranges.emplace_back(lo, hi);
  }
  return false;
}

std::vector<Token> Compile(const std::string& p, long escape) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < p.size()) {
    Token t;
    const long c = NextChar(p, i);
    // An escape at the very end of the pattern has nothing to protect, so it falls through to the
    // cases below.
    if (c == escape && i < p.size()) {
      t.c = NextChar(p, i);
    } else if (c == '%') {
      t.kind = Token::kAny;
      // Runs such as "%%" collapse into one token, which keeps the backtracking in BracketLike to
      // a single resume point.
      if (!tokens.empty() && tokens.back().kind == Token::kAny) continue;
    } else if (c == '_') {
      t.kind = Token::kOne;
    } else if (c == '[') {
      std::size_t after = i;
      if (ReadSet(p, after, t)) {
        i = after;
      } else {
        t = Token();
        t.c = '[';
      }
    } else {
      t.c = c;
    }
    tokens.push_back(std::move(t));
  }
  return tokens;
}

}  // namespace

bool BracketLike(const std::string& pattern, const std::string& text, long escape) {
  const std::vector<Token> tokens = Compile(pattern, escape);
  std::vector<long> chars;
  for (std::size_t i = 0; i < text.size();) chars.push_back(NextChar(text, i));

  // Every token but '%' takes one character, so one resume point (the
  // last '%') is enough.
  std::size_t t = 0, c = 0;
  std::size_t starT = tokens.size(), starC = 0;
  while (c < chars.size()) {
    if (t < tokens.size() && tokens[t].kind == Token::kAny) {
      starT = t++;
      starC = c;
    } else if (t < tokens.size() && tokens[t].Matches(chars[c])) {
      ++t;
      ++c;
    } else if (starT != tokens.size()) {
      // On a mismatch after a '%', that '%' absorbs one more character and matching restarts just
      // after it. Example with "a%c" on "abc": 'a' matches, '%' records position 1, 'b' fails
      // against 'c', the walk resumes at c = 2, 'c' matches, and all tokens are used.
      t = starT + 1;
      c = ++starC;
    } else {
      return false;
    }
  }
  while (t < tokens.size() && tokens[t].kind == Token::kAny) ++t;
  return t == tokens.size();
}

}  // namespace rwdb
