/// @file
/// In-memory table: named columns and rows of TEValue cells, with sorting by
/// key columns, row search by key and change detection between two tables.
#ifndef TESSEL_TABLE_H_
#define TESSEL_TABLE_H_

#include <string>
#include <vector>

#include <tessel/platform/rwdb/te_value.h>

namespace Tessel {

/// -1, 0 or 1.  The type of `a` alone picks the rule, `b` is read the same way:
/// types 3..9 and 11 compare as long, 10 as unsigned long, every other type
/// as the strcmp of the two asString() texts (so 10.5 sorts before 9.5).
int BMSCompareTwoTEValue(const TEValue& a, const TEValue& b);

/// Rows and columns are 0-based positions; positions outside the table are
/// reported through the result and change nothing.  In the two-table
/// operations `otherKeys` index the other table's row and `keys` this
/// table's row, pairwise; a key outside a row reads as the empty value.
class CBMSTableObject {
 public:
  /// One row: a cell per column.
  typedef std::vector<TEValue> Row;
  /// The rows.
  typedef std::vector<Row> Rows;

  /// A table without columns or rows.
  CBMSTableObject();
  /// A table with these columns and no rows.
  explicit CBMSTableObject(const std::vector<std::string>& columns);
  /// A copy of the columns, rows, name and sort type.
  ///@{
  CBMSTableObject(const CBMSTableObject& other);
  CBMSTableObject& operator=(const CBMSTableObject& other);
  ///@}
  virtual ~CBMSTableObject();

  /// Removes every row (columns stay); the sort type becomes -1.
  virtual void RemoveAll();
  /// 0; -1 when the name exists; -2 when the table has rows.
  virtual int AddCol(const char* name);
  /// 0; -1 when the table has rows; -2 when no column has the name.
  int DeleteCol(const char* name);
  /// 0; -1 for a position outside the columns.  Names need not be unique.
  int SetColName(int col, const char* name);
  /// Null outside the columns.
  const char* GetColName(int col) const;
  /// Position of the first column so named, or -1.
  int FindCol(const char* name) const;
  /// The number of columns.
  int GetColCount() const;
  /// The number of rows.
  int GetRowCount() const;

  /// Names the table.
  void SetTableName(const char* name);
  /// The table's name.
  const char* GetTableName() const;
  /// The sort type recorded by the last Sort (-1 after RemoveAll).
  int GetSortType();

  /// Appends `count` rows of empty cells; -1 when there are no columns.
  int AddRow(int count);
  /// Removes `count` rows from `first` (fewer at the end); -1 when `first` is
  /// outside the rows.  A negative count removes nothing.
  int DeleteRow(int first, int count);
  /// `rows` rows of one cell per column; existing cells are kept.  `cols` is
  /// always taken as the column count.  Returns 0.
  int Initilize(int rows, int cols);

  /// 0, or -1 for a position outside the table.
  ///@{
  int SetCellValue(int col, int row, const TEValue& value);
  int SetCellValue(const char* colName, int row, const TEValue& value);
  ///@}
  /// The cell, or the empty value outside the table.
  ///@{
  const TEValue& GetCellValue(int col, int row) const;
  const TEValue& GetCellValue(const char* colName, int row) const;
  ///@}

  /// The rows themselves.
  Rows* GetTable();
  /// Null outside the rows.
  ///@{
  Row* GetRow(int row);
  const Row* GetRowEx(int row) const;
  ///@}

  /// Sorts the rows ascending by the key columns (lexicographically, by
  /// BMSCompareTwoTEValue); equivalent rows end in reverse of their former
  /// order.  Records `sortType`.  -1 for no keys, else 0.
  int Sort(std::vector<int>& keys, int sortType);

  /// Position of the first row from `startRow` on whose keys equal those of
  /// other's row `otherRow`; -1 when none (or `startRow` is outside the
  /// rows); -5 when `other` has no such row or this table has no rows.
  int FindRowLocation(CBMSTableObject* other, int otherRow, int startRow,
                      std::vector<int>& otherKeys, std::vector<int>& keys);

  /// 1 when every key pair compares equal (also for no keys), else 0; 0 when
  /// `other` is null and there are keys to compare.
  int DetectIfEqual(CBMSTableObject* other, int otherRow, int thisRow,
                    std::vector<int>& otherKeys, std::vector<int>& keys);

  /// 1 when some key pair differs, else 0 (also when `other` is null).  With
  /// `collectNames`, `names` gets the other table's names of every differing
  /// column, ";"-separated; otherwise the call stops at the first difference.
  int DetectIfModified(CBMSTableObject* other, int otherRow, int thisRow,
                       std::vector<int>& otherKeys, std::vector<int>& keys,
                       bool collectNames, std::string& names);

 protected:
  /// The first row from `start` on matching `row` by key, or the end.
  Rows::iterator FindRowLocation(Row* row, Rows::iterator start,
                                 std::vector<int>& otherKeys, std::vector<int>& keys);

  /// The table's name.
  std::string m_strTableName;
  /// Column names.
  std::vector<std::string> m_vColNames;
  /// The rows.
  Rows m_vRows;
  /// Sort type of the last Sort.
  int m_iSortType;
};

}  // namespace Tessel

#endif  // TESSEL_TABLE_H_
