/*
 * Builds the column-pointer form that the connection's insert takes and runs it. RWDBInserter
 * collects one row's values and, on execute, wraps each value as a one-entry column and inserts a
 * single row. RWDBBulkInserter collects one buffer per column and inserts the first n entries of
 * each. Both end in Insert, which checks the database and the connection before the driver is
 * called, and they report any refusal as a result whose status gives the reason.
 */
#include <tessel/platform/rwdb/inserter.h>

#include <tessel/platform/rwdb/driver.h>

namespace {

// Wraps a status in a result that has no data, so that a refusal comes back in the same form as a
// driver result.
RWDBResult Failed(const RWDBStatus& status, const RWDBConnection& conn) {
  auto data = std::make_shared<rwdb::ResultData>();
  data->status = status;
  return RWDBResult(std::move(data), conn);
}

RWDBResult Insert(const RWDBDatabase& db, const RWCString& table, const RWDBConnection& conn,
                  const std::vector<const std::vector<RWDBValue>*>& columns, std::size_t rows) {
  // The database is checked before the connection, so when both are invalid the database's status
  // is the one reported.
  if (!db.isValid()) return Failed(db.status(), conn);
  if (!conn.isValid()) return Failed(conn.status(), conn);
  auto data = std::make_shared<rwdb::ResultData>();
  data->status = conn.impl()->insert(table.std(), columns, rows, *data);
  return RWDBResult(std::move(data), conn);
}

}  // namespace

RWDBInserter::RWDBInserter(const RWDBDatabase& db, const RWCString& table)
    : db_(db), table_(table) {}

RWDBInserter& RWDBInserter::operator<<(const RWDBValue& v) {
  values_.push_back(v);
  return *this;
}

RWDBResult RWDBInserter::execute(const RWDBConnection& conn) {
  std::vector<std::vector<RWDBValue>> cells;
  cells.reserve(values_.size());
  // Each value becomes a one-entry column, so that the single row has the same shape as a bulk
  // insert with rows = 1.
  for (const RWDBValue& v : values_) cells.push_back({v});
  std::vector<const std::vector<RWDBValue>*> columns;
  for (const auto& c : cells) columns.push_back(&c);
  return Insert(db_, table_, conn, columns, 1);
}

RWDBResult RWDBInserter::execute() { return execute(db_.connection()); }

RWDBBulkInserter::RWDBBulkInserter(const RWDBDatabase& db, const RWCString& table,
                                   const RWDBConnection& conn)
    : db_(db), table_(table), conn_(conn) {}

RWDBBulkInserter& RWDBBulkInserter::operator<<(const RWDBBuffer& column) {
  columns_.push_back(column);
  return *this;
}

RWDBResult RWDBBulkInserter::execute(std::size_t n) {
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    // This check happens before anything is sent, so a short buffer inserts nothing. Entries past
    // n are ignored.
    if (columns_[c].entries() < n) {
      return Failed(
          RWDBStatus(RWDBStatus::invalidUsage,
                     "bulk insert into " + table_.std() + ": column buffer " + std::to_string(c) +
                         " holds " + std::to_string(columns_[c].entries()) + " of " +
                         std::to_string(n) + " rows"),
          conn_);
    }
  }
  std::vector<const std::vector<RWDBValue>*> columns;
  // These pointers refer to the buffers held in columns_ and stay valid for the duration of the
  // Insert call below.
  for (const RWDBBuffer& column : columns_) columns.push_back(&column.values());
  return Insert(db_, table_, conn_, columns, n);
}
