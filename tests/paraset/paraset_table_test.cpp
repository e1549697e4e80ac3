// Tables of rows, the text dump and the creating lookup with positions.
#include <tessel/paraset.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tessel/platform/debug/debug_mgr.h>
#include <tessel/platform/log/log_process.h>
#include "thrown_by.h"

namespace {

using Tessel::CParaSet;


// The row has exactly two entries, id and name.
CParaSet Row(int id, const char* name) {
  CParaSet row("row");
  row["id"] = id;
  row["name"] = name;
  return row;
}

// A table of `rows` rows with columns id and name.
CParaSet Table(int rows) {
  // Row r gets id r+1 and name "n" followed by r+1, so Table(2) holds ids 1 and 2 and names n1 and
  // n2.
  CParaSet table("tbl");
  for (int r = 0; r < rows; ++r) {
    CParaSet row = Row(r + 1, ("n" + std::to_string(r + 1)).c_str());
    table.AddRow(r, row);
  }
  return table;
}

// ---- rows --------------------------------------------------------------------

TEST(ParaSetRows, AddAndGet) {
  CParaSet table = Table(2);
  ASSERT_EQ(2, table["id"].count());
  ASSERT_EQ(2, table["name"].count());
  EXPECT_EQ(CParaSet::TYPE_ARRAY, table["id"].type());
  // AddRow keeps "##RowCount", and two calls give 2.
  EXPECT_EQ(2, table["##RowCount"].asInt());
  EXPECT_EQ(2, table.GetRowCount());
  // The map holds the two columns plus "##RowCount".
  EXPECT_EQ(3u, table.GetMapValue().size());

  CParaSet row;
  // GetRow(1) fills row with the second element of each column.
  table.GetRow(1, row);
  EXPECT_EQ(2, row["id"].asInt());
  EXPECT_STREQ("n2", row["name"].asString());
  EXPECT_EQ(2u, row.GetMapValue().size());  // "##RowCount" is not a column
  // The copied element carries the name of the row's child.
  EXPECT_EQ("id", table["id"][0].name());
}

TEST(ParaSetRows, AddAtAPositionPastTheEnd) {
  CParaSet table;
  CParaSet row = Row(6, "six");
  // Adding at position 5 of an empty table leaves slots 0 to 4 of each column empty.
  table.AddRow(5, row);
  ASSERT_EQ(6, table["id"].count());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(nullptr, table["id"].GetVctValue()[i]);
  EXPECT_EQ(6, table["id"][5].asInt());
  // The row count counts AddRow calls, not array length.
  EXPECT_EQ(1, table.GetRowCount());

  table.AddRow(5, row);  // same position again: overwritten, counted again
  EXPECT_EQ(6, table["id"].count());
  EXPECT_EQ(2, table.GetRowCount());
}

TEST(ParaSetRows, ReservedNames) {
  CParaSet table;
  CParaSet row = Row(1, "a");
  // The reserved names are treated differently. "##retCode" and "##TableCount" are not copied, and
  // the row's "##RowCount" does not override the table's count (1, not 9). "##UserID" becomes an
  // ordinary column.
  row["##retCode"] = 0;
  row["##TableCount"] = 1;
  row["##RowCount"] = 9;
  row["##UserID"] = 7;
  table.AddRow(0, row);
  EXPECT_EQ(nullptr, table.find("##retCode"));
  EXPECT_EQ(nullptr, table.find("##TableCount"));
  EXPECT_EQ(1, table.GetRowCount());
  ASSERT_NE(nullptr, table.find("##UserID"));
  EXPECT_EQ(7, table["##UserID"][0].asInt());
}

TEST(ParaSetRows, EmptyEntryOfARowKeepsTheColumnsAligned) {
  CParaSet table;
  CParaSet row = Row(1, "a");
  // The cleared entry still produces a one-element column, whose cell is empty.
  row.clear("name");
  table.AddRow(0, row);
  ASSERT_EQ(1, table["name"].count());
  EXPECT_TRUE(table["name"][0].isNull());
}

TEST(ParaSetRows, GetPastTheEndGrowsColumns) {
  CParaSet table = Table(1);
  CParaSet row;
  // Reading past the end grows every column to four elements. The row's cells come back empty and
  // named "root".
  table.GetRow(3, row);
  EXPECT_EQ(4, table["id"].count());
  EXPECT_EQ(4, table["name"].count());
  EXPECT_TRUE(row["id"].isNull());
  EXPECT_EQ("root", row["id"].name());
}

TEST(ParaSetRows, Delete) {
  CParaSet table = Table(2);
  // Deleting row 0 shifts the second row down to position 0.
  table.DelRow(0);
  ASSERT_EQ(1, table["id"].count());
  EXPECT_EQ(2, table["id"][0].asInt());
  EXPECT_STREQ("n2", table["name"][0].asString());
  EXPECT_EQ(1, table.GetRowCount());

  // ThrownBy yields the code thrown. A position past the rows gives invalid subscript, and a
  // negative one gives invalid data.
  EXPECT_EQ(Tessel::CPARASET_ERR_INVALID_SUBSCRIPT, ThrownBy([&] { table.DelRow(7); }));
  EXPECT_EQ(Tessel::CPARASET_ERR_INVALID_DATA, ThrownBy([&] { table.DelRow(-1); }));
}

TEST(ParaSetRows, DeleteReloadsTheCountFromTheTree) {
  CParaSet table = Table(3);
  // DelRow reads the count from the tree and decrements it, 10 to 9, although only three rows
  // exist.
  table["##RowCount"] = 10;  // e.g. a table converted from a message
  table.DelRow(1);
  EXPECT_EQ(9, table.GetRowCount());

  CParaSet copy(table);  // copies start with a cached count of 0
  copy.DelRow(0);
  // The copy reloads 9 from its tree and drops to 8.
  EXPECT_EQ(8, copy.GetRowCount());
}

TEST(ParaSetRows, DeleteCountsOnlyWhenTheLastColumnRemoved) {
  CParaSet table = Table(2);
  table["zz"] = 5;  // a scalar sorting after the columns: remove() says false
  table.DelRow(0);
  EXPECT_EQ(1, table["id"].count());
  // The count stays 2 because it is decremented only when removal from the last column in map
  // order succeeds, and "zz" sorts after id and name.
  EXPECT_EQ(2, table.GetRowCount());
}

TEST(ParaSetRows, CountsAndDescription) {
  CParaSet table;
  // Without "##RowCount" the count is -1.
  EXPECT_EQ(-1, table.GetRowCount());
  table["##RowCount"];
  EXPECT_EQ(-1, table.GetRowCount());  // present, not valued
  table.SetTableCount(3);
  EXPECT_EQ(3, table.GetTableCount());
  // SetTableCount does not create a "##TableCount" entry.
  EXPECT_EQ(nullptr, table.find("##TableCount"));
  std::string desc = "column of ids";
  table.SetDesc(desc);
  EXPECT_EQ("column of ids", table.GetDesc());
  // GetDesc returns a modifiable reference.
  table.GetDesc() = "changed";
  EXPECT_EQ("changed", table.GetDesc());
}

TEST(ParaSetRows, AddOnAnArrayThrows) {
  CParaSet arr;
  arr[0] = 1;
  CParaSet row = Row(1, "a");
  // AddRow on an array node throws invalid assignment.
  EXPECT_EQ(Tessel::CPARASET_ERR_INVALID_ASSIGNMENT, ThrownBy([&] { arr.AddRow(0, row); }));
}

// ---- dump --------------------------------------------------------------------

class ParaSetDump : public ::testing::Test {
 protected:
  // The pieces that reached the debug log, without their "[Frame][1]" mark.
  std::vector<std::string> Pieces() {
    // Every captured record must be at debug level and start with the mark, which is stripped from
    // the returned piece.
    std::vector<std::string> out;
    for (const LogRecord& r : cap_.records()) {
      EXPECT_EQ(LOG_LEVEL_DEBUG, r.level);
      const std::string mark = "[Frame][1]";
      EXPECT_EQ(0u, r.text.compare(0, mark.size(), mark)) << r.text;
      out.push_back(r.text.substr(mark.size()));
    }
    return out;
  }
  // Each dump line begins with '\n', so counting newlines counts lines.
  static int Lines(const std::string& piece) {
    return static_cast<int>(std::count(piece.begin(), piece.end(), '\n'));
  }

  LogCapture cap_;
};

TEST_F(ParaSetDump, StructWithDescription) {
  CParaSet r("r");
  r["a"] = 1;
  r["b"] = "x";
  std::string desc = "test";
  r.SetDesc(desc);
  // Passing nullptr uses the node's own name as prefix, and the description line comes before the
  // children.
  r.display(nullptr);
  std::vector<std::string> pieces = Pieces();
  ASSERT_EQ(1u, pieces.size());
  EXPECT_EQ("\nr.##desc:test\nr.a:1(integer).\nr.b:x(string).", pieces[0]);
}

TEST_F(ParaSetDump, EveryKind) {
  CParaSet p("p");
  p["d"] = 2.5;
  p["big"] = 1234567.0;
  p["n"];
  // The string's embedded NUL must appear in the dump with all three bytes.
  p["s"] = std::string("a\0b", 3);
  p["arr"][1] = 4;
  p["gone"] = 1;
  p.clear("gone");
  p["rid"].SetType(CParaSet::TYPE_RESID);  // no resource: a bare, uncounted line
  // A node whose type value is 6 is expected to produce no line at all.
  p["six"].SetType(static_cast<CParaSet::ValueType>(6));
  p.display("pre");
  std::vector<std::string> pieces = Pieces();
  ASSERT_EQ(1u, pieces.size());
  // Lines follow key order with "pre" as prefix. Empty array slot 0 and the cleared entry read
  // "not valued". The never-assigned n reads "invalid value". 1234567.0 prints as 1.23457e+06.
  const std::string expected = std::string("\npre.arr.0:not valued(NULL).\npre.arr.1:4(integer).") +
                               "\npre.big:1.23457e+06(double).\npre.d:2.5(double)." +
                               "\npre.gone:not valued(NULL).\npre.n:invalid value(NULL).\npre.rid" +
                               "\npre.s:" + std::string("a\0b", 3) + "(string).";
  EXPECT_EQ(expected, pieces[0]);
}

TEST_F(ParaSetDump, ResourcePrintFollowsTheName) {
  AsnDistinguishedResource res("NE=12,Board=3");
  CParaSet p("p");
  p["rid"] = &res;
  p["v"] = 1;
  p.display(nullptr);
  std::vector<std::string> pieces = Pieces();
  ASSERT_EQ(1u, pieces.size());
  std::ostringstream printed;
  res.Print(printed);
  // The resource's own print follows the name directly, with no colon.
  EXPECT_EQ("\np.rid" + printed.str() + "\np.v:1(integer).", pieces[0]);
  EXPECT_NE(std::string::npos, pieces[0].find("NE=12,Board=3"));
}

TEST_F(ParaSetDump, ThirtyElementsInTwoPieces) {
  CParaSet arr("arr");
  for (int i = 0; i < 30; ++i) arr[i] = i;
  // An empty prefix still yields "arr." lines, as the expected text shows.
  arr.display("");
  std::vector<std::string> pieces = Pieces();
  ASSERT_EQ(2u, pieces.size());
  EXPECT_EQ(20, Lines(pieces[0]));
  EXPECT_EQ(10, Lines(pieces[1]));
  // The 30 lines leave in a piece of 20 and a piece of 10.
  EXPECT_EQ(0u, pieces[0].find("\narr.0:0(integer).\narr.1:1(integer)."));
  EXPECT_EQ(0u, pieces[1].find("\narr.20:20(integer)."));
}

TEST_F(ParaSetDump, CounterSteppingOverTheMarkStillSplits) {
  // One line, then nodes of two lines each: the counter goes 1, 3, ... 19,
  // 21 and must still send a piece there.
  CParaSet p("p");
  p["a"] = 0;
  std::string desc = "d";
  for (int i = 0; i < 30; ++i) {
    CParaSet& child = p["b" + std::to_string(100 + i)];
    child = i;
    child.SetDesc(desc);
  }
  p.display(nullptr);
  std::vector<std::string> pieces = Pieces();
  // The dump has 1 + 30 * 2 = 61 lines, split 21, 20 and 20, followed by an empty closing piece.
  ASSERT_EQ(4u, pieces.size());
  EXPECT_EQ(21, Lines(pieces[0]));
  EXPECT_EQ(20, Lines(pieces[1]));
  EXPECT_EQ(20, Lines(pieces[2]));
  EXPECT_EQ("", pieces[3]);
}

TEST_F(ParaSetDump, ExactlyTwentyLinesLeavesAnEmptyClosingPiece) {
  CParaSet arr("arr");
  for (int i = 0; i < 20; ++i) arr[i] = i;
  arr.display(nullptr);
  std::vector<std::string> pieces = Pieces();
  ASSERT_EQ(2u, pieces.size());
  EXPECT_EQ(20, Lines(pieces[0]));
  EXPECT_EQ("", pieces[1]);
}

TEST_F(ParaSetDump, DebugManagerKeepsModuleAndLevel) {
  // Module and level appear in the mark. After Destroy, a fresh instance with a null module and
  // level 0 gives "[][0]".
  QuorvDebugMgr::Instance()->Trace("Other", 4, "text", nullptr, true, false);
  QuorvDebugMgr::Destroy();
  QuorvDebugMgr::Instance()->Trace(nullptr, 0, "", nullptr, false, false);
  std::vector<LogRecord> r = cap_.records();
  ASSERT_EQ(2u, r.size());
  EXPECT_EQ("[Other][4]text", r[0].text);
  EXPECT_EQ("[][0]", r[1].text);
}

// ---- creating lookup with positions ------------------------------------------

TEST(ParaSetGetParaSet, PathsWithPositions) {
  CParaSet root;
  // "ports[2]" creates an array of three elements, and the leaf keeps the name "speed".
  CParaSet& speed = Tessel::getParaSet(root, "ne.ports[2].speed");
  speed = 100;
  EXPECT_EQ(&speed, root.find("ne.ports[2].speed"));
  EXPECT_EQ(3, root["ne"]["ports"].count());
  EXPECT_EQ("speed", speed.name());

  CParaSet& deep = Tessel::getParaSet(root, "grid[2][1]");
  EXPECT_EQ(&deep, &root["grid"][2][1]);
  // "grid[2][1]" creates a two-element array at grid[2].
  EXPECT_EQ(2, root["grid"][2].count());

  CParaSet arr;
  // A path may begin with a position on the root itself, and "[0]x" without a dot reaches the same
  // node as "[0].x".
  EXPECT_EQ(&arr[1], &Tessel::getParaSet(arr, "[1]"));
  EXPECT_EQ(&arr[0]["x"], &Tessel::getParaSet(arr, "[0].x"));
  EXPECT_EQ(&arr[0]["x"], &Tessel::getParaSet(arr, "[0]x"));

  // An empty path returns the root itself.
  EXPECT_EQ(&root, &Tessel::getParaSet(root, ""));
  EXPECT_EQ(&root["plain"], &Tessel::getParaSet(root, "plain"));
  EXPECT_EQ(&root["a"]["b"], &Tessel::getParaSet(root, "a.b"));
}

TEST(ParaSetGetParaSet, Errors) {
  struct Case {
    const char* path;
    int error;
  } cases[] = {
      {"[1", Tessel::CPARASET_ERR_INVALID_DATA},
      {"a.[2", Tessel::CPARASET_ERR_INVALID_DATA},
      {"[1.x]", Tessel::CPARASET_ERR_INVALID_DATA},  // the ']' lies past the first '.'
      {"[-1]", Tessel::CPARASET_ERR_INVALID_DATA},
      {"arr.name", Tessel::CPARASET_ERR_INVALID_ASSIGNMENT},
  };
  // "[1" and "a.[2" are unclosed, and "[-1]" is negative. "arr.name" asks for a key on a node that
  // is an array.
  for (const Case& c : cases) {
    CParaSet root;
    // Each case gets a fresh root whose "arr" is an array.
    root["arr"][0] = 1;
    EXPECT_EQ(c.error, ThrownBy([&] { Tessel::getParaSet(root, c.path); })) << c.path;
  }
}

}  // namespace
