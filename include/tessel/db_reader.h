/// @file
/// A table object read like a database reader: advance to a row, optionally
/// jump to a column, then stream the cells into typed variables.
///
///   CFrmTableObject t;  ...fill...
///   while (t()) { int id; std::string name; t >> id >> name; }
///   if (t()) { long v; t["count"] >> v; }
#ifndef TESSEL_DB_READER_H_
#define TESSEL_DB_READER_H_

#include <string>
#include <vector>

#include <tessel/table.h>

#include <tessel/platform/rwdb/rwdb.h>

namespace Tessel {

/// An object belongs to one thread.  Nothing throws; reading past the end of
/// a row or of the table leaves the target unchanged.
class CFrmTableObject : public CBMSTableObject {
 public:
  /// No columns, no rows, nothing selected.
  CFrmTableObject();
  /// The table and the cursor (at the same row and column); no column types.
  CFrmTableObject(CFrmTableObject& other);
  /// The table, the cursor and the column types.
  CFrmTableObject& operator=(const CFrmTableObject& other);
  ~CFrmTableObject() override;

  /// Removes rows, columns and column types; nothing selected.
  void RemoveAll() override;
  /// Appends a column of type 0.  A name equal to an existing column's gets
  /// that column's index appended, column by column in order ("id" beside
  /// "id" and "id0" becomes "id01").  -1, adding nothing, when the table has
  /// rows; else 0.
  int AddCol(const char* name) override;

  /// Moves to the next row (the first after the end or at the start) and to
  /// its first cell.  Null, with nothing selected, past the last row and for a
  /// table without rows.
  void* operator()();

  /// Selects cell `col` of the current row (at most the last column, and at
  /// most the row's last cell; a row without cells selects nothing).  The
  /// name forms select the named column, or the first when no column has the
  /// name.  Nothing happens without a current row.
  ///@{
  CFrmTableObject& operator[](unsigned int col);
  CFrmTableObject& operator[](const RWCString& name);
  CFrmTableObject& operator[](const RWDBColumn& column);
  ///@}

  /// Converts the selected cell into `out` and selects the next cell (the
  /// column index stays).  Without a selected cell: `out` is left alone and
  /// the column index becomes -1.
  ///@{
  CFrmTableObject& operator>>(char& out);
  CFrmTableObject& operator>>(unsigned char& out);
  CFrmTableObject& operator>>(short& out);
  CFrmTableObject& operator>>(unsigned short& out);
  CFrmTableObject& operator>>(int& out);
  CFrmTableObject& operator>>(unsigned int& out);
  CFrmTableObject& operator>>(long& out);
  CFrmTableObject& operator>>(unsigned long& out);
  CFrmTableObject& operator>>(float& out);
  CFrmTableObject& operator>>(double& out);
  CFrmTableObject& operator>>(TEValue& out);
  CFrmTableObject& operator>>(RWDBValue& out);
  CFrmTableObject& operator>>(RWDBBlob& out);
  CFrmTableObject& operator>>(std::string& out);
  CFrmTableObject& operator>>(RWCString& out);
  CFrmTableObject& operator>>(RWWString& out);
  CFrmTableObject& operator>>(RWDecimalPortable& out);
  ///@}
  /// Whether the selected cell is null; the cell stays selected, so its
  /// value can be streamed next.
  CFrmTableObject& operator>>(RWDBNullIndicator& out);

  /// 0, or -1 for a column outside the type list.
  int SetColType(int col, RWDBValue::ValueType type);
  /// The type, or 0 for a column outside the list.
  RWDBValue::ValueType GetColType(int col);

  /// Cursor, for callers that report where they are.
  ///@{
  int GetCurColIndex() const { return m_iColIndex; }
  int GetCurRowIndex() const { return m_iRowIndex; }
  ///@}

 private:
  /// Selects cell `steps` of the current row.
  void Select(int steps);
  /// The selected cell, or null (then nothing is selected any more).
  const TEValue* Cell();
  template <typename T, typename Conv>
  CFrmTableObject& Read(T& out, Conv conv);

  int m_iColIndex = -1;
  int m_iRowIndex = -1;  ///< also the position of the current row
  int m_iCell = -1;      ///< position of the selected cell in the row, -1 none
  std::vector<RWDBValue::ValueType> m_vColTypes;
};

}  // namespace Tessel

#endif  // TESSEL_DB_READER_H_
