// The fast sort against the exchange sort it replaces, on random tables.
#include <climits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tessel/table.h>

#include "table/row_sort.h"

namespace Tessel {
namespace {

using tablesort::Row;
using tablesort::Rows;

// Kinds of cells a column can hold.  Small ranges give many ties.
enum Kind { kInt, kShort, kLong, kULong, kDouble, kText, kEmpty, kKindCount };

TEValue RandomCell(Kind kind, std::mt19937& rng) {
  std::uniform_int_distribution<int> small(-3, 3);
  switch (kind) {
    case kInt: return TEValue(small(rng));
    case kShort: return TEValue(static_cast<short>(small(rng)));
    case kLong: return TEValue(static_cast<long>(small(rng)) * 1000000000000L);
    case kULong: {
      const unsigned long picks[] = {0UL, 1UL, 2UL, ULONG_MAX, ULONG_MAX - 1, 1UL << 63};
      return TEValue(picks[rng() % 6]);
    }
    case kDouble: return TEValue(small(rng) * 2.5);
    case kText: {
      const char* picks[] = {"", "a", "ab", "b", "10", "9", "-1", "\xe9", "A"};
      return TEValue(RWCString(picks[rng() % 9]), false);
    }
    default: return TEValue();
  }
}

struct RandomTable {
  Rows rows;
  std::vector<int> keys;
  bool mixed = false;  // some key column mixes comparison rules
};

// Columns 0..3 are data, the last column is the row's original position.
RandomTable MakeRandomTable(std::mt19937& rng) {
  const int kDataColumns = 4;
  RandomTable t;
  std::vector<std::vector<Kind>> kinds(kDataColumns);
  for (auto& column : kinds) {
    column.push_back(static_cast<Kind>(rng() % kKindCount));
    if (rng() % 3 == 0) column.push_back(static_cast<Kind>(rng() % kKindCount));
  }
  const int row_count = static_cast<int>(rng() % 40);
  for (int r = 0; r < row_count; ++r) {
    Row row;
    for (const auto& column : kinds) row.push_back(RandomCell(column[rng() % column.size()], rng));
    row.push_back(TEValue(r));
    t.rows.push_back(row);
  }
  const int key_count = 1 + static_cast<int>(rng() % 3);
  for (int k = 0; k < key_count; ++k) {
    // Now and then a key outside the rows, which reads as the empty value.
    t.keys.push_back(rng() % 20 == 0 ? 9 : static_cast<int>(rng() % kDataColumns));
  }
  return t;
}

std::vector<long> Positions(const Rows& rows) {
  std::vector<long> positions;
  for (const Row& row : rows) positions.push_back(row.back());
  return positions;
}

TEST(SortDifferentialTest, SameOrderAsExchangeSort) {
  std::mt19937 rng(20261212);
  int fast = 0;
  int fallback = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    const RandomTable t = MakeRandomTable(rng);

    Rows expected = t.rows;
    tablesort::ExchangeSort(expected, t.keys);

    CBMSTableObject table;
    *table.GetTable() = t.rows;
    std::vector<int> keys = t.keys;
    ASSERT_EQ(table.Sort(keys, trial), 0);
    ASSERT_EQ(Positions(*table.GetTable()), Positions(expected)) << "trial " << trial;
    ASSERT_EQ(*table.GetTable(), expected) << "trial " << trial;

    Rows probe = t.rows;
    (tablesort::OrderedSort(probe, t.keys) ? fast : fallback)++;
  }
  // Both roads were taken often.
  EXPECT_GT(fast, 1000);
  EXPECT_GT(fallback, 500);
}

// Where rules mix in a key column the order need not be consistent; the
// exchange sort's own result is kept.
TEST(SortDifferentialTest, MixedRulesFallBack) {
  // 10 (int) > "9" as numbers, "9" > 10 (int) as text: not an order.
  Rows rows = {{TEValue(RWCString("9"), false), TEValue(0)},
               {TEValue(10), TEValue(1)},
               {TEValue(RWCString("10"), false), TEValue(2)}};
  Rows probe = rows;
  EXPECT_FALSE(tablesort::OrderedSort(probe, {0}));
  EXPECT_EQ(probe, rows);  // untouched

  Rows expected = rows;
  tablesort::ExchangeSort(expected, {0});
  CBMSTableObject table;
  *table.GetTable() = rows;
  std::vector<int> keys = {0};
  table.Sort(keys, 0);
  EXPECT_EQ(*table.GetTable(), expected);
}

TEST(SortDifferentialTest, UniformColumnsTakeTheFastRoad) {
  Rows rows = {{TEValue(1), TEValue(RWCString("b"), false), TEValue(1.5)},
               {TEValue(static_cast<short>(0)), TEValue(), TEValue(2.5)}};
  // Int and short compare alike; text and empty both as text; doubles as text.
  for (int key : {0, 1, 2}) {
    Rows probe = rows;
    EXPECT_TRUE(tablesort::OrderedSort(probe, {key})) << key;
  }
  Rows probe = rows;
  EXPECT_TRUE(tablesort::OrderedSort(probe, {0, 1, 2, 7}));
}

}  // namespace
}  // namespace Tessel
