// A table: either a result table (from RWDBResult::table()) holding rows
// already fetched, or a table of the database (from RWDBDatabase::table)
// that can be read, inserted into and described.
//
// A handle: copies share the same rows.
#ifndef TESSEL_PLATFORM_RWDB_TABLE_H_
#define TESSEL_PLATFORM_RWDB_TABLE_H_

#include <cstddef>
#include <memory>
#include <vector>

#include <tessel/platform/rwdb/column.h>
#include <tessel/platform/rwdb/connection.h>
#include <tessel/platform/rwdb/database.h>
#include <tessel/platform/rwdb/status.h>

class RWDBReader;
class RWDBInserter;
class RWDBBulkInserter;
namespace rwdb {
struct TableData;
}

class RWDBTable {
 public:
  // Not valid.
  RWDBTable();
  ~RWDBTable();
  RWDBTable(const RWDBTable&);
  RWDBTable& operator=(const RWDBTable&);

  // A result table that was yielded, or a database table of a valid
  // database.
  bool isValid() const;
  RWDBStatus status() const;
  // The table name as given (empty for a result table).
  RWCString name() const;

  // Columns.  For a database table they are read from the engine on a
  // connection of its own; 0 / an empty column when that fails.
  std::size_t numberOfColumns() const;
  RWDBColumn column(std::size_t i) const;
  // Position of the column (exact name, then ignoring case) or -1.
  long columnIndex(const RWCString& name) const;
  // Rows of a result table (0 for a database table).
  std::size_t numberOfRows() const;

  // A reader of the rows.  For a database table, its rows are selected on
  // `conn` (or on a connection of its own).
  RWDBReader reader() const;
  RWDBReader reader(const RWDBConnection& conn) const;

  // Inserters of a database table (see inserter.h).  `cacheSize` is
  // accepted and not used.
  RWDBInserter inserter(std::size_t cacheSize = 1) const;
  RWDBBulkInserter bulkInserter(const RWDBConnection& conn) const;

  // Driver side.
  RWDBTable(std::shared_ptr<rwdb::TableData> data, const RWDBStatus& status);
  RWDBTable(const RWDBDatabase& db, const RWCString& name);
  const std::shared_ptr<rwdb::TableData>& data() const { return data_; }
  // The database of a database table (a database that is not valid for a
  // result table).
  const RWDBDatabase& database() const;

 private:
  // Columns of the result table, or read from the engine.
  std::vector<RWDBColumn> Columns() const;

  // What a database table refers to; kept apart so that a result table,
  // made once per select, builds no database handle.
  struct Source;

  std::shared_ptr<rwdb::TableData> data_;  // result table
  std::shared_ptr<const Source> source_;   // database table
  RWDBStatus status_;
  bool valid_ = false;
};

#endif  // TESSEL_PLATFORM_RWDB_TABLE_H_
