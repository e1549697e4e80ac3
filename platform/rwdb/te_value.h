// Typed value of the messaging utilities: one database cell or one scalar
// of a parameter.  A TEValue is an RWDBValue with value-style constructors
// and conversion operators; copies share nothing.
#ifndef TESSEL_PLATFORM_RWDB_TE_VALUE_H_
#define TESSEL_PLATFORM_RWDB_TE_VALUE_H_

#include <tessel/platform/rwdb/value.h>

class TEValue : public RWDBValue {
 public:
  // An empty (null) value of no type.
  TEValue() = default;
  TEValue(short v) : RWDBValue(v) {}
  TEValue(unsigned short v) : RWDBValue(v) {}
  TEValue(int v) : RWDBValue(v) {}
  TEValue(unsigned int v) : RWDBValue(v) {}
  TEValue(long v) : RWDBValue(v) {}
  TEValue(unsigned long v) : RWDBValue(v) {}
  TEValue(float v) : RWDBValue(v) {}
  TEValue(double v) : RWDBValue(v) {}
  // Exactly the octets of `text`: a String, or a Blob when `isBlob`.
  TEValue(const RWCString& text, bool isBlob);
  // The database value unchanged.
  TEValue(const RWDBValue& value) : RWDBValue(value) {}

  TEValue(const TEValue&) = default;
  TEValue(TEValue&&) noexcept = default;
  TEValue& operator=(const TEValue&) = default;
  TEValue& operator=(TEValue&&) noexcept = default;
  ~TEValue() override = default;

  // The held value converted as the matching as...() member does.
  operator char() const { return asChar(); }
  operator unsigned char() const { return asUnsignedChar(); }
  operator short() const { return asShort(); }
  operator unsigned short() const { return asUnsignedShort(); }
  operator int() const { return asInt(); }
  operator unsigned int() const { return asUnsignedInt(); }
  operator long() const { return asLong(); }
  operator unsigned long() const { return asUnsignedLong(); }
  operator float() const { return asFloat(); }
  operator double() const { return asDouble(); }
};

#endif  // TESSEL_PLATFORM_RWDB_TE_VALUE_H_
