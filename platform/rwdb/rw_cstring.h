// Byte string of the database client.
//
// RWCString is a thin value class over std::string: it holds any octets,
// zero octets included, and adds the members that database callers use.
// Positions and lengths are in octets.
#ifndef TESSEL_PLATFORM_RWDB_RW_CSTRING_H_
#define TESSEL_PLATFORM_RWDB_RW_CSTRING_H_

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>

// "No position" of the search members.
constexpr std::size_t RW_NPOS = static_cast<std::size_t>(-1);

class RWCString {
 public:
  enum caseCompare { exact, ignoreCase };
  enum stripType { leading = 1, trailing = 2, both = 3 };

  RWCString() = default;
  // A null pointer gives the empty string.
  RWCString(const char* text);  // NOLINT(runtime/explicit): used as a literal string
  // Exactly `length` octets from `data` (zero octets kept).
  RWCString(const char* data, std::size_t length);
  RWCString(const std::string& text) : s_(text) {}  // NOLINT(runtime/explicit)
  RWCString(std::string&& text) : s_(std::move(text)) {}  // NOLINT(runtime/explicit)
  // `count` copies of `c`.
  RWCString(char c, std::size_t count) : s_(count, c) {}

  // The octets, always followed by a terminating zero octet.
  const char* data() const { return s_.c_str(); }
  const char* c_str() const { return s_.c_str(); }
  std::size_t length() const { return s_.size(); }
  // True when the string holds no octets.
  bool isNull() const { return s_.empty(); }
  const std::string& std() const { return s_; }
  std::string& std() { return s_; }

  // Octet at `i`.  REQUIRES: i < length().
  char& operator[](std::size_t i) { return s_[i]; }
  char operator[](std::size_t i) const { return s_[i]; }
  char& operator()(std::size_t i) { return s_[i]; }
  char operator()(std::size_t i) const { return s_[i]; }
  // Up to `count` octets from `start`; empty when start >= length().
  RWCString operator()(std::size_t start, std::size_t count) const;

  RWCString& operator=(const char* text);
  RWCString& operator=(const std::string& text) { s_ = text; return *this; }
  RWCString& operator+=(const RWCString& s) { s_ += s.s_; return *this; }
  RWCString& operator+=(const char* text);
  RWCString& operator+=(char c) { s_ += c; return *this; }

  RWCString& append(const RWCString& s) { s_ += s.s_; return *this; }
  RWCString& append(const char* data, std::size_t length) { s_.append(data, length); return *this; }
  RWCString& append(char c, std::size_t count = 1) { s_.append(count, c); return *this; }
  RWCString& prepend(const RWCString& s) { s_.insert(0, s.s_); return *this; }
  // Inserts at `pos` (clamped to the end).
  RWCString& insert(std::size_t pos, const RWCString& s);
  // Removes up to `count` octets from `pos`; nothing when pos >= length().
  RWCString& remove(std::size_t pos, std::size_t count = RW_NPOS);
  // Replaces up to `count` octets from `pos` by `s`; nothing when pos > length().
  RWCString& replace(std::size_t pos, std::size_t count, const RWCString& s);
  void resize(std::size_t n) { s_.resize(n); }

  // Position of the first (last) occurrence, or RW_NPOS.
  std::size_t index(const RWCString& pattern, std::size_t start = 0,
                    caseCompare cmp = exact) const;
  std::size_t first(char c) const { return s_.find(c); }
  std::size_t last(char c) const { return s_.rfind(c); }
  bool contains(const RWCString& pattern, caseCompare cmp = exact) const {
    return index(pattern, 0, cmp) != RW_NPOS;
  }

  // ASCII case change in place.
  void toLower();
  void toUpper();
  // Copy without the given octet at the chosen ends.
  RWCString strip(stripType where = trailing, char c = ' ') const;

  // <0, 0 or >0, octets compared as unsigned (ASCII letters folded with ignoreCase).
  int compareTo(const RWCString& other, caseCompare cmp = exact) const;
  int compareTo(const char* other, caseCompare cmp = exact) const;

  unsigned long hash() const { return static_cast<unsigned long>(std::hash<std::string>()(s_)); }

 private:
  std::string s_;
};

bool operator==(const RWCString& a, const RWCString& b);
bool operator==(const RWCString& a, const char* b);
bool operator==(const char* a, const RWCString& b);
bool operator!=(const RWCString& a, const RWCString& b);
bool operator!=(const RWCString& a, const char* b);
bool operator!=(const char* a, const RWCString& b);
bool operator<(const RWCString& a, const RWCString& b);
bool operator>(const RWCString& a, const RWCString& b);
bool operator<=(const RWCString& a, const RWCString& b);
bool operator>=(const RWCString& a, const RWCString& b);

RWCString operator+(const RWCString& a, const RWCString& b);
RWCString operator+(const RWCString& a, const char* b);
RWCString operator+(const char* a, const RWCString& b);

// Writes the octets as they are.
std::ostream& operator<<(std::ostream& os, const RWCString& s);

namespace std {
template <>
struct hash<RWCString> {
  size_t operator()(const RWCString& s) const { return hash<string>()(s.std()); }
};
}  // namespace std

#endif  // TESSEL_PLATFORM_RWDB_RW_CSTRING_H_
