// One row of a result table: its values in column order.
#ifndef TESSEL_PLATFORM_RWDB_ROW_H_
#define TESSEL_PLATFORM_RWDB_ROW_H_

#include <cstddef>
#include <utility>
#include <vector>

#include <tessel/platform/rwdb/value.h>

class RWDBRow {
 public:
  RWDBRow() = default;
  explicit RWDBRow(std::vector<RWDBValue> values) : values_(std::move(values)) {}

  std::size_t entries() const { return values_.size(); }
  bool isEmpty() const { return values_.empty(); }
  // REQUIRES: i < entries().
  const RWDBValue& operator[](std::size_t i) const { return values_[i]; }
  RWDBValue& operator[](std::size_t i) { return values_[i]; }
  // The value at `i`, or a null value when i >= entries().
  RWDBValue at(std::size_t i) const { return i < values_.size() ? values_[i] : RWDBValue(); }

  void append(const RWDBValue& value) { values_.push_back(value); }
  RWDBRow& operator<<(const RWDBValue& value) {
    values_.push_back(value);
    return *this;
  }
  void clear() { values_.clear(); }

  const std::vector<RWDBValue>& values() const { return values_; }

 private:
  std::vector<RWDBValue> values_;
};

#endif  // TESSEL_PLATFORM_RWDB_ROW_H_
