// Exact decimal number of the database client, kept as its decimal text.
#ifndef TESSEL_PLATFORM_RWDB_DECIMAL_H_
#define TESSEL_PLATFORM_RWDB_DECIMAL_H_

#include <tessel/platform/rwdb/rw_cstring.h>

class RWDecimalPortable {
 public:
  // Null: no number.
  RWDecimalPortable() = default;
  RWDecimalPortable(long value);  // NOLINT(runtime/explicit)
  // Reads "[+-]digits[.digits]" (or ".digits"), blanks around allowed;
  // null when the text is no such number.  Leading zeros of the integer
  // part are dropped; the digits of the fraction are kept as given.
  RWDecimalPortable(const char* text);  // NOLINT(runtime/explicit)

  bool isNull() const { return null_; }
  // The number as "[-]digits[.digits]"; empty when null.
  RWCString asString() const { return text_; }

  // Same text (so 1.5 and 1.50 differ, as their scales do).
  friend bool operator==(const RWDecimalPortable& a, const RWDecimalPortable& b) {
    return a.null_ == b.null_ && a.text_ == b.text_;
  }
  friend bool operator!=(const RWDecimalPortable& a, const RWDecimalPortable& b) {
    return !(a == b);
  }

 private:
  bool null_ = true;
  RWCString text_;
};

#endif  // TESSEL_PLATFORM_RWDB_DECIMAL_H_
