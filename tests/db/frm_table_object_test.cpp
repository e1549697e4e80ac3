/*
 * Tests CFrmTableObject, an in-memory table of named columns and rows of TEValue cells read
 * through a cursor. Calling the object moves to the next row; past the last row it returns null
 * and resets both indexes to -1, so the next call starts over. operator[] selects a cell of the
 * current row by index, by name or by RWDBColumn. operator>> converts cells into the target and
 * leaves it untouched when no cell is selected.
 */
#include <tessel/db_reader.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Tessel::CFrmTableObject;

// Columns id, name, score and rows (1, "one", 1.5), (2, null, 2.5).
void Fill(CFrmTableObject& t) {
  ASSERT_EQ(t.AddCol("id"), 0);
  ASSERT_EQ(t.AddCol("name"), 0);
  ASSERT_EQ(t.AddCol("score"), 0);
  ASSERT_EQ(t.AddRow(2), 0);
  // SetCellValue takes the column first and the row second; the name of row 1 is never set, so it
  // stays null.
  t.SetCellValue(0, 0, TEValue(1));
  t.SetCellValue(1, 0, TEValue(RWCString("one"), false));
  t.SetCellValue(2, 0, TEValue(1.5));
  t.SetCellValue(0, 1, TEValue(2));
  t.SetCellValue(2, 1, TEValue(2.5));
}

// After the end both indexes read -1, and the next call restarts at row 0, so the second pass sees
// the same ids.
TEST(FrmTableObject, WalksRowsAndStartsOverAfterTheEnd) {
  CFrmTableObject t;
  EXPECT_EQ(t(), nullptr);
  EXPECT_EQ(t.GetCurRowIndex(), -1);
  Fill(t);
  for (int pass = 0; pass < 2; ++pass) {
    int ids[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      ASSERT_NE(t(), nullptr);
      EXPECT_EQ(t.GetCurRowIndex(), i);
      EXPECT_EQ(t.GetCurColIndex(), 0);
      t >> ids[i];
    }
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 2);
    EXPECT_EQ(t(), nullptr);
    EXPECT_EQ(t.GetCurRowIndex(), -1);
    EXPECT_EQ(t.GetCurColIndex(), -1);
  }
  int untouched = 7;
  t >> untouched;  // no current row
  EXPECT_EQ(untouched, 7);
}

// Successive >> read successive cells of the row while GetCurColIndex stays 0. A read past the
// third cell leaves the long at -5 and sets the column index to -1.
TEST(FrmTableObject, StreamsPastTheRowEndLeaveTheTargetAlone) {
  CFrmTableObject t;
  Fill(t);
  ASSERT_NE(t(), nullptr);
  int id = 0;
  std::string name;
  double score = 0;
  long fourth = -5;
  t >> id >> name >> score;
  EXPECT_EQ(t.GetCurColIndex(), 0) << "streaming does not move the column index";
  t >> fourth;
  EXPECT_EQ(id, 1);
  EXPECT_EQ(name, "one");
  EXPECT_EQ(score, 1.5);
  EXPECT_EQ(fourth, -5);
  EXPECT_EQ(t.GetCurColIndex(), -1);
}

TEST(FrmTableObject, SelectsColumnsByIndexAndName) {
  CFrmTableObject t;
  Fill(t);
  double score = 0;
  int id = 0;
  // Before any row exists, t[2] selects nothing and the read is skipped.
  t[2] >> score;  // no current row: nothing is selected
  EXPECT_EQ(score, 0);
  ASSERT_NE(t(), nullptr);
  struct Case {
    int index;  // -1: by name
    const char* name;
    int selected;
  };
  // Index 5 on a three-column row selects the last column, 2, and an unknown name selects column
  // 0.
  const Case cases[] = {{1, nullptr, 1}, {5, nullptr, 2}, {0, nullptr, 0}, {-1, "score", 2},
                        {-1, "name", 1}, {-1, "nosuch", 0}};
  for (const Case& c : cases) {
    if (c.index >= 0) {
      t[static_cast<unsigned>(c.index)];
    } else {
      t[RWCString(c.name)];
    }
    EXPECT_EQ(t.GetCurColIndex(), c.selected) << c.index << " " << (c.name ? c.name : "");
  }
  t[RWDBColumn("score", RWDBValue::Double, 2)] >> score;
  EXPECT_EQ(score, 1.5);
  // After t[0], the second read takes column 1, the text "one", which does not parse as a number
  // and gives 0.0.
  t[0] >> id >> score;  // the cell after id is name: text that is no number
  EXPECT_EQ(id, 1);
  EXPECT_EQ(score, 0.0);
}

// Selection is bounded by the cells the current row has. On row 0, cut to two cells, index 2 lands
// on cell 1. On row 1, which has none, any index gives -1 and the read is skipped.
TEST(FrmTableObject, SelectionStopsAtTheRowsLastCell) {
  CFrmTableObject t;
  t.AddCol("a");
  t.AddCol("b");
  t.AddCol("c");
  t.Initilize(2, 3);  // rows of three cells
  t.GetRow(0)->resize(2);
  t.GetRow(1)->clear();
  t.SetCellValue(1, 0, TEValue(9));
  ASSERT_NE(t(), nullptr);
  int v = 0;
  t[2] >> v;
  EXPECT_EQ(t.GetCurColIndex(), 1);
  EXPECT_EQ(v, 9);
  ASSERT_NE(t(), nullptr);  // a row without cells
  EXPECT_EQ(t.GetCurColIndex(), 0);
  v = 3;
  t[1] >> v;
  EXPECT_EQ(t.GetCurColIndex(), -1);
  EXPECT_EQ(v, 3);

  // No columns: the first cell.
  CFrmTableObject bare;
  // Without columns, an index selects the first cell, so t[1] reads 4.
  bare.GetTable()->push_back({TEValue(4), TEValue(5)});
  ASSERT_NE(bare(), nullptr);
  bare[1] >> v;
  EXPECT_EQ(v, 4);
}

TEST(FrmTableObject, ConvertsIntoEveryTarget) {
  CFrmTableObject t;
  for (const char* c : {"i", "s", "d", "n", "b", "w", "m"}) t.AddCol(c);
  // Column 3, n, is never set and stays null. The others hold a number, numeric text, a double,
  // bytes, UTF-8 text and a decimal.
  t.AddRow(1);
  t.SetCellValue(0, 0, TEValue(-2));
  t.SetCellValue(1, 0, TEValue(RWCString("65"), false));
  t.SetCellValue(2, 0, TEValue(2.75));
  t.SetCellValue(4, 0, TEValue(RWCString("\x00\x01", 2), true));
  t.SetCellValue(5, 0, TEValue(RWCString("h\xC3\xA9"), false));
  t.SetCellValue(6, 0, TEValue(RWDBValue::decimal("12.50")));
  ASSERT_NE(t(), nullptr);

  char c = 0;
  unsigned char uc = 0;
  short s = 0;
  unsigned short us = 0;
  int i = 0;
  unsigned int ui = 0;
  long l = 0;
  unsigned long ul = 0;
  float f = 0;
  double d = 0;
  t >> c;
  t[0] >> uc;
  t[0] >> s;
  t[0] >> us;
  t[1] >> i;
  t[1] >> ui;
  t[1] >> l;
  t[1] >> ul;
  t[2] >> f;
  t[2] >> d;
  EXPECT_EQ(c, -2);
  // -2 wraps in the unsigned targets: 254 in unsigned char and 65534 in unsigned short.
  EXPECT_EQ(uc, 254);
  EXPECT_EQ(s, -2);
  EXPECT_EQ(us, 65534);
  EXPECT_EQ(std::vector<long>({i, static_cast<long>(ui), l, static_cast<long>(ul)}),
            std::vector<long>({65, 65, 65, 65}));
  EXPECT_EQ(f, 2.75f);
  EXPECT_EQ(d, 2.75);

  TEValue te;
  RWDBValue rv;
  RWDBBlob blob;
  std::string text;
  RWCString rtext;
  RWWString wide;
  RWDecimalPortable dec;
  RWDBNullIndicator isNull;
  t[0] >> te >> rv;
  EXPECT_EQ(te.asInt(), -2);
  EXPECT_EQ(rv.asString(), "65");
  // Reads run on from the selected column: blob from column 4, wide from column 5, whose UTF-8
  // bytes give two wide characters, and dec from column 6, which keeps the trailing zero of 12.50.
  t[4] >> blob >> wide >> dec;
  EXPECT_EQ(blob.length(), 2u);
  EXPECT_EQ(wide.std(), std::wstring(L"h\u00E9"));
  EXPECT_EQ(dec.asString(), "12.50");
  // text reads the double as "2.75", then rtext reads the next column, the null one, as empty.
  t[2] >> text >> rtext;
  EXPECT_EQ(text, "2.75");
  EXPECT_EQ(rtext, "");  // the null cell
  t[3] >> isNull;
  EXPECT_TRUE(isNull);
  i = 8;
  t >> i;  // the same cell: null reads as 0
  EXPECT_EQ(i, 0);
  // A null indicator does not use up the cell: after t[3] >> isNull, t >> i read column 3 again.
  // Here d likewise still gets the double of column 2.
  t[2] >> isNull >> d;
  EXPECT_FALSE(isNull);
  EXPECT_EQ(d, 2.75);
}

// A repeated name is extended by the index of each column already bearing the candidate name, in
// turn. id at 0 turns a new id into id0; an existing id0 at 2 then turns the next one into id02;
// in u, id0 sits at 1, giving id01. Once a row exists, AddCol fails with -1.
TEST(FrmTableObject, AddColRenamesAndRefusesOnceRowsExist) {
  CFrmTableObject t;
  EXPECT_EQ(t.AddCol("id"), 0);
  EXPECT_EQ(t.AddCol("name"), 0);
  EXPECT_EQ(t.AddCol("id"), 0);
  EXPECT_EQ(std::string(t.GetColName(2)), "id0");
  // The index of each equal column is appended in turn.
  EXPECT_EQ(t.AddCol("id"), 0);
  EXPECT_EQ(std::string(t.GetColName(3)), "id02");
  CFrmTableObject u;
  u.AddCol("id");
  u.AddCol("id0");
  EXPECT_EQ(u.AddCol("id"), 0);
  EXPECT_EQ(std::string(u.GetColName(2)), "id01");

  EXPECT_EQ(t.GetColCount(), 4);
  t.AddRow(1);
  EXPECT_EQ(t.AddCol("x"), -1);
  EXPECT_EQ(t.GetColCount(), 4);
}

// Indexes outside 0 to count-1 fail with -1 on set and read back as 0; an untyped column reads
// NoType.
TEST(FrmTableObject, ColumnTypes) {
  CFrmTableObject t;
  t.AddCol("a");
  t.AddCol("b");
  EXPECT_EQ(t.SetColType(1, RWDBValue::String), 0);
  EXPECT_EQ(t.SetColType(2, RWDBValue::String), -1);
  EXPECT_EQ(t.SetColType(-1, RWDBValue::String), -1);
  EXPECT_EQ(t.GetColType(0), RWDBValue::NoType);
  EXPECT_EQ(t.GetColType(1), RWDBValue::String);
  EXPECT_EQ(t.GetColType(-1), 0);
  EXPECT_EQ(t.GetColType(2), 0);
}

// Two calls and t[2] leave the cursor on row 1, column 2. Copy construction and assignment both
// keep that cursor and their own rows, so the later change to t is not seen. Only assignment
// carries the column types over.
TEST(FrmTableObject, CopiesKeepTheCursorAndAssignmentTheTypesToo) {
  CFrmTableObject t;
  Fill(t);
  t.SetColType(2, RWDBValue::Double);
  ASSERT_NE(t(), nullptr);
  ASSERT_NE(t(), nullptr);
  t[2];

  CFrmTableObject copy(t);
  CFrmTableObject assigned;
  assigned = t;
  t.SetCellValue(2, 1, TEValue(9.0));  // the copies read their own rows
  for (CFrmTableObject* c : {&copy, &assigned}) {
    EXPECT_EQ(c->GetCurRowIndex(), 1);
    EXPECT_EQ(c->GetCurColIndex(), 2);
    double score = 0;
    *c >> score;
    EXPECT_EQ(score, 2.5);
  }
  EXPECT_EQ(copy.GetColType(2), 0) << "a copy starts without column types";
  EXPECT_EQ(assigned.GetColType(2), RWDBValue::Double);
}

// RemoveAll drops columns, rows, types and cursor, so AddCol works again.
TEST(FrmTableObject, RemoveAllClearsEverything) {
  CFrmTableObject t;
  Fill(t);
  ASSERT_NE(t(), nullptr);
  t.RemoveAll();
  EXPECT_EQ(t.GetColCount(), 0);
  EXPECT_EQ(t.GetRowCount(), 0);
  EXPECT_EQ(t.GetColType(0), 0);
  EXPECT_EQ(t.GetCurRowIndex(), -1);
  EXPECT_EQ(t.GetCurColIndex(), -1);
  EXPECT_EQ(t(), nullptr);
  EXPECT_EQ(t.AddCol("id"), 0);
  EXPECT_EQ(std::string(t.GetColName(0)), "id");
}

}  // namespace
