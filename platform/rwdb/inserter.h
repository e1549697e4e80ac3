// Inserting rows into a database table.
//
// RWDBBuffer is one column of values.  RWDBBulkInserter takes one buffer per
// column (in the table's column order) and inserts the first n entries of
// each as n rows, all or none.  RWDBInserter takes the values of one row.
// Values are always bound as parameters, never pasted into SQL.
#ifndef TESSEL_PLATFORM_RWDB_INSERTER_H_
#define TESSEL_PLATFORM_RWDB_INSERTER_H_

#include <cstddef>
#include <memory>
#include <vector>

#include <tessel/platform/rwdb/connection.h>
#include <tessel/platform/rwdb/result.h>
#include <tessel/platform/rwdb/rw_cstring.h>
#include <tessel/platform/rwdb/value.h>

// Copies share their values until one of them changes (a bulk inserter's
// copy of a large buffer costs nothing).
class RWDBBuffer {
 public:
  RWDBBuffer() : values_(std::make_shared<std::vector<RWDBValue>>()) {}
  explicit RWDBBuffer(std::vector<RWDBValue> values)
      : values_(std::make_shared<std::vector<RWDBValue>>(std::move(values))) {}

  std::size_t entries() const { return values_->size(); }
  // REQUIRES: i < entries().
  const RWDBValue& operator[](std::size_t i) const { return (*values_)[i]; }
  RWDBValue& operator[](std::size_t i) { return Own()[i]; }
  // The first entry, or a null value when empty.
  RWDBValue first() const { return values_->empty() ? RWDBValue() : (*values_)[0]; }
  const std::vector<RWDBValue>& values() const { return *values_; }

  void append(const RWDBValue& v) { Own().push_back(v); }
  RWDBBuffer& operator<<(const RWDBValue& v) {
    Own().push_back(v);
    return *this;
  }
  void clear() { Own().clear(); }

 private:
  std::vector<RWDBValue>& Own() {
    if (values_.use_count() > 1) values_ = std::make_shared<std::vector<RWDBValue>>(*values_);
    return *values_;
  }

  std::shared_ptr<std::vector<RWDBValue>> values_;
};

class RWDBInserter {
 public:
  RWDBInserter() = default;
  RWDBInserter(const RWDBDatabase& db, const RWCString& table);

  // The next value of the row (the table's columns in order).
  RWDBInserter& operator<<(const RWDBValue& v);
  std::size_t entries() const { return values_.size(); }

  // Inserts the row on `conn`; the values stay bound, so the same row can be
  // inserted again.  Fails for a placeholder connection, a missing table or
  // a value count that does not match the columns.
  RWDBResult execute(const RWDBConnection& conn);
  RWDBResult execute();

 private:
  RWDBDatabase db_;
  RWCString table_;
  std::vector<RWDBValue> values_;
};

class RWDBBulkInserter {
 public:
  RWDBBulkInserter() = default;
  RWDBBulkInserter(const RWDBDatabase& db, const RWCString& table, const RWDBConnection& conn);

  // The buffer of the next column; the buffer is copied.
  RWDBBulkInserter& operator<<(const RWDBBuffer& column);
  std::size_t entries() const { return columns_.size(); }

  // Inserts rows 0..n-1 of the buffers in one transaction (a savepoint when
  // one is already open).  Fails, inserting nothing, when a buffer has fewer
  // than n entries or any row is refused.
  RWDBResult execute(std::size_t n);

 private:
  RWDBDatabase db_;
  RWCString table_;
  RWDBConnection conn_;
  std::vector<RWDBBuffer> columns_;
};

#endif  // TESSEL_PLATFORM_RWDB_INSERTER_H_
