// Parameter sets into common messages: Para2CommonReqAsn, Para2CommonRspAsn
// and the table step they share.
#include <gtest/gtest.h>
#include <tessel/para_asn.h>

#include "para_asn_util.h"
#include "paraset/para_asn_table.h"

namespace {

using namespace para_asn_test;
using Tessel::AsnCommonRequest;
using Tessel::AsnCommonRequestSeqOf;
using Tessel::AsnCommonResponse;
using Tessel::AsnCommonResponseSeqOf;
using Tessel::AsnSchemaItem;
using Tessel::AsnTable;
using Tessel::AsnValue;
using Tessel::CParaSet;

// "name:type" for each schema item, in order.
std::string SchemaText(const AsnTable& t) {
  std::string out;
  if (t.schema == nullptr) return "(none)";
  for (const AsnSchemaItem& item : *t.schema) {
    if (!out.empty()) out += ' ';
    out += item.name.str() + ":" + std::to_string(item.type.Value());
  }
  return out;
}

// Builds a table node of `rows` rows: ids 10, 11, ... and names r0, r1, ...
void FillTable(CParaSet& node, int rows) {
  for (int k = 0; k < rows; ++k) {
    CParaSet row;
    row["id"] = 10 + k;
    row["name"] = ("r" + std::to_string(k)).c_str();
    node.AddRow(k, row);
  }
}

TEST(Para2CommonReqAsn, HeaderFields) {
  CParaSet p;
  p["##UserID"] = 7;
  AsnDistinguishedResource res("NE=1,Shelf=2");
  p["##ResID"] = &res;
  AsnCommonRequest req;
  ASSERT_EQ(p.Para2CommonReqAsn(req), 0);
  EXPECT_EQ(req.iUserID.Value(), 7);
  ASSERT_NE(req.oRes, nullptr);
  EXPECT_EQ(req.oRes->GetText(), "NE=1,Shelf=2");
  EXPECT_EQ(req.database, nullptr);  // no "##TableCount": untouched

  // A present resource is replaced, not appended to.
  AsnDistinguishedResource other("NE=9");
  p["##ResID"] = &other;
  ASSERT_EQ(p.Para2CommonReqAsn(req), 0);
  EXPECT_EQ(req.oRes->GetText(), "NE=9");
}

TEST(Para2CommonReqAsn, MissingUserSendsMinusOneAndLeavesEmptyChild) {
  CParaSet p;
  AsnCommonRequest req;
  req.iUserID = 3;
  ASSERT_EQ(p.Para2CommonReqAsn(req), 0);
  EXPECT_EQ(req.iUserID.Value(), -1);
  ASSERT_NE(p.find("##UserID"), nullptr);
  EXPECT_TRUE(p["##UserID"].isNull());
  EXPECT_EQ(req.oRes, nullptr);
}

TEST(Para2CommonReqAsn, ResIdWithoutResourceGivesEmptyResource) {
  CParaSet p;
  p["##ResID"] = 5;  // present, but holds no resource
  AsnCommonRequest req;
  req.oRes = new AsnDistinguishedResource("NE=4");
  ASSERT_EQ(p.Para2CommonReqAsn(req), 0);
  ASSERT_NE(req.oRes, nullptr);
  EXPECT_EQ(req.oRes->RdnCount(), 0u);
}

// What a table count of zero or less does to a present or absent list: the
// request empties a present list, the response leaves it alone.
TEST(Para2CommonAsn, NoTablesToSend) {
  for (int count : {0, -2}) {
    SCOPED_TRACE(count);
    CParaSet p;
    p["##TableCount"] = count;

    AsnCommonRequest absentReq;
    ASSERT_EQ(p.Para2CommonReqAsn(absentReq), 0);
    EXPECT_EQ(absentReq.database, nullptr);
    AsnCommonRequest presentReq;
    presentReq.database = new AsnCommonRequestSeqOf;
    presentReq.database->Append();
    ASSERT_EQ(p.Para2CommonReqAsn(presentReq), 0);
    ASSERT_NE(presentReq.database, nullptr);
    EXPECT_EQ(presentReq.database->Count(), 0u);

    AsnCommonResponse presentRsp;
    presentRsp.database = new AsnCommonResponseSeqOf;
    presentRsp.database->Append();
    ASSERT_EQ(p.Para2CommonRspAsn(presentRsp), 0);
    EXPECT_EQ(presentRsp.database->Count(), 1u);
  }
}

TEST(Para2CommonRspAsn, HeaderFields) {
  CParaSet p;
  AsnCommonResponse rsp;
  rsp.retCode = 4;
  ASSERT_EQ(p.Para2CommonRspAsn(rsp), 0);
  EXPECT_EQ(rsp.retCode.Value(), 4);  // no "##retCode": untouched
  EXPECT_EQ(rsp.retCodeEx, nullptr);
  EXPECT_EQ(rsp.ver, nullptr);
  EXPECT_TRUE(p.GetMapValue().empty());

  p["##retCode"] = -1;
  p["##retCodeEx"] = 0x42000001;
  p["##ver"] = 2.5;  // a number is sent as its text
  rsp.retCodeEx = new AsnInt(1);
  ASSERT_EQ(p.Para2CommonRspAsn(rsp), 0);
  EXPECT_EQ(rsp.retCode.Value(), -1);
  ASSERT_NE(rsp.retCodeEx, nullptr);
  EXPECT_EQ(rsp.retCodeEx->Value(), 0x42000001);
  ASSERT_NE(rsp.ver, nullptr);
  EXPECT_EQ(rsp.ver->str(), "2.5");

  CParaSet structVer;
  structVer["##ver"]["x"] = 1;  // no text at all: an empty version
  ASSERT_EQ(structVer.Para2CommonRspAsn(rsp), 0);
  ASSERT_NE(rsp.ver, nullptr);
  EXPECT_EQ(rsp.ver->Len(), 0u);
}

// One table at the root: the root itself becomes one unnamed table, its
// reserved children left out.  Request and response alike.
TEST(Para2CommonAsn, OneTableAtRoot) {
  CParaSet p;
  p["##TableCount"] = 1;
  p["##UserID"] = 1;
  FillTable(p, 3);

  AsnCommonRequest req;
  ASSERT_EQ(p.Para2CommonReqAsn(req), 0);
  ASSERT_NE(req.database, nullptr);
  ASSERT_EQ(req.database->Count(), 1u);
  const AsnTable& t = *req.database->First();
  EXPECT_EQ(t.name, nullptr);
  EXPECT_EQ(SchemaText(t), "id:2 name:4");
  ASSERT_EQ(t.rows.Count(), 3u);
  int k = 0;
  for (const auto& row : t.rows) {
    ASSERT_EQ(row.Count(), 2u);
    ASSERT_NE(row.First()->iVal, nullptr);
    EXPECT_EQ(row.First()->iVal->Value(), 10 + k);
    ASSERT_NE(row.Last()->sVal, nullptr);
    EXPECT_EQ(row.Last()->sVal->str(), "r" + std::to_string(k));
    ++k;
  }

  AsnCommonResponse rsp;
  ASSERT_EQ(p.Para2CommonRspAsn(rsp), 0);
  ASSERT_NE(rsp.database, nullptr);
  ASSERT_EQ(rsp.database->Count(), 1u);
  EXPECT_EQ(EncodePdu(*rsp.database->First()), EncodePdu(*req.database->First()));
}

// A response whose root has no "##RowCount" sends its children as named
// tables even when the count is 1.
TEST(Para2CommonRspAsn, CountOneWithoutRowCountSendsNamedTables) {
  CParaSet p;
  p["##TableCount"] = 1;
  FillTable(p["ports"], 2);
  AsnCommonResponse rsp;
  ASSERT_EQ(p.Para2CommonRspAsn(rsp), 0);
  ASSERT_EQ(rsp.database->Count(), 1u);
  const AsnTable& t = *rsp.database->First();
  ASSERT_NE(t.name, nullptr);
  EXPECT_EQ(t.name->str(), "ports");
  EXPECT_EQ(t.rows.Count(), 2u);

  // The request instead turns the root itself into the table: "ports" is a
  // struct column (48) with empty cells.
  AsnCommonRequest req;
  p["##RowCount"] = 1;
  ASSERT_EQ(p.Para2CommonReqAsn(req), 0);
  EXPECT_EQ(SchemaText(*req.database->First()), "ports:48");
}

TEST(Para2CommonAsn, SeveralNamedTablesInKeyOrder) {
  CParaSet p;
  p["##TableCount"] = 2;
  FillTable(p["zeta"], 1);
  FillTable(p["alpha"], 2);
  p["#private"]["##RowCount"] = 1;  // any name starting with '#' is skipped
  AsnCommonRequest req;
  ASSERT_EQ(p.Para2CommonReqAsn(req), 0);
  ASSERT_EQ(req.database->Count(), 2u);
  EXPECT_EQ(req.database->First()->name->str(), "alpha");
  EXPECT_EQ(req.database->First()->rows.Count(), 2u);
  EXPECT_EQ(req.database->Last()->name->str(), "zeta");
  EXPECT_EQ(req.database->Last()->rows.Count(), 1u);

  // A second conversion replaces the tables.
  ASSERT_EQ(p.Para2CommonReqAsn(req), 0);
  EXPECT_EQ(req.database->Count(), 2u);
}

// Array and scalar columns mixed: scalars repeat in every row.
TEST(ParaTable2AsnTable, ScalarColumnRepeatsInEveryRow) {
  CParaSet p;
  p["##TableCount"] = 1;
  p["##RowCount"] = 2;
  p["a"][0] = 1;
  p["a"][1] = 2;
  p["b"] = "same";
  AsnCommonRequest req;
  ASSERT_EQ(p.Para2CommonReqAsn(req), 0);
  const AsnTable& t = *req.database->First();
  EXPECT_EQ(SchemaText(t), "a:2 b:4");
  ASSERT_EQ(t.rows.Count(), 2u);
  int k = 1;
  for (const auto& row : t.rows) {
    EXPECT_EQ(row.First()->iVal->Value(), k++);
    EXPECT_EQ(row.Last()->sVal->str(), "same");
  }
}

// One row of scalars gives one row; a one-row table holding an array column
// takes the per-position road (element 0 of each array column).
TEST(ParaTable2AsnTable, OneRow) {
  CParaSet scalars;
  scalars["##RowCount"] = 1;
  scalars["d"] = 0.5;
  scalars["i"] = -3;
  AsnCommonResponseSeqOf list;
  ASSERT_EQ(Tessel::ParaTable2AsnTable(scalars, list.Append()), 0);
  const AsnTable& t = *list.Last();
  EXPECT_EQ(SchemaText(t), "d:9 i:2");
  ASSERT_EQ(t.rows.Count(), 1u);
  EXPECT_EQ(t.rows.First()->First()->dVal->Value(), 0.5);
  EXPECT_EQ(t.rows.First()->Last()->iVal->Value(), -3);

  CParaSet arrays;
  arrays["##RowCount"] = 1;
  arrays["i"][0] = 8;
  arrays["s"] = "x";
  ASSERT_EQ(Tessel::ParaTable2AsnTable(arrays, list.Append()), 0);
  EXPECT_EQ(list.Last()->rows.Count(), 1u);
  EXPECT_EQ(list.Last()->rows.First()->First()->iVal->Value(), 8);
}

// Struct, resource, null and nested-array columns carry their code and
// empty cells (30 00); an empty array column is described by a new empty
// element 0.
TEST(ParaTable2AsnTable, OtherKindsTravelAsEmptyCells) {
  CParaSet p;
  p["##RowCount"] = 1;
  p["obj"]["x"] = 1;
  AsnDistinguishedResource res("NE=1");
  p["res"] = &res;
  p["nul"];
  p["nested"][0][0] = 1;
  AsnCommonResponseSeqOf list;
  ASSERT_EQ(Tessel::ParaTable2AsnTable(p, list.Append()), 0);
  const AsnTable& t = *list.First();
  EXPECT_EQ(SchemaText(t), "nested:257 nul:5 obj:48 res:48");
  ASSERT_EQ(t.rows.Count(), 1u);
  for (const AsnValue& cell : *t.rows.First()) {
    AsnValue copy(cell);
    EXPECT_EQ(Hex(EncodePdu(copy)), "30 00");
  }

  CParaSet emptyArray;
  emptyArray["##RowCount"] = 2;
  emptyArray["col"].SetType(CParaSet::TYPE_ARRAY);
  ASSERT_EQ(Tessel::ParaTable2AsnTable(emptyArray, list.Append()), 0);
  EXPECT_EQ(SchemaText(*list.Last()), "col:5");
  EXPECT_EQ(emptyArray["col"].count(), 2);  // element 0, then row 1 created
}

TEST(ParaTable2AsnTable, CodesLeaveTheTableUnchanged) {
  AsnCommonResponseSeqOf list;
  AsnTable* t = list.Append();
  CParaSet noCount;
  noCount["a"] = 1;
  EXPECT_EQ(Tessel::ParaTable2AsnTable(noCount, nullptr), -3);
  EXPECT_EQ(Tessel::ParaTable2AsnTable(noCount, t), -1);
  CParaSet zero;
  zero["##RowCount"] = 0;
  zero["a"] = 1;
  EXPECT_EQ(Tessel::ParaTable2AsnTable(zero, t), -2);
  EXPECT_EQ(t->schema, nullptr);
  EXPECT_EQ(t->rows.Count(), 0u);

  // The members do not pass these on: the appended table stays empty.
  CParaSet p;
  p["##TableCount"] = 2;
  p["t1"]["a"] = 1;  // no "##RowCount"
  FillTable(p["t2"], 1);
  AsnCommonRequest req;
  ASSERT_EQ(p.Para2CommonReqAsn(req), 0);
  ASSERT_EQ(req.database->Count(), 2u);
  EXPECT_EQ(req.database->First()->schema, nullptr);
  EXPECT_EQ(Hex(EncodePdu(*req.database->First())), "30 08 A0 04 04 02 74 31 30 00");
}

// Entries emptied by clear(name) are not sent, neither as column nor as table.
TEST(Para2CommonAsn, EmptiedEntriesAreSkipped) {
  CParaSet p;
  p["##TableCount"] = 2;
  FillTable(p["t1"], 1);
  FillTable(p["t2"], 1);
  p["t2"].clear("name");
  p.clear("t1");
  AsnCommonRequest req;
  ASSERT_EQ(p.Para2CommonReqAsn(req), 0);
  ASSERT_EQ(req.database->Count(), 1u);
  EXPECT_EQ(req.database->First()->name->str(), "t2");
  EXPECT_EQ(SchemaText(*req.database->First()), "id:2");
}

TEST(Para2CommonAsn, ParameterSetErrorsPassThrough) {
  // Row 1 of a struct column: position past the struct's one entry.
  CParaSet p;
  p["##TableCount"] = 1;
  p["##RowCount"] = 2;
  p["obj"]["x"] = 1;
  AsnCommonRequest req;
  try {
    p.Para2CommonReqAsn(req);
    ADD_FAILURE() << "no exception";
  } catch (Tessel::FRexception e) {
    EXPECT_EQ(e, Tessel::CPARASET_ERR_INVALID_SUBSCRIPT);
  }
}

}  // namespace
