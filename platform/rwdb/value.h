// Typed values of the database client: one cell of a row, one procedure
// argument or one return value.
#ifndef TESSEL_PLATFORM_RWDB_VALUE_H_
#define TESSEL_PLATFORM_RWDB_VALUE_H_

#include <cstddef>
#include <string>

#include <tessel/platform/rwdb/date_time.h>
#include <tessel/platform/rwdb/decimal.h>
#include <tessel/platform/rwdb/rw_cstring.h>
#include <tessel/platform/rwdb/rw_wstring.h>

// Binary data: octets and their count.
class RWDBBlob {
 public:
  RWDBBlob() = default;
  // Copies `length` octets from `data` (none when `data` is null).
  RWDBBlob(const void* data, std::size_t length);
  explicit RWDBBlob(const std::string& bytes) : bytes_(bytes) {}

  void* data() { return bytes_.empty() ? nullptr : &bytes_[0]; }
  const void* data() const { return bytes_.data(); }
  std::size_t length() const { return bytes_.size(); }
  void clear() { bytes_.clear(); }
  // The octets as a byte string.
  const std::string& bytes() const { return bytes_; }

  friend bool operator==(const RWDBBlob& a, const RWDBBlob& b) { return a.bytes_ == b.bytes_; }
  friend bool operator!=(const RWDBBlob& a, const RWDBBlob& b) { return a.bytes_ != b.bytes_; }

 private:
  std::string bytes_;
};

// Receives whether a cell is null (reader stream target).
class RWDBNullIndicator {
 public:
  RWDBNullIndicator(bool is_null = false) : null_(is_null) {}  // NOLINT(runtime/explicit)
  operator bool() const { return null_; }
  bool isNull() const { return null_; }
  RWDBNullIndicator& operator=(bool is_null) {
    null_ = is_null;
    return *this;
  }

 private:
  bool null_;
};

// A value of one of the types below, or null.  Copies share nothing.
//
// Conversions (as...()) never fail: a null value reads as 0, the empty
// string, an empty blob or a not-valid date; text reads as the leading
// number that strtoll/strtod find (0 when none); a floating value read as
// an integer is truncated toward zero and saturates at the target's range
// (NaN gives 0); integers narrow by keeping their low bits, as C++ casts do.
// Character values (Char, UnsignedChar) read as the number of their octet.
class RWDBValue {
 public:
  // The numbers are fixed: callers branch on them.
  //   1, 2, 16, 20  character and byte data (asBlob() gives the octets)
  //   3..6          short integers (3, 5 signed; 4, 6 unsigned)
  //   7..11         integers (8, 10 unsigned; 10 is the full-width unsigned)
  //   13, 14        floating point
  //   0             no type (a default-constructed value)
  // A database client maps its columns to these: whole numbers to Long
  // (64 bits), floating to Double, text to String, binary to Blob.
  enum ValueType {
    NoType = 0,
    Char = 1,
    UnsignedChar = 2,
    Short = 3,
    UnsignedShort = 4,
    Tiny = 5,
    UnsignedTiny = 6,
    Int = 7,
    UnsignedInt = 8,
    Long = 9,
    UnsignedLong = 10,
    LongLong = 11,
    Decimal = 12,  // exact decimal number kept as its text
    Float = 13,
    Double = 14,
    Date = 15,
    String = 16,
    DateTime = 17,
    Blob = 20,
  };

  // A null value of no type.
  RWDBValue() = default;
  RWDBValue(char v);
  RWDBValue(unsigned char v);
  RWDBValue(signed char v);
  RWDBValue(short v);
  RWDBValue(unsigned short v);
  RWDBValue(int v);
  RWDBValue(unsigned int v);
  RWDBValue(long v);
  RWDBValue(unsigned long v);
  RWDBValue(long long v);
  RWDBValue(unsigned long long v);  // type UnsignedLong (same width here)
  RWDBValue(float v);
  RWDBValue(double v);
  // A String holding the text up to its terminator (null pointer: empty).
  RWDBValue(const char* text);
  // A String holding exactly the octets of `text`.
  RWDBValue(const RWCString& text);
  RWDBValue(const std::string& text);
  RWDBValue(std::string&& text);
  RWDBValue(const RWDBBlob& blob);
  // Date and DateTime values; null when the argument is not valid.
  RWDBValue(const RWDate& date);
  RWDBValue(const RWDBDateTime& dateTime);

  // A null value that keeps `type` (a null cell of a typed column).
  static RWDBValue null(ValueType type);
  // A Decimal holding the text of an exact decimal number.
  static RWDBValue decimal(const RWCString& text);

  RWDBValue(const RWDBValue&) = default;
  RWDBValue(RWDBValue&&) noexcept = default;
  RWDBValue& operator=(const RWDBValue&) = default;
  RWDBValue& operator=(RWDBValue&&) noexcept = default;
  virtual ~RWDBValue() = default;

  ValueType type() const { return type_; }
  bool isNull() const { return null_; }

  char asChar() const;
  unsigned char asUnsignedChar() const;
  short asShort() const;
  unsigned short asUnsignedShort() const;
  int asInt() const;
  unsigned int asUnsignedInt() const;
  long asLong() const;
  unsigned long asUnsignedLong() const;
  long long asLongLong() const;
  unsigned long long asUnsignedLongLong() const;
  float asFloat() const;
  double asDouble() const;
  // Text of the value whatever its type: decimal integers, shortest
  // round-trip text of floating values, the octets of character data and
  // blobs, "YYYY-MM-DD[ HH:MM:SS[.fff]]" for dates; empty when null.
  RWCString asString() const;
  // The octets of character and binary data; the asString() text of
  // other types; empty when null.
  RWDBBlob asBlob() const;
  // The asString() text as wide characters (decoded as UTF-8).
  RWWString asWString() const;
  // Exact decimals as held; integers exactly; floating values by their
  // shortest round-trip digits; text read as a decimal number.  Null for a
  // null value, for text that is no decimal number, NaN, infinities, dates
  // and blobs.
  RWDecimalPortable asDecimal() const;
  // Dates as held, or read from text; not valid otherwise.
  RWDate asDate() const;
  RWDBDateTime asDateTime() const;

  // The octets held for character data, text, decimals and blobs (empty for
  // other types): a reference into the value, for drivers that bind it
  // without a copy.
  const std::string& heldBytes() const { return bytes_; }

  // Same type, same nullness and same content.
  friend bool operator==(const RWDBValue& a, const RWDBValue& b);
  friend bool operator!=(const RWDBValue& a, const RWDBValue& b) { return !(a == b); }

 private:
  bool IsBytes() const;
  bool IsSigned() const;
  bool IsUnsigned() const;
  bool IsFloating() const;
  long long ToLongLong() const;
  unsigned long long ToUnsignedLongLong() const;
  double ToDouble() const;

  ValueType type_ = NoType;
  bool null_ = true;
  long long i_ = 0;           // signed integers
  unsigned long long u_ = 0;  // unsigned integers
  double d_ = 0.0;            // floating point
  std::string bytes_;         // character data, text, decimals, blobs
  RWDBDateTime dt_;           // dates
};

#endif  // TESSEL_PLATFORM_RWDB_VALUE_H_
