#include <tessel/platform/rwdb/value.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

namespace {

template <typename T>
T SaturateFromDouble(double d) {
  // NaN fails both comparisons below and would reach the cast, so it reads as 0 here instead.
  if (std::isnan(d)) return 0;
  // The bounds as doubles: the lower one is exact, the upper one (2^n - 1)
  // rounds up to 2^n, so ">=" catches every value that does not fit.
  const double lo = static_cast<double>(std::numeric_limits<T>::min());
  const double hi = static_cast<double>(std::numeric_limits<T>::max());
  // For an unsigned T the lower bound is 0, so every negative value gives 0; e.g.
  // SaturateFromDouble<unsigned short>(-3.0) returns 0.
  if (d <= lo) return std::numeric_limits<T>::min();
  if (d >= hi) return std::numeric_limits<T>::max();
  // Inside the range the cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
  return static_cast<T>(d);
}

// Leading integer of `text` as strtoll reads it; unsigned text beyond the
// signed range goes through strtoull so that it keeps its bits.
long long ParseLongLong(const std::string& text) {
  const char* s = text.c_str();
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  // Only a leading minus takes the signed parse. Other text, "+5" included, goes through strtoull,
  // so "18446744073709551615" keeps all 64 bits and comes back from here as -1. Text without
  // digits gives 0.
  if (*s == '-') return std::strtoll(s, nullptr, 10);
  return static_cast<long long>(std::strtoull(s, nullptr, 10));
}

// Reuses the signed parse and casts its bits back, so unsigned text round-trips and negative text
// wraps: "-1" gives 2^64-1.
unsigned long long ParseUnsignedLongLong(const std::string& text) {
  return static_cast<unsigned long long>(ParseLongLong(text));
}

// The leading number as strtod reads it, or 0 when there is none; trailing text is ignored.
double ParseDouble(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

template <typename T>
RWCString FloatingText(T v) {
  // Shortest text that reads back to the same T; 64 characters cover any float or double.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof(buf), v);
  return RWCString(buf, static_cast<std::size_t>(res.ptr - buf));
}

}  // namespace

// A null `data` gives an empty blob whatever `length` says.
RWDBBlob::RWDBBlob(const void* data, std::size_t length) {
  if (data != nullptr) bytes_.assign(static_cast<const char*>(data), length);
}

// Char and UnsignedChar keep their single octet in bytes_, so asString and asBlob treat them as
// byte data.
RWDBValue::RWDBValue(char v) : type_(Char), null_(false), bytes_(1, v) {}
RWDBValue::RWDBValue(unsigned char v)
    : type_(UnsignedChar), null_(false), bytes_(1, static_cast<char>(v)) {}
RWDBValue::RWDBValue(signed char v) : type_(Tiny), null_(false), i_(v) {}
RWDBValue::RWDBValue(short v) : type_(Short), null_(false), i_(v) {}
RWDBValue::RWDBValue(unsigned short v) : type_(UnsignedShort), null_(false), u_(v) {}
RWDBValue::RWDBValue(int v) : type_(Int), null_(false), i_(v) {}
RWDBValue::RWDBValue(unsigned int v) : type_(UnsignedInt), null_(false), u_(v) {}
RWDBValue::RWDBValue(long v) : type_(Long), null_(false), i_(v) {}
RWDBValue::RWDBValue(unsigned long v) : type_(UnsignedLong), null_(false), u_(v) {}
RWDBValue::RWDBValue(long long v) : type_(LongLong), null_(false), i_(v) {}
// Tagged UnsignedLong, so it compares equal to an RWDBValue(unsigned long) of the same number.
RWDBValue::RWDBValue(unsigned long long v) : type_(UnsignedLong), null_(false), u_(v) {}
RWDBValue::RWDBValue(float v) : type_(Float), null_(false), d_(v) {}
RWDBValue::RWDBValue(double v) : type_(Double), null_(false), d_(v) {}
RWDBValue::RWDBValue(const char* text)
    : type_(String), null_(false), bytes_(text != nullptr ? text : "") {}
RWDBValue::RWDBValue(const RWCString& text) : type_(String), null_(false), bytes_(text.std()) {}
RWDBValue::RWDBValue(const std::string& text) : type_(String), null_(false), bytes_(text) {}
RWDBValue::RWDBValue(std::string&& text) : type_(String), null_(false), bytes_(std::move(text)) {}
RWDBValue::RWDBValue(const RWDBBlob& blob) : type_(Blob), null_(false), bytes_(blob.bytes()) {}
// The date is kept in dt_ even when it is not valid; only the null flag marks that case.
RWDBValue::RWDBValue(const RWDate& date)
    : type_(Date), null_(!date.isValid()), dt_(RWDBDateTime(date)) {}
RWDBValue::RWDBValue(const RWDBDateTime& dateTime)
    : type_(DateTime), null_(!dateTime.isValid()), dt_(dateTime) {}

// Default construction leaves null_ true, so only the type changes: null(Int) has type Int,
// isNull() true and asInt() 0.
RWDBValue RWDBValue::null(ValueType type) {
  RWDBValue v;
  v.type_ = type;
  return v;
}

// Built as a String first so the text lands in bytes_, then retagged; asString returns that text
// unchanged.
RWDBValue RWDBValue::decimal(const RWCString& text) {
  RWDBValue v(text);
  v.type_ = Decimal;
  return v;
}

// Decimal counts as bytes, so equality compares its text: "1.0" and "1.00" differ.
bool RWDBValue::IsBytes() const {
  return type_ == Char || type_ == UnsignedChar || type_ == String || type_ == Blob ||
         type_ == Decimal;
}

bool RWDBValue::IsSigned() const {
  return type_ == Short || type_ == Tiny || type_ == Int || type_ == Long || type_ == LongLong;
}

bool RWDBValue::IsUnsigned() const {
  return type_ == UnsignedShort || type_ == UnsignedTiny || type_ == UnsignedInt ||
         type_ == UnsignedLong;
}

bool RWDBValue::IsFloating() const { return type_ == Float || type_ == Double; }

// The widest signed reading, from which the signed as...() members narrow. Unsigned values above
// 2^63-1 wrap negative; Blob, Date and DateTime read as 0.
long long RWDBValue::ToLongLong() const {
  if (null_) return 0;
  if (IsSigned()) return i_;
  if (IsUnsigned()) return static_cast<long long>(u_);
  if (IsFloating()) return SaturateFromDouble<long long>(d_);
  // A Char reads as its octet's number, so 'A' gives 65; whether an octet above 127 turns negative
  // depends on char's signedness.
  if (type_ == Char) return static_cast<char>(bytes_[0]);
  if (type_ == UnsignedChar) return static_cast<unsigned char>(bytes_[0]);
  if (type_ == String || type_ == Decimal) return ParseLongLong(bytes_);
  return 0;
}

// The unsigned reading: signed integers wrap through the final cast, e.g. Int -1 gives 2^64-1.
unsigned long long RWDBValue::ToUnsignedLongLong() const {
  if (null_) return 0;
  if (IsUnsigned()) return u_;
  if (IsFloating()) {
    // A negative floating value is truncated as signed and then wraps like a negative integer:
    // -1.5 gives -1 and so 2^64-1. Below -2^63 it saturates, giving 2^63.
    if (d_ < 0) return static_cast<unsigned long long>(SaturateFromDouble<long long>(d_));
    return SaturateFromDouble<unsigned long long>(d_);
  }
  if (type_ == String || type_ == Decimal) return ParseUnsignedLongLong(bytes_);
  return static_cast<unsigned long long>(ToLongLong());
}

// Char reads as its octet's number via ToLongLong; Blob and date types read as 0.0.
double RWDBValue::ToDouble() const {
  if (null_) return 0.0;
  if (IsFloating()) return d_;
  if (IsSigned()) return static_cast<double>(i_);
  if (IsUnsigned()) return static_cast<double>(u_);
  if (type_ == String || type_ == Decimal) return ParseDouble(bytes_);
  return static_cast<double>(ToLongLong());
}

// Keeps the low octet of the 64-bit signed reading: Int 321 gives the char 65.
char RWDBValue::asChar() const { return static_cast<char>(ToLongLong()); }
unsigned char RWDBValue::asUnsignedChar() const {
  return static_cast<unsigned char>(ToUnsignedLongLong());
}

// Floating values saturate at the target's own range, not at 64 bits.
#define TESSEL_RWDB_AS(Type, Name, Wide)                                 \
  Type RWDBValue::Name() const {                                         \
    if (!null_ && IsFloating()) return SaturateFromDouble<Type>(d_);     \
    return static_cast<Type>(Wide());                                    \
  }
// Each expansion defines one member. A non-null floating value saturates at Type's bounds, so
// asShort of 1e6 gives 32767. Every other value takes the 64-bit reading and keeps its low bits,
// so Int 70000 read by asShort gives 4464.
TESSEL_RWDB_AS(short, asShort, ToLongLong)
TESSEL_RWDB_AS(unsigned short, asUnsignedShort, ToUnsignedLongLong)
TESSEL_RWDB_AS(int, asInt, ToLongLong)
TESSEL_RWDB_AS(unsigned int, asUnsignedInt, ToUnsignedLongLong)
TESSEL_RWDB_AS(long, asLong, ToLongLong)
TESSEL_RWDB_AS(unsigned long, asUnsignedLong, ToUnsignedLongLong)
#undef TESSEL_RWDB_AS

long long RWDBValue::asLongLong() const { return ToLongLong(); }
unsigned long long RWDBValue::asUnsignedLongLong() const { return ToUnsignedLongLong(); }
// Narrows the double reading with a cast, rounding away precision that float cannot hold.
float RWDBValue::asFloat() const { return static_cast<float>(ToDouble()); }
double RWDBValue::asDouble() const { return ToDouble(); }

RWCString RWDBValue::asString() const {
  if (null_) return RWCString();
  // A Char yields its single octet, not its number.
  if (IsBytes()) return RWCString(bytes_);
  if (IsSigned()) return RWCString(std::to_string(i_));
  if (IsUnsigned()) return RWCString(std::to_string(u_));
  // The float cast gives float's own shortest digits, so Float 0.1 prints as 0.1 rather than the
  // digits of its double widening.
  if (type_ == Float) return FloatingText(static_cast<float>(d_));
  if (type_ == Double) return FloatingText(d_);
  if (type_ == Date) return dt_.date().asString();
  if (type_ == DateTime) return dt_.asString();
  return RWCString();
}

// Non-byte types go through their text: Int 42 becomes the two octets "42".
RWDBBlob RWDBValue::asBlob() const {
  if (null_) return RWDBBlob();
  if (IsBytes()) return RWDBBlob(bytes_);
  return RWDBBlob(asString().std());
}

RWWString RWDBValue::asWString() const { return RWWString(asString(), RWWString::multiByte); }

RWDecimalPortable RWDBValue::asDecimal() const {
  if (null_) return RWDecimalPortable();
  // Char counts as an integer here: 'A' gives the decimal 65, unlike asString.
  if (IsSigned() || IsUnsigned() || type_ == Char || type_ == UnsignedChar) {
    const std::string text =
        IsUnsigned() ? std::to_string(ToUnsignedLongLong()) : std::to_string(ToLongLong());
    return RWDecimalPortable(text.c_str());
  }
  if (IsFloating()) {
    // NaN and infinities have no decimal form and give a null decimal.
    if (!std::isfinite(d_)) return RWDecimalPortable();
    // Fixed notation: the smallest doubles have over a thousand digits.
    char buf[1200];
    const auto res = type_ == Float
                         ? std::to_chars(buf, buf + sizeof(buf), static_cast<float>(d_),
                                         std::chars_format::fixed)
                         : std::to_chars(buf, buf + sizeof(buf), d_, std::chars_format::fixed);
    // A failed conversion, such as running out of buffer, gives a null decimal rather than a
    // cut-off number.
    if (res.ec != std::errc()) return RWDecimalPortable();
    return RWDecimalPortable(std::string(buf, res.ptr).c_str());
  }
  // The text is handed over only up to its first zero octet.
  if (type_ == Decimal || type_ == String) return RWDecimalPortable(bytes_.c_str());
  return RWDecimalPortable();
}

RWDate RWDBValue::asDate() const {
  if (null_) return RWDate();
  if (type_ == Date || type_ == DateTime) return dt_.date();
  // Only String text is parsed; Decimal text and numbers give a date that is not valid.
  if (type_ == String) return RWDate::fromString(RWCString(bytes_));
  return RWDate();
}

RWDBDateTime RWDBValue::asDateTime() const {
  if (null_) return RWDBDateTime();
  if (type_ == Date || type_ == DateTime) return dt_;
  if (type_ == String) return RWDBDateTime::fromString(RWCString(bytes_));
  return RWDBDateTime();
}

// Types must match exactly, so Int 1 and Long 1 differ; two nulls of the same type are equal.
bool operator==(const RWDBValue& a, const RWDBValue& b) {
  if (a.type_ != b.type_ || a.null_ != b.null_) return false;
  if (a.null_) return true;
  if (a.IsBytes()) return a.bytes_ == b.bytes_;
  if (a.IsSigned()) return a.i_ == b.i_;
  if (a.IsUnsigned()) return a.u_ == b.u_;
  // Compared with ==, so 0.0 equals -0.0 and a NaN value equals no value, itself included.
  if (a.IsFloating()) return a.d_ == b.d_;
  // Only Date and DateTime remain here; they compare their dt_.
  return a.dt_ == b.dt_;
}
