// The families of value types that engines bind and store alike.
#ifndef TESSEL_PLATFORM_RWDB_VALUE_KIND_H_
#define TESSEL_PLATFORM_RWDB_VALUE_KIND_H_

#include <tessel/platform/rwdb/value.h>

namespace rwdb {

enum class ValueKind {
  kSigned,    // whole numbers that asLongLong() holds
  kUnsigned,  // whole numbers read with asUnsignedLongLong(); may exceed 64-bit signed
  kReal,      // asDouble()
  kDecimal,
  kBlob,
  kDate,
  kDateTime,
  kText,      // strings, and values of no type
};

inline ValueKind KindOf(RWDBValue::ValueType type) {
  switch (type) {
    case RWDBValue::Char:
    case RWDBValue::UnsignedChar:
    case RWDBValue::Short:
    case RWDBValue::Tiny:
    case RWDBValue::Int:
    case RWDBValue::Long:
    case RWDBValue::LongLong:
      return ValueKind::kSigned;
    case RWDBValue::UnsignedShort:
    case RWDBValue::UnsignedTiny:
    case RWDBValue::UnsignedInt:
    case RWDBValue::UnsignedLong:
      return ValueKind::kUnsigned;
    case RWDBValue::Float:
    case RWDBValue::Double:
      return ValueKind::kReal;
    case RWDBValue::Decimal:
      return ValueKind::kDecimal;
    case RWDBValue::Blob:
      return ValueKind::kBlob;
    case RWDBValue::Date:
      return ValueKind::kDate;
    case RWDBValue::DateTime:
      return ValueKind::kDateTime;
    default:
      return ValueKind::kText;
  }
}

}  // namespace rwdb

#endif  // TESSEL_PLATFORM_RWDB_VALUE_KIND_H_
