/*
 * Orders table rows by a list of key columns, comparing cells one at a time through
 * BMSCompareTwoTEValue. SortRows tries OrderedSort first, which reads each key column once into
 * typed arrays and stable-sorts row indices. If any key column mixes comparison rules, OrderedSort
 * returns false with the rows untouched and ExchangeSort does the pairwise sort instead. Missing
 * cells read as one shared default value.
 */
#include "table/row_sort.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include <tessel/table.h>

namespace Tessel {

namespace {

// How BMSCompareTwoTEValue reads a value, chosen by its left operand's type.
enum class Rule { kSigned, kUnsigned, kText };

// The rule depends only on the type code: codes 3 to 9 and 11 compare as long, 10 as unsigned
// long, and every other code as text.
Rule RuleOf(const TEValue& value) {
  switch (value.type()) {
    case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 11:
      return Rule::kSigned;
    case 10:
      return Rule::kUnsigned;
    default:
      return Rule::kText;
  }
}

template <typename T>
int Sign(const T& a, const T& b) {
  return (b < a) - (a < b);
}

}  // namespace

// b is converted by a's rule whatever its own type, so swapping the operands can change the result
// when the two types differ.
int BMSCompareTwoTEValue(const TEValue& a, const TEValue& b) {
  switch (RuleOf(a)) {
    case Rule::kSigned:
      return Sign(static_cast<long>(a), static_cast<long>(b));
    case Rule::kUnsigned:
      return Sign(static_cast<unsigned long>(a), static_cast<unsigned long>(b));
    case Rule::kText:
      break;
  }
  // Text comparison stops at the first NUL of either string.
  const int order = std::strcmp(a.asString().data(), b.asString().data());
  return (order > 0) - (order < 0);
}

namespace tablesort {

namespace {

// The cells of one key column, read once by the column's single rule.
struct KeyColumn {
  Rule rule;
  std::vector<long> signed_values;
  std::vector<unsigned long> unsigned_values;
  std::vector<std::string> texts;  // up to the first NUL, as strcmp sees them

  int Compare(std::size_t x, std::size_t y) const {
    switch (rule) {
      case Rule::kSigned: return Sign(signed_values[x], signed_values[y]);
      case Rule::kUnsigned: return Sign(unsigned_values[x], unsigned_values[y]);
      case Rule::kText: break;
    }
    const int order = texts[x].compare(texts[y]);  // unsigned octets, like strcmp
    return (order > 0) - (order < 0);
  }
};

// Reads the key columns; false when a column mixes rules.
bool ReadKeyColumns(const Rows& rows, const std::vector<int>& keys,
                    std::vector<KeyColumn>* columns) {
  // The first pass checks every row against the first row's rule before anything is cached; rows
  // is non-empty here because OrderedSort returns early below two rows.
  columns->resize(keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) {
    KeyColumn& column = (*columns)[k];
    column.rule = RuleOf(CellOrEmpty(rows.front(), keys[k]));
    for (const Row& row : rows) {
      if (RuleOf(CellOrEmpty(row, keys[k])) != column.rule) return false;
    }
  }
  for (std::size_t k = 0; k < keys.size(); ++k) {
    KeyColumn& column = (*columns)[k];
    for (const Row& row : rows) {
      const TEValue& cell = CellOrEmpty(row, keys[k]);
      switch (column.rule) {
        case Rule::kSigned:
          column.signed_values.push_back(static_cast<long>(cell));
          break;
        case Rule::kUnsigned:
          column.unsigned_values.push_back(static_cast<unsigned long>(cell));
          break;
        case Rule::kText:
          column.texts.emplace_back(cell.asString().data());
          break;
      }
    }
  }
  return true;
}

}  // namespace

// One shared default TEValue, built on first use, stands in for every missing cell.
const TEValue& EmptyValue() {
  static const TEValue empty;
  return empty;
}

const TEValue& CellOrEmpty(const Row& row, int col) {
  if (col < 0 || static_cast<std::size_t>(col) >= row.size()) return EmptyValue();
  return row[col];
}

int CompareByKeys(const Row& x, const Row& y, const std::vector<int>& keys) {
  for (int key : keys) {
    const int order = BMSCompareTwoTEValue(CellOrEmpty(x, key), CellOrEmpty(y, key));
    if (order != 0) return order;
  }
  return 0;
}

void ExchangeSort(Rows& rows, const std::vector<int>& keys) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = i + 1; j < rows.size(); ++j) {
      // Swapping on equality too is what reverses equal rows: equal A, B, C become B, A, C, then
      // C, A, B, then C, B, A.
      if (CompareByKeys(rows[i], rows[j], keys) >= 0) rows[i].swap(rows[j]);
    }
  }
}

bool OrderedSort(Rows& rows, const std::vector<int>& keys) {
  if (rows.size() < 2) return true;
  std::vector<KeyColumn> columns;
  // With mixed rules, comparing x with y and y with x can use different rules, so the order would
  // not be a strict weak ordering as stable_sort requires; rows are left unchanged for
  // ExchangeSort.
  if (!ReadKeyColumns(rows, keys, &columns)) return false;

  // With a consistent order the exchange sort yields the stable ascending
  // order of the reversed rows: equivalent rows come out last-first.
  const std::size_t count = rows.size();
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = count - 1 - i;
  std::stable_sort(order.begin(), order.end(), [&columns](std::size_t x, std::size_t y) {
    for (const KeyColumn& column : columns) {
      const int c = column.Compare(x, y);
      if (c != 0) return c < 0;
    }
    return false;
  });

  Rows sorted;
  sorted.reserve(count);
  // Rows are moved into sorted; the swap hands the moved-from originals to sorted for destruction.
  for (std::size_t index : order) sorted.push_back(std::move(rows[index]));
  rows.swap(sorted);
  return true;
}

void SortRows(Rows& rows, const std::vector<int>& keys) {
  if (!OrderedSort(rows, keys)) ExchangeSort(rows, keys);
}

}  // namespace tablesort
}  // namespace Tessel
