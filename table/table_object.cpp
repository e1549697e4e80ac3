/*
 * Keeps a named table of TEValue cells as a list of column names plus rows of cells. Rows can only
 * be added once columns exist, and columns can only be added or removed while there are no rows.
 * Cells are reached by column index or by column name, and reads outside the table return the
 * shared empty value. Sort hands the rows to the tablesort ordering and records the caller's sort
 * type. FindRowLocation, DetectIfEqual and DetectIfModified compare key columns of this table with
 * a row of another table, pair by pair, through BMSCompareTwoTEValue.
 */
#include <tessel/table.h>

#include <algorithm>
#include <cstring>

#include "table/row_sort.h"

namespace Tessel {

namespace {

// Maps null text to "", so every name setter and FindCol treat a null name as the empty name.
const char* OrEmpty(const char* text) {
  return text != nullptr ? text : "";
}

}  // namespace

// A sort type of -1 means no Sort has recorded a type; RemoveAll sets it back to -1.
CBMSTableObject::CBMSTableObject() : m_iSortType(-1) {}

CBMSTableObject::CBMSTableObject(const std::vector<std::string>& columns)
    : m_vColNames(columns), m_iSortType(-1) {}

CBMSTableObject::CBMSTableObject(const CBMSTableObject& other) = default;

// Copies each member; assigning an object to itself leaves it unchanged.
CBMSTableObject& CBMSTableObject::operator=(const CBMSTableObject& other) {
  if (this != &other) {
    m_strTableName = other.m_strTableName;
    m_iSortType = other.m_iSortType;
    m_vColNames = other.m_vColNames;
    m_vRows = other.m_vRows;
  }
  return *this;
}

CBMSTableObject::~CBMSTableObject() = default;

void CBMSTableObject::RemoveAll() {
  m_vRows.clear();
  m_iSortType = -1;
}

// The duplicate check comes before the row check, so a taken name gives -1 even when rows exist.
// -2 means rows exist, because existing rows would not gain the new cell. A null name is added as
// "".
int CBMSTableObject::AddCol(const char* name) {
  if (FindCol(name) != -1) return -1;
  if (!m_vRows.empty()) return -2;
  m_vColNames.emplace_back(OrEmpty(name));
  return 0;
}

// Here the row check comes first (-1), then the lookup (-2). Erasing a column shifts every later
// column index down by one.
int CBMSTableObject::DeleteCol(const char* name) {
  if (!m_vRows.empty()) return -1;
  const int col = FindCol(name);
  if (col == -1) return -2;
  m_vColNames.erase(m_vColNames.begin() + col);
  return 0;
}

int CBMSTableObject::SetColName(int col, const char* name) {
  if (col < 0 || col >= GetColCount()) return -1;
  m_vColNames[col] = OrEmpty(name);
  return 0;
}

// The pointer stays valid only until that column name is changed or removed.
const char* CBMSTableObject::GetColName(int col) const {
  if (col < 0 || col >= GetColCount()) return nullptr;
  return m_vColNames[col].c_str();
}

// Linear scan where the first match wins, so duplicate names made through SetColName resolve to
// the lower index.
int CBMSTableObject::FindCol(const char* name) const {
  const std::string wanted = OrEmpty(name);
  for (std::size_t col = 0; col < m_vColNames.size(); ++col) {
    if (m_vColNames[col] == wanted) return static_cast<int>(col);
  }
  return -1;
}

int CBMSTableObject::GetColCount() const {
  return static_cast<int>(m_vColNames.size());
}

int CBMSTableObject::GetRowCount() const {
  return static_cast<int>(m_vRows.size());
}

void CBMSTableObject::SetTableName(const char* name) {
  m_strTableName = OrEmpty(name);
}

const char* CBMSTableObject::GetTableName() const {
  return m_strTableName.c_str();
}

int CBMSTableObject::GetSortType() {
  return m_iSortType;
}

// Each new row holds one empty cell per column. A count of zero or less adds nothing but still
// returns 0.
int CBMSTableObject::AddRow(int count) {
  if (m_vColNames.empty()) return -1;
  for (int i = 0; i < count; ++i) {
    m_vRows.emplace_back(m_vColNames.size(), tablesort::EmptyValue());
  }
  return 0;
}

// first must be an existing row, and count is capped so last never passes the end. Example: with 5
// rows, first 3 and count 10, last = min(5, 3 + 5) = 5, so rows 3 and 4 go.
int CBMSTableObject::DeleteRow(int first, int count) {
  if (first < 0 || first >= GetRowCount()) return -1;
  if (count <= 0) return 0;
  const int last = std::min(GetRowCount(), first + std::min(count, GetRowCount()));
  m_vRows.erase(m_vRows.begin() + first, m_vRows.begin() + last);
  return 0;
}

// Keeps existing cells, drops rows past `rows`, adds empty rows, and pads or cuts every row to the
// column count. A negative `rows` empties the table.
int CBMSTableObject::Initilize(int rows, int /*cols*/) {
  // The column count always wins over the caller's `cols`.
  const std::size_t cols = m_vColNames.size();
  m_vRows.resize(rows > 0 ? static_cast<std::size_t>(rows) : 0);
  for (Row& row : m_vRows) row.resize(cols, tablesort::EmptyValue());
  return 0;
}

int CBMSTableObject::SetCellValue(int col, int row, const TEValue& value) {
  if (row < 0 || row >= GetRowCount() || col < 0 || col >= GetColCount()) return -1;
  Row& cells = m_vRows[row];
  // A row put in through GetTable() may be short.
  if (static_cast<std::size_t>(col) >= cells.size()) return -1;
  cells[col] = value;
  return 0;
}

int CBMSTableObject::SetCellValue(const char* colName, int row, const TEValue& value) {
  return SetCellValue(FindCol(colName), row, value);
}

// Returns a reference, which is the shared empty value for any cell outside the table or past a
// short row.
const TEValue& CBMSTableObject::GetCellValue(int col, int row) const {
  if (row < 0 || row >= GetRowCount() || col < 0 || col >= GetColCount()) {
    return tablesort::EmptyValue();
  }
  return tablesort::CellOrEmpty(m_vRows[row], col);
}

const TEValue& CBMSTableObject::GetCellValue(const char* colName, int row) const {
  return GetCellValue(FindCol(colName), row);
}

// Callers can change rows directly, including their lengths, which is why cell access checks each
// row's own size.
CBMSTableObject::Rows* CBMSTableObject::GetTable() {
  return &m_vRows;
}

CBMSTableObject::Row* CBMSTableObject::GetRow(int row) {
  if (row < 0 || row >= GetRowCount()) return nullptr;
  return &m_vRows[row];
}

const CBMSTableObject::Row* CBMSTableObject::GetRowEx(int row) const {
  if (row < 0 || row >= GetRowCount()) return nullptr;
  return &m_vRows[row];
}

// Only keys decide the order; sortType is just stored for GetSortType. Empty keys return -1 and
// leave both the rows and the sort type as they were.
int CBMSTableObject::Sort(std::vector<int>& keys, int sortType) {
  if (keys.empty()) return -1;
  tablesort::SortRows(m_vRows, keys);
  m_iSortType = sortType;
  return 0;
}

namespace {

// Key pairs beyond the shorter vector are not compared.
std::size_t KeyCount(const std::vector<int>& otherKeys, const std::vector<int>& keys) {
  return std::min(otherKeys.size(), keys.size());
}

// A key cell of a row; the empty value when the row or the cell is missing.
const TEValue& KeyCell(const CBMSTableObject& table, int row, int col) {
  const CBMSTableObject::Row* cells = table.GetRowEx(row);
  return cells != nullptr ? tablesort::CellOrEmpty(*cells, col) : tablesort::EmptyValue();
}

}  // namespace

// Scans from start to the end of this table for the first row whose keys[k] cell equals the given
// row's otherKeys[k] cell for every k. With no key pairs, the start row itself matches. Returns
// end() when no row matches.
CBMSTableObject::Rows::iterator CBMSTableObject::FindRowLocation(Row* row, Rows::iterator start,
                                                                 std::vector<int>& otherKeys,
                                                                 std::vector<int>& keys) {
  const std::size_t count = KeyCount(otherKeys, keys);
  for (Rows::iterator it = start; it != m_vRows.end(); ++it) {
    bool match = true;
    for (std::size_t k = 0; k < count && match; ++k) {
      match = BMSCompareTwoTEValue(tablesort::CellOrEmpty(*row, otherKeys[k]),
                                   tablesort::CellOrEmpty(*it, keys[k])) == 0;
    }
    if (match) return it;
  }
  return m_vRows.end();
}

// Returns -5 when other is null, its row is missing, or this table is empty. Returns -1 for a
// startRow out of range or when no row matches; otherwise returns the matching row's index.
int CBMSTableObject::FindRowLocation(CBMSTableObject* other, int otherRow, int startRow,
                                     std::vector<int>& otherKeys, std::vector<int>& keys) {
  Row* wanted = other != nullptr ? other->GetRow(otherRow) : nullptr;
  if (wanted == nullptr || m_vRows.empty()) return -5;
  if (startRow < 0 || startRow >= GetRowCount()) return -1;
  const Rows::iterator found = FindRowLocation(wanted, m_vRows.begin() + startRow, otherKeys, keys);
  if (found == m_vRows.end()) return -1;
  return static_cast<int>(found - m_vRows.begin());
}

// Returns 1 when every key pair compares equal. Missing rows read as empty values on either side,
// so two missing rows count as equal.
int CBMSTableObject::DetectIfEqual(CBMSTableObject* other, int otherRow, int thisRow,
                                   std::vector<int>& otherKeys, std::vector<int>& keys) {
  const std::size_t count = KeyCount(otherKeys, keys);
  if (other == nullptr) return count == 0 ? 1 : 0;  // nothing to compare is equal
  for (std::size_t k = 0; k < count; ++k) {
    if (BMSCompareTwoTEValue(KeyCell(*other, otherRow, otherKeys[k]),
                             KeyCell(*this, thisRow, keys[k])) != 0) {
      return 0;
    }
  }
  return 1;
}

// Returns 1 when any key pair differs. With collectNames, names gets the other table's column name
// of each differing pair, for example "a;c"; without it the loop stops at the first difference and
// names stays empty. With a null other, names is left untouched.
int CBMSTableObject::DetectIfModified(CBMSTableObject* other, int otherRow, int thisRow,
                                      std::vector<int>& otherKeys, std::vector<int>& keys,
                                      bool collectNames, std::string& names) {
  if (other == nullptr) return 0;
  names.clear();
  int modified = 0;
  const std::size_t count = KeyCount(otherKeys, keys);
  for (std::size_t k = 0; k < count; ++k) {
    if (BMSCompareTwoTEValue(KeyCell(*other, otherRow, otherKeys[k]),
                             KeyCell(*this, thisRow, keys[k])) == 0) {
      continue;
    }
    modified = 1;
    if (!collectNames) break;
    // A key outside other's columns has no name and is left out of the list.
    const char* name = other->GetColName(otherKeys[k]);
    if (name != nullptr) {
      names += name;
      names += ';';
    }
  }
  // Drops the final ';'.
  if (!names.empty()) names.erase(names.size() - 1);
  return modified;
}

}  // namespace Tessel
