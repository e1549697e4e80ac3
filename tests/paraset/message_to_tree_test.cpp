// Common messages into parameter sets: CommonReqAsn2Para, CommonRspAsn2Para
// and the table step they share.
#include <gtest/gtest.h>
#include <tessel/errors.h>
#include <tessel/para_asn.h>

#include "para_asn_util.h"
#include "paraset/para_asn_table.h"

namespace {

using namespace para_asn_test;
using Tessel::AsnCommonRequest;
using Tessel::AsnCommonRequestSeqOf;
using Tessel::AsnCommonResponse;
using Tessel::AsnCommonResponseSeqOf;
using Tessel::AsnTable;
using Tessel::CParaSet;

// Column type codes.
constexpr int kInt = CParaSet::CODE_INT;
constexpr int kString = CParaSet::CODE_STRING;
constexpr int kDouble = CParaSet::CODE_DOUBLE;
constexpr int kStruct = CParaSet::CODE_STRUCT;
constexpr int kNull = CParaSet::CODE_NULL;

const std::vector<Column> kIdName = {{"id", kInt}, {"name", kString}};

std::vector<std::vector<Cell>> IdNameRows(int n) {
  std::vector<std::vector<Cell>> rows;
  for (int k = 0; k < n; ++k) {
    rows.push_back({Cell::Int(100 + k), Cell::Str("n" + std::to_string(k))});
  }
  return rows;
}

TEST(CommonReqAsn2Para, HeaderOnlyRequestGivesUserAndZeroTables) {
  AsnCommonRequest req;
  req.iUserID = 7;
  CParaSet p;
  EXPECT_EQ(p.CommonReqAsn2Para(req), 0);
  EXPECT_EQ(p["##UserID"].type(), CParaSet::TYPE_INT);
  EXPECT_EQ(p["##UserID"].asInt(), 7);
  EXPECT_EQ(p["##TableCount"].asInt(), 0);
  EXPECT_EQ(p.find("##ResID"), nullptr);
  EXPECT_EQ(p.GetMapValue().size(), 2u);
}

TEST(CommonReqAsn2Para, ResourceIsCopiedIntoResId) {
  AsnCommonRequest req;
  req.oRes = new AsnDistinguishedResource("NE=12,Board=3");
  CParaSet p;
  ASSERT_EQ(p.CommonReqAsn2Para(req), 0);
  ASSERT_EQ(p["##ResID"].type(), CParaSet::TYPE_RESID);
  ASSERT_NE(p["##ResID"].asResID(), nullptr);
  EXPECT_NE(p["##ResID"].asResID(), req.oRes);
  EXPECT_EQ(p["##ResID"].asResID()->GetText(), "NE=12,Board=3");
}

// One unnamed table lands at the root: arrays for many rows, scalars for one.
TEST(CommonReqAsn2Para, SingleUnnamedTableAtRoot) {
  for (int rows : {1, 3}) {
    SCOPED_TRACE(rows);
    AsnCommonRequest req;
    req.database = new AsnCommonRequestSeqOf;
    AddTable(*req.database, nullptr, kIdName, IdNameRows(rows));
    CParaSet p;
    ASSERT_EQ(p.CommonReqAsn2Para(req), 0);
    EXPECT_EQ(p["##TableCount"].asInt(), 1);
    EXPECT_EQ(p["##RowCount"].asInt(), rows);
    if (rows == 1) {
      EXPECT_EQ(p["id"].type(), CParaSet::TYPE_INT);
      EXPECT_EQ(p["id"].asInt(), 100);
      EXPECT_EQ(p["name"].type(), CParaSet::TYPE_STRING);
      EXPECT_STREQ(p["name"].asString(), "n0");
    } else {
      ASSERT_EQ(p["id"].type(), CParaSet::TYPE_ARRAY);
      ASSERT_EQ(p["id"].count(), 3);
      ASSERT_EQ(p["name"].count(), 3);
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(p["id"][k].asInt(), 100 + k);
        EXPECT_EQ(std::string(p["name"][k].asString()), "n" + std::to_string(k));
      }
    }
  }
}

TEST(CommonReqAsn2Para, SingleNamedTableGoesUnderItsName) {
  AsnCommonRequest req;
  req.database = new AsnCommonRequestSeqOf;
  AddTable(*req.database, "ports", kIdName, IdNameRows(2));
  CParaSet p;
  ASSERT_EQ(p.CommonReqAsn2Para(req), 0);
  EXPECT_EQ(p.find("id"), nullptr);
  EXPECT_EQ(p["ports"]["##RowCount"].asInt(), 2);
  EXPECT_EQ(p["ports"]["id"][1].asInt(), 101);
}

// Several tables: named ones under their whole name, unnamed ones (and
// empty names) under "tab" + their position.  Same for request and response.
TEST(CommonAsn2Para, SeveralTablesNamedAndByPosition) {
  AsnCommonResponse rsp;
  rsp.database = new AsnCommonResponseSeqOf;
  AddTable(*rsp.database, "first.table", kIdName, IdNameRows(2));
  AddTable(*rsp.database, nullptr, kIdName, IdNameRows(1));
  AddTable(*rsp.database, "", kIdName, IdNameRows(1));
  CParaSet fromRsp;
  ASSERT_EQ(fromRsp.CommonRspAsn2Para(rsp), 0);
  EXPECT_EQ(fromRsp["##TableCount"].asInt(), 3);
  // The name is a path: "first.table" makes "first" holding "table".
  EXPECT_EQ(fromRsp["first"]["table"]["id"][1].asInt(), 101);
  EXPECT_EQ(fromRsp["tab1"]["id"].asInt(), 100);
  EXPECT_EQ(fromRsp["tab2"]["##RowCount"].asInt(), 1);
  EXPECT_EQ(fromRsp.find("tab0"), nullptr);

  AsnCommonRequest req;
  req.database = new AsnCommonRequestSeqOf;
  *req.database = AsnCommonRequestSeqOf();
  for (const AsnTable& t : *rsp.database) req.database->Append(t);
  CParaSet fromReq;
  ASSERT_EQ(fromReq.CommonReqAsn2Para(req), 0);
  fromRsp.remove("##retCode");
  fromReq.remove("##UserID");
  EXPECT_EQ(Diff(fromReq, fromRsp), "");
}

TEST(CommonRspAsn2Para, HeaderFields) {
  AsnCommonResponse rsp;
  rsp.retCode = -5;
  CParaSet bare;
  ASSERT_EQ(bare.CommonRspAsn2Para(rsp), 0);
  EXPECT_EQ(bare["##retCode"].asInt(), -5);
  EXPECT_EQ(bare.find("##retCodeEx"), nullptr);
  EXPECT_EQ(bare.find("##ver"), nullptr);
  EXPECT_EQ(bare["##TableCount"].asInt(), 0);

  rsp.retCodeEx = new AsnInt(0x0B000013);
  rsp.ver = new AsnOcts("2.1");
  CParaSet full;
  ASSERT_EQ(full.CommonRspAsn2Para(rsp), 0);
  EXPECT_EQ(full["##retCodeEx"].asInt(), 0x0B000013);
  EXPECT_EQ(full["##ver"].type(), CParaSet::TYPE_STRING);
  EXPECT_STREQ(full["##ver"].asString(), "2.1");
}

TEST(CommonRspAsn2Para, SingleNamedTableStillAtRoot) {
  AsnCommonResponse rsp;
  rsp.database = new AsnCommonResponseSeqOf;
  AddTable(*rsp.database, "ports", kIdName, IdNameRows(2));
  CParaSet p;
  ASSERT_EQ(p.CommonRspAsn2Para(rsp), 0);
  EXPECT_EQ(p.find("ports"), nullptr);
  EXPECT_EQ(p["id"][0].asInt(), 100);
  EXPECT_EQ(p["##RowCount"].asInt(), 2);
}

TEST(CommonRspAsn2Para, EmptyTableListCountsZero) {
  AsnCommonResponse rsp;
  rsp.database = new AsnCommonResponseSeqOf;
  CParaSet p;
  ASSERT_EQ(p.CommonRspAsn2Para(rsp), 0);
  EXPECT_EQ(p["##TableCount"].asInt(), 0);
  EXPECT_EQ(p.GetMapValue().size(), 2u);
}

// Existing children are overwritten through assignment; nothing is cleared.
TEST(CommonAsn2Para, FillsOnTopOfExistingTree) {
  AsnCommonRequest req;
  req.iUserID = 9;
  req.database = new AsnCommonRequestSeqOf;
  AddTable(*req.database, nullptr, kIdName, IdNameRows(1));
  CParaSet p;
  p["keep"] = "me";
  p["##UserID"] = 1;
  p["id"] = 55;
  ASSERT_EQ(p.CommonReqAsn2Para(req), 0);
  EXPECT_STREQ(p["keep"].asString(), "me");
  EXPECT_EQ(p["##UserID"].asInt(), 9);
  EXPECT_EQ(p["id"].asInt(), 100);
}

// ---- the table step -------------------------------------------------------

TEST(AsnTable2ParaTable, CodesForTablesThatCannotBeRead) {
  AsnCommonResponseSeqOf list;
  CParaSet node;
  EXPECT_EQ(Tessel::AsnTable2ParaTable(nullptr, node), -1);
  EXPECT_EQ(Tessel::AsnTable2ParaTable(AddTable(list, "t", kIdName, IdNameRows(1), false), node),
            -1);
  EXPECT_EQ(Tessel::AsnTable2ParaTable(AddTable(list, "t", kIdName, {}), node), -2);
  EXPECT_EQ(Tessel::AsnTable2ParaTable(AddTable(list, "t", {}, IdNameRows(2)), node), -2);
  EXPECT_TRUE(node.isNull());
}

// A table with a schema but no rows writes nothing, not even "##RowCount";
// the member still succeeds and counts the table.
TEST(CommonRspAsn2Para, TableWithoutRowsWritesNothing) {
  AsnCommonResponse rsp;
  rsp.database = new AsnCommonResponseSeqOf;
  AddTable(*rsp.database, nullptr, kIdName, {});
  CParaSet p;
  EXPECT_EQ(p.CommonRspAsn2Para(rsp), 0);
  EXPECT_EQ(p["##TableCount"].asInt(), 1);
  EXPECT_EQ(p.find("##RowCount"), nullptr);
  EXPECT_EQ(p.find("id"), nullptr);
}

// The type code chooses the field read; any other code reads iVal.  A cell
// without the chosen field leaves the target as it was.
TEST(AsnTable2ParaTable, TypeCodeSelectsField) {
  const Cell all = [] {
    Cell c = Cell::Int(42);
    c.hasStr = true;
    c.s = "text";
    c.hasReal = true;
    c.d = 2.5;
    return c;
  }();
  const std::vector<Column> columns = {
      {"i", kInt}, {"s", kString}, {"d", kDouble}, {"other", kStruct}, {"null", kNull}};
  AsnCommonResponseSeqOf list;
  CParaSet node;
  ASSERT_EQ(Tessel::AsnTable2ParaTable(
                AddTable(list, nullptr, columns, {{all, all, all, all, all}}), node),
            0);
  EXPECT_EQ(node["i"].type(), CParaSet::TYPE_INT);
  EXPECT_EQ(node["i"].asInt(), 42);
  EXPECT_EQ(node["s"].type(), CParaSet::TYPE_STRING);
  EXPECT_STREQ(node["s"].asString(), "text");
  EXPECT_EQ(node["d"].type(), CParaSet::TYPE_DOUBLE);
  EXPECT_EQ(node["d"].asDouble(), 2.5);
  EXPECT_EQ(node["other"].asInt(), 42);
  EXPECT_EQ(node["null"].asInt(), 42);

  // Cells that carry other fields than the chosen one change nothing.
  CParaSet kept;
  kept["i"] = 1;
  kept["s"] = "old";
  kept["d"] = 0.5;
  const std::vector<Cell> wrong = {Cell::Str("x"), Cell::Int(3), Cell::Int(4), Cell::Str("y"),
                                   Cell::Empty()};
  ASSERT_EQ(Tessel::AsnTable2ParaTable(AddTable(list, nullptr, columns, {wrong}), kept), 0);
  EXPECT_EQ(kept["i"].asInt(), 1);
  EXPECT_STREQ(kept["s"].asString(), "old");
  EXPECT_EQ(kept["d"].asDouble(), 0.5);
  EXPECT_EQ(kept.find("other"), nullptr);
  EXPECT_EQ(kept.find("null"), nullptr);
  EXPECT_EQ(kept["##RowCount"].asInt(), 1);
}

// Texts stop at their first zero octet (they are stored as C strings).
TEST(AsnTable2ParaTable, TextIsStoredAsCString) {
  AsnCommonResponseSeqOf list;
  CParaSet node;
  AsnTable* table =
      AddTable(list, nullptr, {{"s", kString}}, {{Cell::Str(std::string("ab\0cd", 5))}});
  ASSERT_EQ(Tessel::AsnTable2ParaTable(table, node), 0);
  EXPECT_EQ(node["s"].count(), 2);
}

TEST(AsnTable2ParaTable, DescriptionsGoToColumnNodes) {
  AsnCommonResponseSeqOf list;
  const std::vector<Column> columns = {{"id", kInt, "port number"},
                                       {"obj", kStruct, "nested object"}};
  for (int rows : {1, 2}) {
    SCOPED_TRACE(rows);
    CParaSet node;
    std::vector<std::vector<Cell>> cells(rows, {Cell::Int(1), Cell::Empty()});
    ASSERT_EQ(Tessel::AsnTable2ParaTable(AddTable(list, nullptr, columns, cells), node), 0);
    EXPECT_EQ(node["id"].GetDesc(), "port number");
    // No cell carries iVal: the column node exists only for its description.
    ASSERT_NE(node.find("obj"), nullptr);
    EXPECT_TRUE(node["obj"].isNull());
    EXPECT_EQ(node["obj"].GetDesc(), "nested object");
  }
}

// Positions past the end of a row take its last cell; a row without cells
// ends the table with ERR_FAILED, which the member does not pass on.
TEST(AsnTable2ParaTable, ShortRowsRepeatTheirLastCell) {
  AsnCommonResponseSeqOf list;
  const std::vector<Column> columns = {{"a", kInt}, {"b", kInt}, {"c", kInt}};
  CParaSet one;
  ASSERT_EQ(Tessel::AsnTable2ParaTable(
                AddTable(list, nullptr, columns, {{Cell::Int(1), Cell::Int(2)}}), one),
            0);
  EXPECT_EQ(one["a"].asInt(), 1);
  EXPECT_EQ(one["b"].asInt(), 2);
  EXPECT_EQ(one["c"].asInt(), 2);

  CParaSet many;
  ASSERT_EQ(Tessel::AsnTable2ParaTable(
                AddTable(list, nullptr, columns,
                         {{Cell::Int(1), Cell::Int(2), Cell::Int(3)}, {Cell::Int(4)}}),
                many),
            0);
  EXPECT_EQ(many["c"][0].asInt(), 3);
  EXPECT_EQ(many["b"][1].asInt(), 4);
  EXPECT_EQ(many["c"][1].asInt(), 4);

  CParaSet broken;
  AsnTable* t = AddTable(list, nullptr, columns, {{Cell::Int(1), Cell::Int(2), Cell::Int(3)}, {}});
  EXPECT_EQ(Tessel::AsnTable2ParaTable(t, broken), static_cast<int>(Tessel::ERR_FAILED));
  EXPECT_EQ(broken["##RowCount"].asInt(), 2);
  // Row 0 of column a was stored before row 1 was found empty.
  EXPECT_EQ(broken["a"][0].asInt(), 1);
  EXPECT_EQ(broken.find("b"), nullptr);

  AsnCommonResponse rsp;
  rsp.database = new AsnCommonResponseSeqOf;
  rsp.database->Append(*t);
  CParaSet p;
  EXPECT_EQ(p.CommonRspAsn2Para(rsp), 0);
  EXPECT_EQ(p["a"][0].asInt(), 1);
}

// Errors of the parameter set pass through the members.
TEST(CommonAsn2Para, ParameterSetErrorsPassThrough) {
  AsnCommonRequest req;
  req.database = new AsnCommonRequestSeqOf;
  // "a" becomes an array column; "a.b" then names a child of that array.
  AddTable(*req.database, nullptr, {{"a", kInt}, {"a.b", kInt}},
           {{Cell::Int(1), Cell::Int(2)}, {Cell::Int(3), Cell::Int(4)}});
  CParaSet p;
  try {
    p.CommonReqAsn2Para(req);
    ADD_FAILURE() << "no exception";
  } catch (Tessel::FRexception e) {
    EXPECT_EQ(e, Tessel::CPARASET_ERR_INVALID_ASSIGNMENT);
  }

  AsnCommonResponse rsp;
  rsp.ver = new AsnOcts("1.0");
  CParaSet q;
  q["##ver"] = 3;  // an integer node does not take a C string
  EXPECT_THROW(q.CommonRspAsn2Para(rsp), Tessel::FRexception);
}

}  // namespace
