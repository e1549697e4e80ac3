// What statements and calls yield: result tables (columns and rows, fetched
// whole), their lists, and the arguments and outcome of a procedure call.
// Drivers fill them; the handles read them.
#ifndef TESSEL_PLATFORM_RWDB_RESULT_DATA_H_
#define TESSEL_PLATFORM_RWDB_RESULT_DATA_H_

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <tessel/platform/rwdb/column.h>
#include <tessel/platform/rwdb/status.h>
#include <tessel/platform/rwdb/value.h>

namespace rwdb {

// Column descriptions of a result table.  The tables a cached statement
// yields share its list; set() copies a shared list before changing it.
class ColumnList {
 public:
  ColumnList() = default;
  // Shares `shared`, which nobody changes any more.
  explicit ColumnList(std::shared_ptr<const std::vector<RWDBColumn>> shared)
      : list_(std::move(shared)) {}
  // After a copy both share the list, and each copies it before changing it.
  // (`other` is only written while it is still being built, so copies of a
  // finished table taken on several threads do not race.)
  ColumnList(const ColumnList& other) : list_(other.list_) { other.Disown(); }
  ColumnList& operator=(const ColumnList& other) {
    list_ = other.list_;
    owned_ = false;
    other.Disown();
    return *this;
  }
  ColumnList(ColumnList&& other) noexcept
      : list_(std::move(other.list_)), owned_(std::exchange(other.owned_, false)) {}
  ColumnList& operator=(ColumnList&& other) noexcept {
    list_ = std::move(other.list_);
    owned_ = std::exchange(other.owned_, false);
    return *this;
  }
  ColumnList& operator=(std::vector<RWDBColumn> columns) {
    list_ = std::make_shared<std::vector<RWDBColumn>>(std::move(columns));
    owned_ = true;
    return *this;
  }

  std::size_t size() const { return list_ ? list_->size() : 0; }
  bool empty() const { return size() == 0; }
  // REQUIRES: i < size().
  const RWDBColumn& operator[](std::size_t i) const { return (*list_)[i]; }
  const std::vector<RWDBColumn>& all() const {
    static const std::vector<RWDBColumn> none;
    return list_ ? *list_ : none;
  }
  operator const std::vector<RWDBColumn>&() const { return all(); }

  // REQUIRES: i < size().  Only while the table is being built, before any
  // handle sees it.
  void set(std::size_t i, const RWDBColumn& column) {
    if (!owned_) {
      list_ = std::make_shared<std::vector<RWDBColumn>>(*list_);
      owned_ = true;
    }
    const_cast<RWDBColumn&>((*list_)[i]) = column;
  }

 private:
  void Disown() const {
    if (owned_) owned_ = false;
  }

  std::shared_ptr<const std::vector<RWDBColumn>> list_;
  mutable bool owned_ = false;  // list_ was made (not const) for this table alone
};

// A list whose first element sits in place, so that a list of one (the
// common case) allocates nothing of its own; the others are `Slot`s, the
// element itself or a shared pointer to it.  A list moved from is empty.
template <typename T, typename Slot>
class FirstInPlace {
 public:
  FirstInPlace() = default;
  FirstInPlace(const FirstInPlace&) = default;
  FirstInPlace& operator=(const FirstInPlace&) = default;
  FirstInPlace(FirstInPlace&& other) noexcept
      : first_(std::move(other.first_)),
        rest_(std::move(other.rest_)),
        size_(std::exchange(other.size_, 0)) {}
  FirstInPlace& operator=(FirstInPlace&& other) noexcept {
    first_ = std::move(other.first_);
    rest_ = std::move(other.rest_);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // REQUIRES: i < size().
  T& operator[](std::size_t i) { return i == 0 ? first_ : Get(rest_[i - 1]); }
  const T& operator[](std::size_t i) const { return i == 0 ? first_ : Get(rest_[i - 1]); }

 protected:
  static T& Get(T& t) { return t; }
  static const T& Get(const T& t) { return t; }
  static T& Get(const std::shared_ptr<T>& t) { return *t; }

  T first_{};
  std::vector<Slot> rest_;
  std::size_t size_ = 0;
};

// The rows of a result table, each its values in column order.
class RowList : public FirstInPlace<std::vector<RWDBValue>, std::vector<RWDBValue>> {
 public:
  using Row = std::vector<RWDBValue>;

  void reserve(std::size_t n) {
    if (n > 1) rest_.reserve(n - 1);
  }
  void push_back(Row row) {
    if (size_ == 0)
      first_ = std::move(row);
    else
      rest_.push_back(std::move(row));
    ++size_;
  }
  RowList& operator=(const std::vector<Row>& rows) {
    *this = RowList();
    reserve(rows.size());
    for (const Row& row : rows) push_back(row);
    return *this;
  }
  // The rows as a list of their own; this list is left empty.
  std::vector<Row> TakeAll() {
    std::vector<Row> all;
    all.reserve(size_);
    for (std::size_t i = 0; i < size_; ++i) all.push_back(std::move((*this)[i]));
    *this = RowList();
    return all;
  }
};

// Columns and rows of one result table, fetched whole.
struct TableData {
  ColumnList columns;
  RowList rows;

  // Columns the server declares no type for take the type of their first
  // non-null value.
  void TypeColumnsFromRows() {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (columns[i].type() != RWDBValue::NoType) continue;
      for (std::size_t r = 0; r < rows.size(); ++r) {
        const RWDBValue& value = rows[r][i];
        if (value.isNull()) continue;
        const RWDBColumn& c = columns[i];
        columns.set(i, RWDBColumn(c.name(), value.type(), c.position(), c.nativeType()));
        break;
      }
    }
  }
};

// The tables of a result, in order.  Nearly every result yields at most
// one; that one is kept in place, so such a result allocates neither a list
// nor a table of its own.  Tables after the first are shared with the
// handles that read them, so the list is not copied.
class TableList : public FirstInPlace<TableData, std::shared_ptr<TableData>> {
 public:
  TableList() = default;
  TableList(const TableList&) = delete;
  TableList& operator=(const TableList&) = delete;
  TableList(TableList&&) = default;
  TableList& operator=(TableList&&) = default;

  // A new empty table at the end.
  TableData& Add() {
    if (size_++ == 0) return first_;
    rest_.push_back(std::make_shared<TableData>());
    return *rest_.back();
  }
  // REQUIRES: !empty().
  void RemoveLast() {
    if (--size_ == 0)
      first_ = TableData();
    else
      rest_.pop_back();
  }
  // Moves the tables of `other` to the end of this list; `other` is left
  // empty.
  void Append(TableList&& other) {
    for (std::size_t i = 0; i < other.size_; ++i) {
      if (i == 0 && size_ == 0) {
        first_ = std::move(other.first_);
      } else if (i == 0) {
        rest_.push_back(std::make_shared<TableData>(std::move(other.first_)));
      } else {
        rest_.push_back(std::move(other.rest_[i - 1]));
      }
      ++size_;
    }
    other = TableList();
  }
  // Table `i` for a handle; `owner` holds this list, and the table given
  // keeps it alive.  REQUIRES: i < size().
  template <typename Owner>
  std::shared_ptr<TableData> Share(std::size_t i, const std::shared_ptr<Owner>& owner) {
    if (i == 0) return std::shared_ptr<TableData>(owner, &first_);
    return rest_[i - 1];
  }
};

// What a statement text or a call yielded.  `status` is the handles' copy
// of the operation's outcome.
struct ResultData {
  RWDBStatus status;
  TableList tables;
  std::size_t next = 0;  // reading position of RWDBResult::table()
  long rowCount = 0;

  // The rows of the first table; none when there is no table.
  const RowList& FirstRows() const {
    static const RowList none;
    return tables.empty() ? none : tables[0].rows;
  }
};

struct ProcArg {
  RWDBValue value;
  bool output = false;
};

struct CallOutcome {
  ResultData result;
  std::vector<RWDBValue> outputs;  // one per argument (null for inputs)
  RWDBValue returnValue;
};

}  // namespace rwdb

#endif  // TESSEL_PLATFORM_RWDB_RESULT_DATA_H_
