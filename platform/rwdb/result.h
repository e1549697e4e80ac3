// Outcome of a statement text or a procedure call: a status and the result
// tables it yielded, read one after another with table().
//
// A handle: copies share the same tables and the same reading position.
#ifndef TESSEL_PLATFORM_RWDB_RESULT_H_
#define TESSEL_PLATFORM_RWDB_RESULT_H_

#include <cstddef>
#include <memory>

#include <tessel/platform/rwdb/connection.h>
#include <tessel/platform/rwdb/status.h>

class RWDBTable;
namespace rwdb {
struct ResultData;
}

class RWDBResult {
 public:
  // No tables; status invalidUsage.  Allocates nothing.
  RWDBResult();
  ~RWDBResult();
  RWDBResult(const RWDBResult&);
  RWDBResult& operator=(const RWDBResult&);
  // A result moved from is as a new one.
  RWDBResult(RWDBResult&&) noexcept;
  RWDBResult& operator=(RWDBResult&&) noexcept;

  // True when status() is ok.
  bool isValid() const;
  const RWDBStatus& status() const;
  // The connection that ran the statements.
  RWDBConnection connection() const;

  // The next result table; after the last one, a table whose isValid() is
  // false (and whose status is this result's status).  Tables yielded
  // before a failure can still be read.
  RWDBTable table();
  // Number of result tables in all.
  std::size_t numberOfTables() const;
  // Rows changed by the last statement that changed rows.
  long rowCount() const;

  // Driver side.
  RWDBResult(std::shared_ptr<rwdb::ResultData> data, const RWDBConnection& conn);

 private:
  std::shared_ptr<rwdb::ResultData> data_;  // null: no statement was executed
  RWDBConnection conn_;
};

#endif  // TESSEL_PLATFORM_RWDB_RESULT_H_
