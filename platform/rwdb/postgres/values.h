// Value mapping of the PostgreSQL driver: result cells (text format) to
// RWDBValue by the column's type, and RWDBValue to bound parameters.
#ifndef TESSEL_PLATFORM_RWDB_POSTGRES_VALUES_H_
#define TESSEL_PLATFORM_RWDB_POSTGRES_VALUES_H_

#include <libpq-fe.h>

#include <string>
#include <vector>

#include <tessel/platform/rwdb/value.h>

namespace rwdb::postgres {

// RWDBValue type of a column of type `oid`; NoType for numeric, whose
// cells take the type of what they hold.
RWDBValue::ValueType TypeOfOid(Oid oid);
// The server's name of a type, "" for types the driver does not know.
const char* OidName(Oid oid);

// Cell (row, col) of `res`.
RWDBValue CellValue(const PGresult* res, int row, int col, Oid oid);

// Parameters of one statement, as libpq takes them.  Values are sent as
// text, blobs as binary.
class BoundParams {
 public:
  explicit BoundParams(const std::vector<RWDBValue>& params);
  int size() const { return static_cast<int>(values_.size()); }
  const char* const* values() const { return values_.data(); }
  const int* lengths() const { return lengths_.data(); }
  const int* formats() const { return formats_.data(); }
  // Types for a statement whose markers the server cannot type by context.
  const std::vector<Oid>& types() const { return types_; }

 private:
  std::vector<std::string> texts_;
  std::vector<const char*> values_;
  std::vector<int> lengths_;
  std::vector<int> formats_;
  std::vector<Oid> types_;
};

}  // namespace rwdb::postgres

#endif  // TESSEL_PLATFORM_RWDB_POSTGRES_VALUES_H_
