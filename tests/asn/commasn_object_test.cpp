// Construction, copy, assignment, Clone, Clear and type names of the
// message classes.
#include <tessel/asn_notify.h>
#include <tessel/commasn.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/asn_pdu.h"

namespace {

using namespace Tessel;
using tessel_test::EncodePdu;
using tessel_test::Hex;

// Builds a table with a name, a one-column schema whose item has a description, and three rows of
// two cells each: the integer i and the string "n" followed by i. Copy and assignment tests then
// have nested optional fields and list elements to duplicate.
AsnTable FilledTable() {
  AsnTable t;
  t.name = new AsnOcts("users");
  t.schema = new AsnSchemaDef;
  AsnSchemaItem* c = t.schema->Append();
  c->name = "id";
  c->type = 2;
  c->desc = new AsnOcts("key");
  for (int i = 0; i < 3; ++i) {
    AsnDataRow* row = t.rows.Append();
    row->Append()->iVal = new AsnInt(i);
    row->Append()->sVal = new AsnOcts("n" + std::to_string(i));
  }
  return t;
}

// Puts FilledTable inside a response whose optional retCodeEx, ver and database are all set, so
// the deep-copy tests have pointers at several levels to compare.
AsnCommonResponse FilledResponse() {
  AsnCommonResponse r;
  r.retCode = 3;
  r.retCodeEx = new AsnInt(4);
  r.ver = new AsnOcts("v1");
  r.database = new AsnCommonResponseSeqOf;
  r.database->Append(FilledTable());
  return r;
}

// Each class must report its own name from typeName. A Clone made through the AsnType base pointer
// must report the same name, which catches a Clone that builds an object of the wrong class.
TEST(TypeNames, OfEveryClass) {
  std::vector<std::pair<std::unique_ptr<AsnType>, std::string>> all;
  all.emplace_back(new AsnValue, "AsnValue");
  all.emplace_back(new AsnSchemaItem, "AsnSchemaItem");
  all.emplace_back(new AsnTable, "AsnTable");
  all.emplace_back(new AsnCommonRequest, "AsnCommonRequest");
  all.emplace_back(new AsnCommonResponse, "AsnCommonResponse");
  all.emplace_back(new AsnDataRow, "AsnDataRow");
  all.emplace_back(new AsnTableSeqOf, "AsnTableSeqOf");
  all.emplace_back(new AsnSchemaDef, "AsnSchemaDef");
  all.emplace_back(new AsnCommonRequestSeqOf, "AsnCommonRequestSeqOf");
  all.emplace_back(new AsnCommonResponseSeqOf, "AsnCommonResponseSeqOf");
  all.emplace_back(new QAsnDeploymentNotify, "QAsnDeploymentNotify");
  for (auto& [v, name] : all) {
    EXPECT_EQ(v->typeName(), name);
    std::unique_ptr<AsnType> clone(v->Clone());
    EXPECT_EQ(clone->typeName(), name) << "Clone keeps the class";
  }
}

// A default-constructed message holds nullptr in each optional pointer checked here, zero in the
// integer field and an empty required string. Its rows list starts empty.
TEST(Construction, OptionalFieldsStartAbsent) {
  AsnValue v;
  EXPECT_EQ(v.bVal, nullptr);
  EXPECT_EQ(v.iVal, nullptr);
  EXPECT_EQ(v.dVal, nullptr);
  EXPECT_EQ(v.sVal, nullptr);
  AsnSchemaItem s;
  EXPECT_EQ(s.desc, nullptr);
  EXPECT_EQ(s.type, 0);
  EXPECT_EQ(s.name.Len(), 0u);
  AsnTable t;
  EXPECT_EQ(t.name, nullptr);
  EXPECT_EQ(t.schema, nullptr);
  EXPECT_TRUE(t.rows.IsEmpty());
  AsnCommonRequest q;
  EXPECT_EQ(q.oRes, nullptr);
  EXPECT_EQ(q.database, nullptr);
  AsnCommonResponse r;
  EXPECT_EQ(r.retCodeEx, nullptr);
  EXPECT_EQ(r.ver, nullptr);
  EXPECT_EQ(r.database, nullptr);
  QAsnDeploymentNotify n;
  EXPECT_EQ(n.targetip, nullptr);
}

// Equal encodings show that the copy has the same content. Unequal pointers at retCodeEx, at
// database and at the first table's name show that the copy owns new objects and does not share
// the original's.
TEST(Copy, IsDeep) {
  AsnCommonResponse a = FilledResponse();
  const std::string before = Hex(EncodePdu(a));
  AsnCommonResponse b(a);
  EXPECT_EQ(Hex(EncodePdu(b)), before);
  EXPECT_NE(b.retCodeEx, a.retCodeEx);
  EXPECT_NE(b.database, a.database);
  EXPECT_NE(b.database->First()->name, a.database->First()->name);
  // Changing the copy leaves the original alone.
  *b.ver = "v2";
  b.database->First()->rows.First()->First()->iVal->Set(99);
  delete b.database->First()->schema;
  b.database->First()->schema = nullptr;
  EXPECT_EQ(Hex(EncodePdu(a)), before);

  // Clone is encoded with BEncPdu directly, which the test expects to return 1, and must give the
  // bytes of the original.
  std::unique_ptr<AsnType> clone(a.Clone());
  AsnBuf buf;
  AsnLen len = 0;
  ASSERT_EQ(clone->BEncPdu(buf, len), 1);
  EXPECT_EQ(Hex(buf.str()), before);
}

// Assigning an object to itself through a reference must not free and rebuild its fields.
// retCodeEx keeps the same address and the encoding is unchanged.
TEST(Assignment, SelfAssignmentChangesNothing) {
  AsnCommonResponse r = FilledResponse();
  const std::string before = Hex(EncodePdu(r));
  AsnInt* ex = r.retCodeEx;
  AsnCommonResponse& same = r;
  r = same;
  EXPECT_EQ(r.retCodeEx, ex);
  EXPECT_EQ(Hex(EncodePdu(r)), before);

  // Repeats the check on a class that has a list member (rows) besides its optional pointers.
  AsnTable t = FilledTable();
  const std::string table = Hex(EncodePdu(t));
  AsnTable& sameTable = t;
  t = sameTable;
  EXPECT_EQ(Hex(EncodePdu(t)), table);
}

// Assignment follows the source field by field. An absent optional in the source deletes the
// target's value and leaves nullptr instead of the old "gone" string.
TEST(Assignment, AbsentSourceFieldRemovesTargetField) {
  AsnSchemaItem from;
  from.name = "a";
  from.type = 1;
  AsnSchemaItem to;
  to.desc = new AsnOcts("gone");
  to = from;
  EXPECT_EQ(to.desc, nullptr);
  EXPECT_EQ(to.name.str(), "a");
  EXPECT_EQ(to.type, 1);

  // The same rule holds when the source is a default-constructed temporary.
  QAsnDeploymentNotify n;
  n.targetip = new AsnOcts("1.2.3.4");
  n = QAsnDeploymentNotify();
  EXPECT_EQ(n.targetip, nullptr);
}

// Present optional fields are copied into new objects: to.dVal is a different pointer from
// from.dVal but holds 2.5. A field set only in the target, here iVal, ends up absent.
TEST(Assignment, PresentSourceFieldIsCopied) {
  AsnValue from;
  from.dVal = new AsnReal(2.5);
  from.bVal = new AsnBool(true);
  AsnValue to;
  to.iVal = new AsnInt(1);
  to = from;
  EXPECT_EQ(to.iVal, nullptr);
  ASSERT_NE(to.dVal, nullptr);
  EXPECT_NE(to.dVal, from.dVal);
  EXPECT_EQ(*to.dVal, 2.5);
  ASSERT_NE(to.bVal, nullptr);
  EXPECT_TRUE(*to.bVal);
}

// The target's four empty rows are discarded, not merged. The count drops to the source's three
// and both tables encode the same.
TEST(Assignment, TableRowsAreReplaced) {
  AsnTable to;
  to.rows.Append();
  to.rows.Append();
  to.rows.Append();
  to.rows.Append();
  AsnTable from = FilledTable();
  to = from;
  EXPECT_EQ(to.rows.Count(), 3u);
  EXPECT_EQ(Hex(EncodePdu(to)), Hex(EncodePdu(from)));
}

// Clear deletes and nulls the optional pointers but leaves required members and lists alone: rows
// keeps its three entries and retCode keeps 3.
TEST(Clear, DeletesOptionalFieldsOnly) {
  AsnTable t = FilledTable();
  t.Clear();
  EXPECT_EQ(t.name, nullptr);
  EXPECT_EQ(t.schema, nullptr);
  EXPECT_EQ(t.rows.Count(), 3u);

  AsnCommonResponse r = FilledResponse();
  r.Clear();
  EXPECT_EQ(r.retCode, 3);
  EXPECT_EQ(r.retCodeEx, nullptr);
  EXPECT_EQ(r.ver, nullptr);
  EXPECT_EQ(r.database, nullptr);
  // With only retCode left, the response encodes as a SEQUENCE (30) of length 3 holding one
  // INTEGER (02) of length 1 with value 3.
  EXPECT_EQ(Hex(EncodePdu(r)), "30 03 02 01 03");

  AsnValue v;
  v.sVal = new AsnOcts("x");
  // A second Clear must be harmless, since the first one already left sVal null.
  v.Clear();
  v.Clear();
  EXPECT_EQ(v.sVal, nullptr);
}

// A copied list holds element objects of its own, so clearing the source list leaves the copy's
// nested string readable.
TEST(Lists, CopyAndClearOwnTheirElements) {
  AsnTableSeqOf rows;
  rows.Append()->Append()->sVal = new AsnOcts("cell");
  AsnTableSeqOf copy(rows);
  ASSERT_EQ(copy.Count(), 1u);
  EXPECT_NE(copy.First(), rows.First());
  EXPECT_EQ(copy.First()->First()->sVal->str(), "cell");
  rows.Clear();
  EXPECT_TRUE(rows.IsEmpty());
  EXPECT_EQ(copy.First()->First()->sVal->str(), "cell");
}

}  // namespace
