/*
 * Implements the byte-string members over std::string, turning null C-string pointers into the
 * empty string and clamping or ignoring out-of-range positions instead of throwing. Ordering and
 * case-blind search go through CompareOctets, which compares octets as unsigned values and folds
 * only ASCII letters. The free operators are built on compareTo, += and std::string equality.
 */
#include <tessel/platform/rwdb/rw_cstring.h>

#include <algorithm>
#include <cstring>
#include <ostream>

namespace {

// Only ASCII capitals change; octets from 0x80 up pass through, so ignoreCase folds no other
// letters.
unsigned char FoldCase(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Compares raw octets as unsigned values.
int CompareOctets(const char* a, std::size_t na, const char* b, std::size_t nb,
                  RWCString::caseCompare cmp) {
  const std::size_t n = std::min(na, nb);
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (cmp == RWCString::ignoreCase) {
      x = FoldCase(x);
      y = FoldCase(y);
    }
    // The unsigned compare puts an octet such as 0xE9 after 'z'.
    if (x != y) return x < y ? -1 : 1;
  }
  // On a common prefix the shorter string sorts first: "ab" comes before "abc".
  if (na == nb) return 0;
  return na < nb ? -1 : 1;
}

}  // namespace

RWCString::RWCString(const char* text) {
  if (text != nullptr) s_ = text;
}

RWCString::RWCString(const char* data, std::size_t length) {
  // A null data pointer leaves the string empty whatever length says.
  if (data != nullptr) s_.assign(data, length);
}

RWCString RWCString::operator()(std::size_t start, std::size_t count) const {
  // substr clamps count, so "hello"(3, 10) gives "lo".
  if (start >= s_.size()) return RWCString();
  return RWCString(s_.substr(start, count));
}

RWCString& RWCString::operator=(const char* text) {
  if (text == nullptr) {
    s_.clear();
  } else {
    s_ = text;
  }
  return *this;
}

RWCString& RWCString::operator+=(const char* text) {
  if (text != nullptr) s_ += text;
  return *this;
}

RWCString& RWCString::insert(std::size_t pos, const RWCString& s) {
  // Positions beyond the end insert at the end.
  s_.insert(std::min(pos, s_.size()), s.s_);
  return *this;
}

RWCString& RWCString::remove(std::size_t pos, std::size_t count) {
  if (pos < s_.size()) s_.erase(pos, count);
  return *this;
}

RWCString& RWCString::replace(std::size_t pos, std::size_t count, const RWCString& s) {
  // pos == length() is allowed and appends s.
  if (pos <= s_.size()) s_.replace(pos, count, s.s_);
  return *this;
}

std::size_t RWCString::index(const RWCString& pattern, std::size_t start, caseCompare cmp) const {
  if (cmp == exact) {
    std::size_t pos = s_.find(pattern.s_, start);
    // Maps std::string::npos onto RW_NPOS so callers test a single value.
    return pos == std::string::npos ? RW_NPOS : pos;
  }
  const std::size_t n = pattern.length();
  // The test is written as n > size - start so that start + n cannot overflow. An empty pattern
  // matches at start, and searching "Hello" for "LL" gives 2.
  if (start > s_.size() || n > s_.size() - start) return RW_NPOS;
  for (std::size_t i = start; i + n <= s_.size(); ++i) {
    if (CompareOctets(s_.data() + i, n, pattern.s_.data(), n, ignoreCase) == 0) return i;
  }
  return RW_NPOS;
}

void RWCString::toLower() {
  for (char& c : s_) c = static_cast<char>(FoldCase(static_cast<unsigned char>(c)));
}

void RWCString::toUpper() {
  for (char& c : s_) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

RWCString RWCString::strip(stripType where, char c) const {
  std::size_t begin = 0;
  std::size_t end = s_.size();
  // stripType is a bitmask, so both (3) runs both loops; because the second loop stops at begin, a
  // string made only of c strips to empty.
  if (where & leading) {
    while (begin < end && s_[begin] == c) ++begin;
  }
  if (where & trailing) {
    while (end > begin && s_[end - 1] == c) --end;
  }
  return RWCString(s_.substr(begin, end - begin));
}

int RWCString::compareTo(const RWCString& other, caseCompare cmp) const {
  return CompareOctets(s_.data(), s_.size(), other.s_.data(), other.s_.size(), cmp);
}

int RWCString::compareTo(const char* other, caseCompare cmp) const {
  if (other == nullptr) other = "";
  // strlen stops at the first zero octet, so a C-string argument is compared only up to it.
  return CompareOctets(s_.data(), s_.size(), other, std::strlen(other), cmp);
}

// Exact comparison; the char* overloads also compare exactly.
bool operator==(const RWCString& a, const RWCString& b) { return a.std() == b.std(); }
bool operator==(const RWCString& a, const char* b) { return a.compareTo(b) == 0; }
bool operator==(const char* a, const RWCString& b) { return b.compareTo(a) == 0; }
bool operator!=(const RWCString& a, const RWCString& b) { return !(a == b); }
bool operator!=(const RWCString& a, const char* b) { return !(a == b); }
bool operator!=(const char* a, const RWCString& b) { return !(a == b); }
bool operator<(const RWCString& a, const RWCString& b) { return a.compareTo(b) < 0; }
bool operator>(const RWCString& a, const RWCString& b) { return a.compareTo(b) > 0; }
bool operator<=(const RWCString& a, const RWCString& b) { return a.compareTo(b) <= 0; }
bool operator>=(const RWCString& a, const RWCString& b) { return a.compareTo(b) >= 0; }

RWCString operator+(const RWCString& a, const RWCString& b) {
  RWCString r(a);
  r += b;
  return r;
}

RWCString operator+(const RWCString& a, const char* b) {
  RWCString r(a);
  r += b;
  return r;
}

RWCString operator+(const char* a, const RWCString& b) {
  RWCString r(a);
  r += b;
  return r;
}

std::ostream& operator<<(std::ostream& os, const RWCString& s) {
  // Writes length() octets, zero octets included, rather than stopping at the first zero.
  return os.write(s.data(), static_cast<std::streamsize>(s.length()));
}
