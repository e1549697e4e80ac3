// Row ordering behind CBMSTableObject::Sort.
#ifndef TESSEL_TABLE_ROW_SORT_H_
#define TESSEL_TABLE_ROW_SORT_H_

#include <vector>

#include <tessel/platform/rwdb/te_value.h>

namespace Tessel {
namespace tablesort {

typedef std::vector<TEValue> Row;
typedef std::vector<Row> Rows;

// The library-wide empty value: new cells, and cells outside a table.
const TEValue& EmptyValue();

// row[col], or the empty value when `col` is outside the row.
const TEValue& CellOrEmpty(const Row& row, int col);

// The first non-zero BMSCompareTwoTEValue(x[k], y[k]) over the keys, or 0.
int CompareByKeys(const Row& x, const Row& y, const std::vector<int>& keys);

// Quadratic exchange sort: for each i, every j > i in turn, rows i and j are
// swapped unless row i comes before row j.  Gives ascending order with each
// run of equivalent rows reversed, and is defined for any comparison.
void ExchangeSort(Rows& rows, const std::vector<int>& keys);

// The same order as ExchangeSort in O(n log n), when every key column
// compares all its cells by one rule (then the comparison is a consistent
// order).  Returns false without touching the rows otherwise.
bool OrderedSort(Rows& rows, const std::vector<int>& keys);

// OrderedSort where it applies, else ExchangeSort.
void SortRows(Rows& rows, const std::vector<int>& keys);

}  // namespace tablesort
}  // namespace Tessel

#endif  // TESSEL_TABLE_ROW_SORT_H_
