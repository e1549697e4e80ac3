/*
 * Keeps a table in memory and walks it as a row cursor, with a name and a value type per column.
 * The call operator moves to the next row and resets the cell position. operator[] picks a column
 * by index or name through Select. Each operator>> reads the current cell and then advances, so
 * chained extractions read consecutive columns. Cell guards every read: an out-of-range position
 * clears the cursor and leaves the target untouched. Columns can be added only while the table has
 * no rows.
 */
#include <tessel/db_reader.h>

#include <algorithm>
#include <string>

namespace Tessel {

CFrmTableObject::CFrmTableObject() = default;

CFrmTableObject::CFrmTableObject(CFrmTableObject& other)
    : CBMSTableObject(other),
      m_iColIndex(other.m_iColIndex),
      m_iRowIndex(other.m_iRowIndex),
      m_iCell(other.m_iCell) {}

CFrmTableObject& CFrmTableObject::operator=(const CFrmTableObject& other) {
  if (this == &other) return *this;
  CBMSTableObject::operator=(other);
  m_iColIndex = other.m_iColIndex;
  m_iRowIndex = other.m_iRowIndex;
  m_iCell = other.m_iCell;
  m_vColTypes = other.m_vColTypes;
  return *this;
}

CFrmTableObject::~CFrmTableObject() = default;

// Puts the cursor back to "no current row" (-1) before the names, the types and the base's
// contents are cleared.
void CFrmTableObject::RemoveAll() {
  m_iColIndex = -1;
  m_iRowIndex = -1;
  m_iCell = -1;
  m_vColNames.clear();
  m_vColTypes.clear();
  CBMSTableObject::RemoveAll();
}

int CFrmTableObject::AddCol(const char* name) {
  std::string built = name != nullptr ? name : "";
  for (std::size_t i = 0; i < m_vColNames.size(); ++i) {
    // A clashing name gets the index of the column it clashes with: adding "id" when column 0 is
    // "id" gives "id0". The changed text is compared only against the columns after that one.
    if (m_vColNames[i] == built) built += std::to_string(i);
  }
  // Once any row exists no column is added, and the name built above is dropped.
  if (!m_vRows.empty()) return -1;
  m_vColNames.push_back(built);
  // A new column has value type 0 until SetColType changes it.
  m_vColTypes.push_back(static_cast<RWDBValue::ValueType>(0));
  return 0;
}

void* CFrmTableObject::operator()() {
  if (m_vRows.empty()) return nullptr;
  ++m_iRowIndex;  // -1 (no current row) moves to the first
  // Past the last row the cursor goes back to -1 and null is returned, so a while loop ends and
  // the next call starts again at the first row.
  if (m_iRowIndex >= static_cast<int>(m_vRows.size())) {
    m_iRowIndex = -1;
    m_iColIndex = -1;
    m_iCell = -1;
    return nullptr;
  }
  m_iColIndex = 0;
  // An empty row has no cell, so reads fail on it until the next row.
  m_iCell = m_vRows[static_cast<std::size_t>(m_iRowIndex)].empty() ? -1 : 0;
  return this;
}

void CFrmTableObject::Select(int steps) {
  if (m_iRowIndex < 0) return;
  const int cells = static_cast<int>(m_vRows[static_cast<std::size_t>(m_iRowIndex)].size());
  if (cells == 0) {
    m_iCell = -1;
    m_iColIndex = -1;
    return;
  }
  // Clamps to the last column that both the table and this row have. With 5 columns, 3 cells and
  // steps 7 the result is 2. A negative step selects column 0.
  steps = std::max(0, std::min({steps, GetColCount() - 1, cells - 1}));
  m_iCell = steps;
  m_iColIndex = steps;
}

CFrmTableObject& CFrmTableObject::operator[](unsigned int col) {
  // Caps a large unsigned index at the int maximum so the cast cannot turn it negative; Select
  // then clamps it to the last column.
  Select(static_cast<int>(std::min(col, 0x7FFFFFFFu)));
  return *this;
}

CFrmTableObject& CFrmTableObject::operator[](const RWCString& name) {
  Select(FindCol(name.c_str()));
  return *this;
}

CFrmTableObject& CFrmTableObject::operator[](const RWDBColumn& column) {
  return (*this)[column.name()];
}

// Any miss clears both positions, so the rest of a chained read also fails until the next row or
// Select.
const TEValue* CFrmTableObject::Cell() {
  if (m_iRowIndex >= 0 && m_iCell >= 0) {
    const Row& row = m_vRows[static_cast<std::size_t>(m_iRowIndex)];
    if (m_iCell < static_cast<int>(row.size())) return &row[static_cast<std::size_t>(m_iCell)];
  }
  m_iCell = -1;
  m_iColIndex = -1;
  return nullptr;
}

template <typename T, typename Conv>
CFrmTableObject& CFrmTableObject::Read(T& out, Conv conv) {
  if (const TEValue* cell = Cell()) {
    out = conv(*cell);
    // The cell advances only after a successful read, so a failed read leaves the position
    // unchanged.
    ++m_iCell;
  }
  return *this;
}

#define TESSEL_FRM_SCALAR(T) \
  CFrmTableObject& CFrmTableObject::operator>>(T& out) { \
    return Read(out, [](const TEValue& v) { return static_cast<T>(v); }); \
  }
// Each scalar extraction converts the cell through TEValue's conversion to that type.
TESSEL_FRM_SCALAR(char)
TESSEL_FRM_SCALAR(unsigned char)
TESSEL_FRM_SCALAR(short)
TESSEL_FRM_SCALAR(unsigned short)
TESSEL_FRM_SCALAR(int)
TESSEL_FRM_SCALAR(unsigned int)
TESSEL_FRM_SCALAR(long)
TESSEL_FRM_SCALAR(unsigned long)
TESSEL_FRM_SCALAR(float)
TESSEL_FRM_SCALAR(double)
#undef TESSEL_FRM_SCALAR

CFrmTableObject& CFrmTableObject::operator>>(TEValue& out) {
  return Read(out, [](const TEValue& v) { return v; });
}
CFrmTableObject& CFrmTableObject::operator>>(RWDBValue& out) {
  return Read(out, [](const TEValue& v) { return static_cast<const RWDBValue&>(v); });
}
CFrmTableObject& CFrmTableObject::operator>>(RWDBBlob& out) {
  return Read(out, [](const TEValue& v) { return v.asBlob(); });
}
CFrmTableObject& CFrmTableObject::operator>>(std::string& out) {
  return Read(out, [](const TEValue& v) { return v.asString().std(); });
}
CFrmTableObject& CFrmTableObject::operator>>(RWCString& out) {
  return Read(out, [](const TEValue& v) { return v.asString(); });
}
CFrmTableObject& CFrmTableObject::operator>>(RWWString& out) {
  return Read(out, [](const TEValue& v) { return v.asWString(); });
}
CFrmTableObject& CFrmTableObject::operator>>(RWDecimalPortable& out) {
  return Read(out, [](const TEValue& v) { return v.asDecimal(); });
}

CFrmTableObject& CFrmTableObject::operator>>(RWDBNullIndicator& out) {
  // Reports whether the current cell is null but does not advance, so the next extraction reads
  // the same cell.
  if (const TEValue* cell = Cell()) out = cell->isNull();
  return *this;
}

// Returns -1 for any index outside the columns added so far.
int CFrmTableObject::SetColType(int col, RWDBValue::ValueType type) {
  if (col < 0 || col >= static_cast<int>(m_vColTypes.size())) return -1;
  m_vColTypes[static_cast<std::size_t>(col)] = type;
  return 0;
}

// An index out of range reads as type 0, the same as an unset column.
RWDBValue::ValueType CFrmTableObject::GetColType(int col) {
  if (col < 0 || col >= static_cast<int>(m_vColTypes.size()))
    return static_cast<RWDBValue::ValueType>(0);
  return m_vColTypes[static_cast<std::size_t>(col)];
}

}  // namespace Tessel
