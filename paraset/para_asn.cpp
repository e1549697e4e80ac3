// CParaSet to and from AsnCommonRequest / AsnCommonResponse.
#include <tessel/para_asn.h>
#include <tessel/errors.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "paraset/para_asn_table.h"

namespace Tessel {
namespace {

// The conversions return int; the code fits.
constexpr int kErrFailed = static_cast<int>(ERR_FAILED);

// Positional access to a list as the runtime's lists give it: the element
// at `pos`, the last one when `pos` is past the end, null for an empty list.
// The elements are gathered once, so walking a long list stays linear.
template <class T>
class Positional {
 public:
  // Holds pointers into `list`, so the list must outlive this object.
  explicit Positional(const List<T>& list) {
    elems_.reserve(list.Count());
    for (const T& e : list) elems_.push_back(&e);
  }
  const T* At(std::size_t pos) const {
    if (elems_.empty()) return nullptr;
    // Example: with three elements, At(5) gives the third and At(0) the first.
    return elems_[pos < elems_.size() ? pos : elems_.size() - 1];
  }
  std::size_t Count() const { return elems_.size(); }

 private:
  std::vector<const T*> elems_;
};

// Keys starting with "#" are header fields and counts, never a table or a
// column.
bool HasReservedPrefix(const std::string& key) { return !key.empty() && key[0] == '#'; }

// The child of this exact key, or null (absent or empty); never creates.
CParaSet* Child(CParaSet& node, const char* key) {
  std::map<std::string, CParaSet*>& children = node.GetMapValue();
  // find, unlike the node's operator[], never inserts a key.
  auto it = children.find(key);
  return it == children.end() ? nullptr : it->second;
}

// A schema item's description goes to its column node (created for it).
void SetColumnDesc(const AsnSchemaItem& item, CParaSet& table) {
  // No description means no column node is created here.
  if (item.desc == nullptr) return;
  std::string desc = item.desc->str();
  table[item.name.c_str()].SetDesc(desc);
}

// Stores the field of `cell` that type `code` selects into `target`,
// looked up only when that field is present.
template <class Lookup>
void StoreCell(const AsnValue& cell, AsnIntType code, Lookup target) {
  // `target` is called only when the selected field is present, so an absent value never creates a
  // node through operator[].
  switch (code) {
    case CParaSet::CODE_STRING:
      if (cell.sVal != nullptr) target() = cell.sVal->c_str();
      break;
    case CParaSet::CODE_DOUBLE:
      if (cell.dVal != nullptr) target() = cell.dVal->Value();
      break;
    default:  // integers, and every other code
      if (cell.iVal != nullptr) target() = static_cast<int>(cell.iVal->Value());
      break;
  }
}

// Fills `cell` from `source` by type code; other codes leave it empty.
void FillCell(AsnValue& cell, AsnIntType code, CParaSet& source) {
  switch (code) {
    case CParaSet::CODE_INT:
      cell.iVal = new AsnInt(source.asInt());
      break;
    case CParaSet::CODE_STRING: {
      const char* text = source.asString();
      // A null string leaves the cell with no value set.
      if (text != nullptr) cell.sVal = new AsnOcts(text);
      break;
    }
    case CParaSet::CODE_DOUBLE:
      cell.dVal = new AsnReal(source.asDouble());
      break;
    default:
      break;
  }
}

template <class SeqOf>
int TablesToPara(SeqOf* database, CParaSet& root, bool singleAtRoot) {
  // ##TableCount is always written, 0 for an absent list.
  if (database == nullptr) {
    root["##TableCount"] = 0;
    return 0;
  }
  const int n = static_cast<int>(database->Count());
  root["##TableCount"] = n;
  if (n == 0) return 0;
  Positional<AsnTable> tables(*database);
  if (n == 1) {
    const AsnTable* table = tables.At(0);
    if (table == nullptr) return kErrFailed;
    // A single table goes under its name only when singleAtRoot is false and the name is
    // non-empty; otherwise its columns land directly in `root`.
    const bool named = !singleAtRoot && table->name != nullptr && table->name->Len() > 0;
    AsnTable2ParaTable(table, named ? root[table->name->c_str()] : root);
    return 0;
  }
  for (int i = 0; i < n; ++i) {
    const AsnTable* table = tables.At(static_cast<std::size_t>(i));
    if (table == nullptr) return kErrFailed;
    // Unnamed tables are keyed by position: an unnamed second table becomes "tab1".
    const std::string key = table->name != nullptr && table->name->Len() > 0
                                ? std::string(table->name->c_str())
                                : "tab" + std::to_string(i);
    AsnTable2ParaTable(table, root[key]);
  }
  return 0;
}

// One message table per ordinary child of `root`, named by its key.
template <class SeqOf>
void NamedTablesFromPara(CParaSet& root, SeqOf& database) {
  // Tables come out in map key order, skipping "#" keys and null entries.
  for (auto& entry : root.GetMapValue()) {
    if (HasReservedPrefix(entry.first) || entry.second == nullptr) continue;
    AsnTable* table = database.Append();
    table->name = new AsnOcts(entry.first);
    ParaTable2AsnTable(*entry.second, table);
  }
}

// `database` present and empty, created when absent.
template <class SeqOf>
SeqOf& FreshList(SeqOf*& database) {
  // An existing list is cleared and reused, not replaced.
  if (database == nullptr) {
    database = new SeqOf;
  } else {
    database->Clear();
  }
  return *database;
}

}  // namespace

int AsnTable2ParaTable(const AsnTable* table, CParaSet& node) {
  // -1 when there is no table or no schema, -2 when there are no columns or no rows.
  if (table == nullptr || table->schema == nullptr) return -1;
  Positional<AsnSchemaItem> schema(*table->schema);
  Positional<AsnDataRow> rows(table->rows);
  const std::size_t c = schema.Count();
  const std::size_t r = rows.Count();
  if (c == 0 || r == 0) return -2;
  node["##RowCount"] = static_cast<int>(r);

  // One row stores each column as a scalar, node[name]; several rows store it as an array,
  // node[name][k].
  if (r == 1) {
    const AsnDataRow* row = rows.At(0);
    if (row == nullptr) return kErrFailed;
    Positional<AsnValue> cells(*row);
    for (std::size_t i = 0; i < c; ++i) {
      const AsnSchemaItem* item = schema.At(i);
      if (item == nullptr) return kErrFailed;
      const char* name = item->name.c_str();
      SetColumnDesc(*item, node);
      const AsnValue* cell = cells.At(i);
      if (cell == nullptr) return kErrFailed;
      StoreCell(*cell, item->type.Value(), [&]() -> CParaSet& { return node[name]; });
    }
    return 0;
  }

  // Each row's cells are gathered once, so indexing the cells column by column stays linear.
  std::vector<Positional<AsnValue>> cellsOfRow;
  cellsOfRow.reserve(r);
  for (std::size_t k = 0; k < r; ++k) cellsOfRow.emplace_back(*rows.At(k));
  for (std::size_t i = 0; i < c; ++i) {
    const AsnSchemaItem* item = schema.At(i);
    if (item == nullptr) return kErrFailed;
    const char* name = item->name.c_str();
    SetColumnDesc(*item, node);
    // Looked up once, so a column whose cells are all absent gets no node.
    CParaSet* column = nullptr;  // looked up on the first stored cell
    for (std::size_t k = 0; k < r; ++k) {
      const AsnValue* cell = cellsOfRow[k].At(i);
      if (cell == nullptr) return kErrFailed;
      StoreCell(*cell, item->type.Value(), [&]() -> CParaSet& {
        if (column == nullptr) column = &node[name];
        return (*column)[static_cast<int>(k)];
      });
    }
  }
  return 0;
}

int ParaTable2AsnTable(CParaSet& node, AsnTable* table) {
  // -3 for no table, -1 without ##RowCount, -2 for zero rows.
  if (table == nullptr) return -3;
  CParaSet* rowCount = Child(node, "##RowCount");
  if (rowCount == nullptr) return -1;
  const int n = rowCount->asInt();
  if (n == 0) return -2;

  // Schema items are appended in map key order, skipping reserved keys; an array column takes the
  // type of its element 0 and makes every row an indexed lookup.
  if (table->schema == nullptr) table->schema = new AsnSchemaDef;
  bool holdsArray = false;
  for (auto& entry : node.GetMapValue()) {
    if (HasReservedPrefix(entry.first) || entry.second == nullptr) continue;
    AsnSchemaItem* item = table->schema->Append();
    item->name = entry.first;
    int code = entry.second->getType();
    if (code == CParaSet::CODE_ARRAY) {
      code = (*entry.second)[0].getType();
      holdsArray = true;
    }
    item->type = code;
  }

  Positional<AsnSchemaItem> schema(*table->schema);
  const std::size_t c = schema.Count();
  // Only a single row with no array column is filled from scalar children.
  if (n == 1 && !holdsArray) {
    AsnDataRow* row = table->rows.Append();
    for (std::size_t i = 0; i < c; ++i) {
      const AsnSchemaItem* item = schema.At(i);
      FillCell(*row->Append(), item->type.Value(), node[item->name.c_str()]);
    }
    return 0;
  }
  for (int k = 0; k < n; ++k) {
    AsnDataRow* row = table->rows.Append();
    for (std::size_t i = 0; i < c; ++i) {
      const AsnSchemaItem* item = schema.At(i);
      if (item == nullptr) return kErrFailed;
      // node[...] inserts a child when the name or index is absent.
      FillCell(*row->Append(), item->type.Value(), node[item->name.c_str()][k]);
    }
  }
  return 0;
}

int CParaSet::CommonReqAsn2Para(AsnCommonRequest& req) {
  (*this)["##UserID"] = static_cast<int>(req.iUserID.Value());
  // ##ResID is written only when the request carries a resource.
  if (req.oRes != nullptr) (*this)["##ResID"] = req.oRes;
  // A single named table goes under its name, not at the root.
  return TablesToPara(req.database, *this, false);
}

int CParaSet::CommonRspAsn2Para(AsnCommonResponse& rsp) {
  (*this)["##retCode"] = static_cast<int>(rsp.retCode.Value());
  if (rsp.retCodeEx != nullptr) (*this)["##retCodeEx"] = static_cast<int>(rsp.retCodeEx->Value());
  if (rsp.ver != nullptr) (*this)["##ver"] = rsp.ver->c_str();
  // A single response table always lands at the root.
  return TablesToPara(rsp.database, *this, true);
}

int CParaSet::Para2CommonReqAsn(AsnCommonRequest& req) {
  req.iUserID = (*this)["##UserID"].asInt();
  if (CParaSet* res = Child(*this, "##ResID")) {
    // The resource is reset to a default and then copied from the child only when it holds a
    // resource id.
    if (req.oRes == nullptr) {
      req.oRes = new AsnDistinguishedResource;
    } else {
      *req.oRes = AsnDistinguishedResource();
    }
    if (res->asResID() != nullptr) *req.oRes = *res->asResID();
  }
  CParaSet* tableCount = Child(*this, "##TableCount");
  // Without ##TableCount the request's table list is left as it was.
  if (tableCount == nullptr) return 0;
  const int n = tableCount->asInt();
  if (n <= 0) {
    if (req.database != nullptr) req.database->Clear();
    return 0;
  }
  AsnCommonRequestSeqOf& database = FreshList(req.database);
  if (n == 1) {
    // One table: the root's own ordinary children are its columns; otherwise each ordinary child
    // is a table.
    ParaTable2AsnTable(*this, database.Append());
  } else {
    NamedTablesFromPara(*this, database);
  }
  return 0;
}

int CParaSet::Para2CommonRspAsn(AsnCommonResponse& rsp) {
  if (CParaSet* code = Child(*this, "##retCode")) rsp.retCode = code->asInt();
  if (CParaSet* codeEx = Child(*this, "##retCodeEx")) {
    // The new value is made before the old one is deleted, so a failing allocation leaves the
    // response unchanged.
    std::unique_ptr<AsnInt> value(new AsnInt(codeEx->asInt()));
    delete rsp.retCodeEx;
    rsp.retCodeEx = value.release();
  }
  if (CParaSet* ver = Child(*this, "##ver")) {
    std::unique_ptr<AsnOcts> value(new AsnOcts(ver->asString()));
    delete rsp.ver;
    rsp.ver = value.release();
  }
  CParaSet* tableCount = Child(*this, "##TableCount");
  if (tableCount == nullptr) return 0;
  const int n = tableCount->asInt();
  if (n < 1) return 0;
  AsnCommonResponseSeqOf& database = FreshList(rsp.database);
  CParaSet* rowCount = Child(*this, "##RowCount");
  const int rc = rowCount != nullptr ? rowCount->asInt() : -1;
  // A single table is taken from the root only when the root holds ##RowCount; otherwise each
  // ordinary child is a named table.
  if (n == 1 && rc != -1) {
    ParaTable2AsnTable(*this, database.Append());
  } else {
    NamedTablesFromPara(*this, database);
  }
  return 0;
}

}  // namespace Tessel
