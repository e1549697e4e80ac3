/*
 * Checks CBMSTableObject: column and row shape, cell access outside the table, copying,
 * BMSCompareTwoTEValue's rules, sorting by key lists, row matching between two tables, and virtual
 * dispatch. MakeTable and Column build a table from literal rows and read a column back as longs,
 * so each case states its input and expected values inline. Return codes are checked by value: 0
 * for success, and distinct negative codes for each failure a method reports.
 */
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tessel/table.h>

namespace Tessel {
namespace {

TEValue Text(const char* text) {
  return TEValue(RWCString(text), false);
}

// A table with the given columns and one row per entry of `rows`.
CBMSTableObject MakeTable(const std::vector<std::string>& columns,
                          const std::vector<std::vector<TEValue>>& rows) {
  CBMSTableObject table(columns);
  // All rows are added before any cell is set, because SetCellValue fails outside existing rows. A
  // failed set fails the test at that cell.
  table.AddRow(static_cast<int>(rows.size()));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      EXPECT_EQ(table.SetCellValue(static_cast<int>(c), static_cast<int>(r), rows[r][c]), 0);
    }
  }
  return table;
}

std::vector<long> Column(const CBMSTableObject& table, int col) {
  std::vector<long> values;
  // Each cell is read through its long conversion, so only numeric columns are compared this way.
  for (int r = 0; r < table.GetRowCount(); ++r) values.push_back(table.GetCellValue(col, r));
  return values;
}

TEST(TableShapeTest, Columns) {
  CBMSTableObject table;
  EXPECT_EQ(table.GetColCount(), 0);
  EXPECT_EQ(table.AddCol("a"), 0);
  EXPECT_EQ(table.AddCol("b"), 0);
  // -1 for a name already present. Names match case-sensitively, as FindCol("B") shows.
  EXPECT_EQ(table.AddCol("a"), -1);
  EXPECT_EQ(table.FindCol("b"), 1);
  EXPECT_EQ(table.FindCol("B"), -1);
  // SetColName does not check for duplicates, so two columns named "a" exist; FindCol and
  // DeleteCol then act on the first.
  EXPECT_EQ(table.SetColName(1, "a"), 0);  // duplicates allowed here
  EXPECT_EQ(table.FindCol("a"), 0);
  EXPECT_EQ(table.SetColName(2, "x"), -1);
  EXPECT_EQ(table.SetColName(-1, "x"), -1);
  EXPECT_STREQ(table.GetColName(1), "a");
  EXPECT_EQ(table.GetColName(2), nullptr);
  EXPECT_EQ(table.GetColName(-1), nullptr);

  // With no rows, a missing name gives -2.
  EXPECT_EQ(table.DeleteCol("nope"), -2);
  EXPECT_EQ(table.DeleteCol("a"), 0);  // the first of the two
  EXPECT_EQ(table.GetColCount(), 1);

  // Once a row exists the shape is fixed: AddCol gives -2, and DeleteCol gives -1 whether or not
  // the name exists.
  ASSERT_EQ(table.AddRow(1), 0);
  EXPECT_EQ(table.AddCol("c"), -2);
  EXPECT_EQ(table.AddCol("a"), -1);  // the name test comes first
  EXPECT_EQ(table.DeleteCol("a"), -1);
  EXPECT_EQ(table.DeleteCol("nope"), -1);
  EXPECT_EQ(table.GetColCount(), 1);
}

TEST(TableShapeTest, NameAndSortType) {
  CBMSTableObject table({"a"});
  EXPECT_STREQ(table.GetTableName(), "");
  table.SetTableName("tbl_x");
  EXPECT_STREQ(table.GetTableName(), "tbl_x");
  // Stays -1 until a successful Sort sets it.
  EXPECT_EQ(table.GetSortType(), -1);
}

TEST(TableRowsTest, AddRow) {
  CBMSTableObject none;
  // A table without columns refuses rows with -1.
  EXPECT_EQ(none.AddRow(1), -1);
  EXPECT_EQ(none.GetRowCount(), 0);

  CBMSTableObject table({"a", "b"});
  EXPECT_EQ(table.AddRow(3), 0);
  // A count of zero or below adds nothing but still returns 0. Each new cell is null with type 0.
  EXPECT_EQ(table.AddRow(0), 0);
  EXPECT_EQ(table.AddRow(-4), 0);
  ASSERT_EQ(table.GetRowCount(), 3);
  for (int r = 0; r < 3; ++r) {
    ASSERT_NE(table.GetRow(r), nullptr);
    ASSERT_EQ(table.GetRow(r)->size(), 2u);
    for (const TEValue& cell : *table.GetRow(r)) {
      EXPECT_TRUE(cell.isNull());
      EXPECT_EQ(cell.type(), 0);
    }
  }
  EXPECT_EQ(table.GetRow(3), nullptr);
  EXPECT_EQ(table.GetRowEx(-1), nullptr);
  EXPECT_EQ(table.GetTable()->size(), 3u);
}

TEST(TableRowsTest, DeleteRow) {
  struct Case {
    int first, count, result;
    std::vector<long> left;
  };
  // Each case deletes from a fresh table holding ids 0, 1, 2. A count running past the end stops
  // at the end: {1, 10} leaves {0}, and {2, INT_MAX} leaves {0, 1}. A zero or negative count
  // deletes nothing but returns 0. Only a first row outside 0..2 gives -1.
  const Case cases[] = {
      {1, 10, 0, {0}},   {1, 1, 0, {0, 2}}, {0, 3, 0, {}},     {3, 1, -1, {0, 1, 2}},
      {-1, 1, -1, {0, 1, 2}}, {0, 0, 0, {0, 1, 2}}, {1, -2, 0, {0, 1, 2}},
      {2, INT_MAX, 0, {0, 1}},
  };
  for (const Case& c : cases) {
    CBMSTableObject table = MakeTable({"id"}, {{TEValue(0)}, {TEValue(1)}, {TEValue(2)}});
    EXPECT_EQ(table.DeleteRow(c.first, c.count), c.result) << c.first << "," << c.count;
    EXPECT_EQ(Column(table, 0), c.left) << c.first << "," << c.count;
  }
}

TEST(TableRowsTest, InitilizeKeepsCellsAndUsesColumnCount) {
  CBMSTableObject table = MakeTable({"a", "b", "c"}, {{TEValue(1), TEValue(2), TEValue(3)},
                                                      {TEValue(4), TEValue(5), TEValue(6)}});
  table.GetRow(1)->pop_back();  // a short row is made whole again
  // Grows to 5 rows and keeps existing cells. Every row gets the table's 3 columns, not the 9
  // asked for, and the shortened row 1 gets its last cell back as null. Added rows read 0 through
  // the long conversion.
  EXPECT_EQ(table.Initilize(5, 9), 0);
  ASSERT_EQ(table.GetRowCount(), 5);
  for (int r = 0; r < 5; ++r) EXPECT_EQ(table.GetRow(r)->size(), 3u);
  EXPECT_EQ(Column(table, 1), (std::vector<long>{2, 5, 0, 0, 0}));
  EXPECT_TRUE(table.GetCellValue(2, 1).isNull());
  EXPECT_TRUE(table.GetCellValue(0, 4).isNull());

  // Shrinking keeps row 0's cells. A negative count empties the table and still returns 0.
  EXPECT_EQ(table.Initilize(1, 1), 0);
  ASSERT_EQ(table.GetRowCount(), 1);
  EXPECT_EQ(table.GetRow(0)->size(), 3u);
  EXPECT_EQ(static_cast<long>(table.GetCellValue(2, 0)), 3);
  EXPECT_EQ(table.Initilize(-1, 3), 0);
  EXPECT_EQ(table.GetRowCount(), 0);
}

TEST(TableCellsTest, PositionsOutsideTheTable) {
  CBMSTableObject table = MakeTable({"a", "b"}, {{TEValue(1), Text("x")}});
  // Reads by a bad row, a bad column index or an unknown name all return a reference to the same
  // null value, which the address comparisons prove.
  const TEValue& empty = table.GetCellValue(0, -1);
  EXPECT_TRUE(empty.isNull());
  EXPECT_EQ(&table.GetCellValue(2, 0), &empty);  // one library-wide empty value
  EXPECT_EQ(&table.GetCellValue(-1, 0), &empty);
  EXPECT_EQ(&table.GetCellValue(0, 1), &empty);
  EXPECT_EQ(&table.GetCellValue("zz", 0), &empty);

  const struct {
    int col, row;
  } outside[] = {{0, -1}, {0, 1}, {-1, 0}, {2, 0}};
  // Writes outside fail with -1, and the reads below show row 0 unchanged.
  for (const auto& p : outside) EXPECT_EQ(table.SetCellValue(p.col, p.row, TEValue(9)), -1);
  EXPECT_EQ(table.SetCellValue("zz", 0, TEValue(9)), -1);

  EXPECT_EQ(table.SetCellValue("b", 0, TEValue(7)), 0);
  EXPECT_EQ(static_cast<long>(table.GetCellValue("b", 0)), 7);
  EXPECT_EQ(static_cast<long>(table.GetCellValue(0, 0)), 1);
}

TEST(TableCopyTest, CopiesEverything) {
  CBMSTableObject table = MakeTable({"a"}, {{TEValue(2)}, {TEValue(1)}});
  table.SetTableName("t");
  std::vector<int> keys = {0};
  // Sorting first sets sort type 4 and reorders the column to 1, 2, so both copies must carry the
  // type and the new order.
  table.Sort(keys, 4);

  CBMSTableObject copy(table);
  CBMSTableObject assigned;
  assigned = table;
  for (CBMSTableObject* t : {&copy, &assigned}) {
    EXPECT_STREQ(t->GetTableName(), "t");
    EXPECT_EQ(t->GetSortType(), 4);
    EXPECT_EQ(t->GetColCount(), 1);
    EXPECT_EQ(Column(*t, 0), (std::vector<long>{1, 2}));
  }
  table.SetCellValue(0, 0, TEValue(50));
  EXPECT_EQ(Column(copy, 0), (std::vector<long>{1, 2}));  // nothing shared

  CBMSTableObject& same = assigned;
  // Self-assignment through a reference must leave the rows intact.
  assigned = same;
  EXPECT_EQ(Column(assigned, 0), (std::vector<long>{1, 2}));

  // RemoveAll drops the rows and resets the sort type but keeps the columns.
  assigned.RemoveAll();
  EXPECT_EQ(assigned.GetRowCount(), 0);
  EXPECT_EQ(assigned.GetColCount(), 1);
  EXPECT_EQ(assigned.GetSortType(), -1);
}

// One call of BMSCompareTwoTEValue(a, b) with its expected -1, 0 or 1; `what` labels a failure.
struct CompareCase {
  const char* what;
  TEValue a, b;
  int result;
};

class CompareTest : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompareTest, RuleOfTheLeftValue) {
  const CompareCase& c = GetParam();
  EXPECT_EQ(BMSCompareTwoTEValue(c.a, c.b), c.result) << c.what;
}

// The left value picks the rule: 10 against "9" compares as numbers (1), and "9" against 10 as
// text (also 1). Doubles compare as text, so 10.5 ranks below 9.5. Under a long left side
// ULONG_MAX ranks below 1. An empty value equals int 0 but ranks below text "a". "\xe9" ranks
// above "z", so octets compare unsigned.
INSTANTIATE_TEST_SUITE_P(
    Values, CompareTest,
    ::testing::Values(
        CompareCase{"int", TEValue(3), TEValue(10), -1},
        CompareCase{"int equal", TEValue(7), TEValue(7L), 0},
        CompareCase{"short", TEValue(static_cast<short>(-2)), TEValue(1), -1},
        CompareCase{"long vs text", TEValue(5L), Text("5"), 0},
        CompareCase{"int vs text", TEValue(10), Text("9"), 1},
        CompareCase{"text vs int", Text("9"), TEValue(10), 1},
        CompareCase{"text", Text("abc"), Text("abd"), -1},
        CompareCase{"text high octet", Text("\xe9"), Text("z"), 1},
        CompareCase{"double as text", TEValue(10.5), TEValue(9.5), -1},
        CompareCase{"unsigned", TEValue(ULONG_MAX), TEValue(1UL), 1},
        CompareCase{"long of unsigned max", TEValue(1L), TEValue(ULONG_MAX), 1},
        CompareCase{"empty", TEValue(), TEValue(), 0},
        CompareCase{"empty vs text", TEValue(), Text("a"), -1},
        CompareCase{"int vs empty", TEValue(0), TEValue(), 0}));

TEST(TableSortTest, SingleKey) {
  CBMSTableObject table = MakeTable({"k"}, {{TEValue(3)}, {TEValue(1)}, {TEValue(2)}});
  std::vector<int> keys = {0};
  EXPECT_EQ(table.Sort(keys, 7), 0);
  EXPECT_EQ(Column(table, 0), (std::vector<long>{1, 2, 3}));
  EXPECT_EQ(table.GetSortType(), 7);

  std::vector<int> none;
  // An empty key list gives -1 and keeps the earlier sort type.
  EXPECT_EQ(table.Sort(none, 9), -1);
  EXPECT_EQ(table.GetSortType(), 7);
}

TEST(TableSortTest, TwoKeysAndReversedTies) {
  // Columns: key1, key2, id.
  CBMSTableObject table = MakeTable({"k1", "k2", "id"}, {
                                                            {TEValue(2), TEValue(1), TEValue(0)},
                                                            {TEValue(1), TEValue(9), TEValue(1)},
                                                            {TEValue(2), TEValue(0), TEValue(2)},
                                                            {TEValue(1), TEValue(9), TEValue(3)},
                                                            {TEValue(1), TEValue(9), TEValue(4)},
                                                        });
  // Ascending by k1, then k2: the three (1,9) rows first, then id 2 with (2,0), then id 0 with
  // (2,1).
  std::vector<int> keys = {0, 1};
  ASSERT_EQ(table.Sort(keys, 1), 0);
  // Equal rows 1, 3, 4 come out last-first.
  EXPECT_EQ(Column(table, 2), (std::vector<long>{4, 3, 1, 2, 0}));
}

TEST(TableSortTest, DoublesSortAsText) {
  CBMSTableObject table = MakeTable({"d"}, {{TEValue(9.5)}, {TEValue(10.5)}});
  std::vector<int> keys = {0};
  // As text, "10.5" sorts before "9.5", the reverse of numeric order.
  ASSERT_EQ(table.Sort(keys, 0), 0);
  EXPECT_EQ(static_cast<double>(table.GetCellValue(0, 0)), 10.5);
  EXPECT_EQ(static_cast<double>(table.GetCellValue(0, 1)), 9.5);
}

class TableMatchTest : public ::testing::Test {
 protected:
  // mine holds ids 1, 2, 1 with x p, q, r; other holds a 1, 3 with b p, q. Other row 0's key (1)
  // therefore matches mine rows 0 and 2.
  TableMatchTest()
      : mine(MakeTable({"id", "x", "y"}, {{TEValue(1), Text("p"), TEValue(5)},
                                          {TEValue(2), Text("q"), TEValue(6)},
                                          {TEValue(1), Text("r"), TEValue(7)}})),
        other(MakeTable({"a", "b", "c"}, {{TEValue(1), Text("p"), TEValue(0)},
                                          {TEValue(3), Text("q"), TEValue(6)}})) {}

  CBMSTableObject mine;
  CBMSTableObject other;
};

TEST_F(TableMatchTest, FindRowLocation) {
  std::vector<int> other_keys = {0};
  std::vector<int> keys = {0};
  // Arguments are other, other's row, the row in mine to start from, and the paired key lists. -1
  // means no match from there. -5 means the other row is outside other, other is null, or mine is
  // empty.
  EXPECT_EQ(mine.FindRowLocation(&other, 0, 0, other_keys, keys), 0);
  EXPECT_EQ(mine.FindRowLocation(&other, 0, 1, other_keys, keys), 2);  // only later matches
  EXPECT_EQ(mine.FindRowLocation(&other, 1, 0, other_keys, keys), -1);
  EXPECT_EQ(mine.FindRowLocation(&other, 2, 0, other_keys, keys), -5);
  EXPECT_EQ(mine.FindRowLocation(&other, -1, 0, other_keys, keys), -5);
  EXPECT_EQ(mine.FindRowLocation(nullptr, 0, 0, other_keys, keys), -5);
  EXPECT_EQ(mine.FindRowLocation(&other, 0, 3, other_keys, keys), -1);
  EXPECT_EQ(mine.FindRowLocation(&other, 0, -1, other_keys, keys), -1);

  CBMSTableObject empty({"id"});
  EXPECT_EQ(empty.FindRowLocation(&other, 0, 0, other_keys, keys), -5);

  // Two keys, paired across differently ordered columns.
  std::vector<int> other_two = {1, 2};
  std::vector<int> two = {1, 2};
  // Other row 1 (q, 6) against mine's x and y finds row 1 (q, 6).
  EXPECT_EQ(mine.FindRowLocation(&other, 1, 0, other_two, two), 1);
  std::vector<int> none;
  // With no keys every row matches, so the start row itself comes back.
  EXPECT_EQ(mine.FindRowLocation(&other, 1, 2, none, none), 2);
}

TEST_F(TableMatchTest, DetectIfEqual) {
  std::vector<int> other_keys = {0, 1};
  std::vector<int> keys = {0, 1};
  // Other row 0 (1, p) against mine row 0 (1, p) gives 1; mine row 2 (1, r) differs in x.
  EXPECT_EQ(mine.DetectIfEqual(&other, 0, 0, other_keys, keys), 1);
  EXPECT_EQ(mine.DetectIfEqual(&other, 0, 2, other_keys, keys), 0);
  EXPECT_EQ(mine.DetectIfEqual(&other, 1, 1, other_keys, keys), 0);
  std::vector<int> none;
  EXPECT_EQ(mine.DetectIfEqual(&other, 1, 0, none, none), 1);
  // With keys, a null other gives 0. With no keys nothing is compared, so even a null other counts
  // as equal.
  EXPECT_EQ(mine.DetectIfEqual(nullptr, 0, 0, other_keys, keys), 0);
  EXPECT_EQ(mine.DetectIfEqual(nullptr, 0, 0, none, none), 1);
  // A missing row reads as empty cells.
  EXPECT_EQ(mine.DetectIfEqual(&other, 5, 0, other_keys, keys), 0);
}

TEST_F(TableMatchTest, DetectIfModified) {
  std::vector<int> other_keys = {0, 1, 2};
  std::vector<int> keys = {0, 1, 2};
  // The stale value shows that each collecting call replaces the names rather than appending to
  // them.
  std::string names = "stale";
  // Row 1 of other against row 0: a, b and c all differ.
  EXPECT_EQ(mine.DetectIfModified(&other, 1, 0, other_keys, keys, true, names), 1);
  EXPECT_EQ(names, "a;b;c");
  // Other row 1 against row 1: only a differs; other row 0 against row 0: only c.
  EXPECT_EQ(mine.DetectIfModified(&other, 1, 1, other_keys, keys, true, names), 1);
  EXPECT_EQ(names, "a");
  EXPECT_EQ(mine.DetectIfModified(&other, 0, 0, other_keys, keys, true, names), 1);
  EXPECT_EQ(names, "c");

  // Without collecting: the answer only, names emptied.
  names = "stale";
  EXPECT_EQ(mine.DetectIfModified(&other, 1, 0, other_keys, keys, false, names), 1);
  EXPECT_EQ(names, "");

  std::vector<int> same_keys = {0, 1};
  // Only keys 0 and 1: other row 0 (1, p) matches mine row 0, so the result is 0 with names
  // cleared, even though column c differs.
  EXPECT_EQ(mine.DetectIfModified(&other, 0, 0, same_keys, same_keys, true, names), 0);
  EXPECT_EQ(names, "");

  names = "kept";
  // A null other returns 0 and leaves `names` as it was.
  EXPECT_EQ(mine.DetectIfModified(nullptr, 0, 0, other_keys, keys, true, names), 0);
  EXPECT_EQ(names, "kept");
}

TEST(TableModifiedTest, NamesOfDifferingColumns) {
  CBMSTableObject before = MakeTable({"a", "b", "c"}, {{TEValue(1), TEValue(2), TEValue(3)}});
  CBMSTableObject after = MakeTable({"a", "b", "c"}, {{TEValue(9), TEValue(2), TEValue(8)}});
  std::vector<int> keys = {0, 1, 2};
  std::string names;
  EXPECT_EQ(after.DetectIfModified(&before, 0, 0, keys, keys, true, names), 1);
  // Names are joined with ';' in key order; b is equal and left out.
  EXPECT_EQ(names, "a;c");

  // A differing key position without a column name adds nothing.
  before.GetRow(0)->push_back(TEValue(4));
  std::vector<int> wide = {0, 3};
  // Key 3 has a cell only in before's row (4). The call still returns 1, but only "a" is named.
  EXPECT_EQ(after.DetectIfModified(&before, 0, 0, wide, wide, true, names), 1);
  EXPECT_EQ(names, "a");
}

// Through a base pointer the table's own overrides run.
class NamedOnce : public CBMSTableObject {
 public:
  int AddCol(const char* name) override {
    // Counts before delegating, so the test can tell the override ran.
    ++calls;
    return CBMSTableObject::AddCol(name);
  }
  void RemoveAll() override {
    ++calls;
    CBMSTableObject::RemoveAll();
  }
  int calls = 0;
};

TEST(TableVirtualTest, OverridesAreCalled) {
  NamedOnce derived;
  CBMSTableObject* base = &derived;
  // Both calls go through a CBMSTableObject pointer. A count of 2 shows that AddCol and RemoveAll
  // both dispatch to the derived overrides.
  EXPECT_EQ(base->AddCol("a"), 0);
  base->RemoveAll();
  EXPECT_EQ(derived.calls, 2);
}

}  // namespace
}  // namespace Tessel
