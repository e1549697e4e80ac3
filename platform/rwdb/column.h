// Description of one column of a table or of a result table.
#ifndef TESSEL_PLATFORM_RWDB_COLUMN_H_
#define TESSEL_PLATFORM_RWDB_COLUMN_H_

#include <cstddef>

#include <tessel/platform/rwdb/rw_cstring.h>
#include <tessel/platform/rwdb/value.h>

class RWDBColumn {
 public:
  RWDBColumn() = default;
  RWDBColumn(const RWCString& name, RWDBValue::ValueType type, std::size_t position,
             const RWCString& nativeType = RWCString())
      : name_(name), nativeType_(nativeType), type_(type), position_(position) {}

  const RWCString& name() const { return name_; }
  // The value type that the column's values are read as (NoType when the
  // engine declares none).
  RWDBValue::ValueType type() const { return type_; }
  // Zero-based position in its table.
  std::size_t position() const { return position_; }
  // The type as the engine declares it ("varchar(32)", "integer", ...).
  const RWCString& nativeType() const { return nativeType_; }

 private:
  RWCString name_;
  RWCString nativeType_;
  RWDBValue::ValueType type_ = RWDBValue::NoType;
  std::size_t position_ = 0;
};

#endif  // TESSEL_PLATFORM_RWDB_COLUMN_H_
