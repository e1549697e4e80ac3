// Wide-character string of the database client: one wchar_t per character
// (a Unicode code point here).  Converts to and from multi-byte text, which
// is UTF-8.
#ifndef TESSEL_PLATFORM_RWDB_RW_WSTRING_H_
#define TESSEL_PLATFORM_RWDB_RW_WSTRING_H_

#include <cstddef>
#include <string>

#include <tessel/platform/rwdb/rw_cstring.h>

class RWWString {
 public:
  enum multiByte_ { multiByte };

  RWWString() = default;
  // A null pointer gives the empty string.
  RWWString(const wchar_t* text) : s_(text != nullptr ? text : L"") {}  // NOLINT(runtime/explicit)
  RWWString(const std::wstring& text) : s_(text) {}                     // NOLINT(runtime/explicit)
  // Decodes UTF-8; an octet that starts no valid sequence becomes U+FFFD.
  RWWString(const RWCString& text, multiByte_);

  // The characters as UTF-8.
  RWCString toMultiByte() const;

  const wchar_t* data() const { return s_.c_str(); }
  std::size_t length() const { return s_.size(); }
  bool isNull() const { return s_.empty(); }
  const std::wstring& std() const { return s_; }
  // REQUIRES: i < length().
  wchar_t operator[](std::size_t i) const { return s_[i]; }

  friend bool operator==(const RWWString& a, const RWWString& b) { return a.s_ == b.s_; }
  friend bool operator!=(const RWWString& a, const RWWString& b) { return a.s_ != b.s_; }

 private:
  std::wstring s_;
};

#endif  // TESSEL_PLATFORM_RWDB_RW_WSTRING_H_
