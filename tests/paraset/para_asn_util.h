// Builders of common messages and tree comparisons for the conversion tests.
#ifndef TESSEL_TESTS_PARASET_PARA_ASN_UTIL_H_
#define TESSEL_TESTS_PARASET_PARA_ASN_UTIL_H_

#include <tessel/para_asn.h>

#include <string>
#include <utility>
#include <vector>

#include <tessel/platform/asn1/asn1.h>
#include "support/asn_pdu.h"

namespace para_asn_test {

using tessel_test::DecodePdu;
using tessel_test::EncodePdu;
using tessel_test::Hex;

// One cell: which AsnValue fields to set.
struct Cell {
  bool hasInt = false, hasStr = false, hasReal = false;
  long long i = 0;
  std::string s;
  double d = 0.0;

  static Cell Int(long long v) {
    Cell c;
    c.hasInt = true;
    c.i = v;
    return c;
  }
  static Cell Str(const std::string& v) {
    Cell c;
    c.hasStr = true;
    c.s = v;
    return c;
  }
  static Cell Real(double v) {
    Cell c;
    c.hasReal = true;
    c.d = v;
    return c;
  }
  static Cell Empty() { return Cell(); }
};

struct Column {
  std::string name;
  int type;
  const char* desc = nullptr;
};

// Appends a table to `list`: `name` null for none; `schema` false for a
// table without schema.
template <class SeqOf>
Tessel::AsnTable* AddTable(SeqOf& list, const char* name, const std::vector<Column>& columns,
                           const std::vector<std::vector<Cell>>& rows, bool schema = true);

// Empty when the trees are equal (kind, value, description, children in
// order); else the path and the difference.  Doubles compare bit for bit.
std::string Diff(Tessel::CParaSet& a, Tessel::CParaSet& b, const std::string& path = "");

// ---- template definitions ----
void FillCell(Tessel::AsnValue& v, const Cell& c);

template <class SeqOf>
Tessel::AsnTable* AddTable(SeqOf& list, const char* name, const std::vector<Column>& columns,
                           const std::vector<std::vector<Cell>>& rows, bool schema) {
  Tessel::AsnTable* t = list.Append();
  if (name != nullptr) t->name = new AsnOcts(name);
  if (schema) {
    t->schema = new Tessel::AsnSchemaDef;
    for (const Column& col : columns) {
      Tessel::AsnSchemaItem* item = t->schema->Append();
      item->name = col.name;
      item->type = col.type;
      if (col.desc != nullptr) item->desc = new AsnOcts(col.desc);
    }
  }
  for (const auto& row : rows) {
    Tessel::AsnDataRow* r = t->rows.Append();
    for (const Cell& c : row) FillCell(*r->Append(), c);
  }
  return t;
}

}  // namespace para_asn_test

#endif  // TESSEL_TESTS_PARASET_PARA_ASN_UTIL_H_
