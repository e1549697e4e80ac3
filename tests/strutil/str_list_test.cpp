/*
 * Checks StrSpliter, which cuts text at a separator into fields read in order through HasNext and
 * operator>>, and StrLinker, which joins items into such text. A backslash before the separator,
 * or before a bar whatever the separator is, makes that character part of the field, while other
 * backslash pairs stay as written. GetValueMask sets bit i for each non-empty field among the
 * first 32. Parse restarts a spliter on new text, and text built by a linker splits back into the
 * same items.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tessel/strutil.h>

namespace Tessel {
namespace {

// Reads every field with operator>> until HasNext is false, so an empty text still yields one
// empty field.
std::vector<std::string> Fields(StrSpliter& list) {
  std::vector<std::string> fields;
  while (list.HasNext()) {
    std::string field;
    list >> field;
    fields.push_back(field);
  }
  return fields;
}

struct SplitCase {
  const char* text;
  char separator;
  std::vector<std::string> fields;
  unsigned int mask;
};

class SpliterTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SpliterTest, Fields) {
  const SplitCase& c = GetParam();
  StrSpliter list(c.text, c.separator);
  EXPECT_FALSE(list.HasError());
  EXPECT_EQ(list.GetValueMask(), c.mask) << c.text;
  EXPECT_EQ(Fields(list), c.fields) << c.text;
}

// In the first case the escaped bar keeps "b|c" as one field and the trailing bar adds an empty
// third field, so only bits 0 and 1 are set, giving 0x3.
INSTANTIATE_TEST_SUITE_P(
    Texts, SpliterTest,
    ::testing::Values(
        SplitCase{"a|b\\|c|", '|', {"a", "b|c", ""}, 0x3},
        SplitCase{"", '|', {""}, 0x0},
        SplitCase{"|x|", '|', {"", "x", ""}, 0x2},
        SplitCase{"abc", '|', {"abc"}, 0x1},
        SplitCase{"a\\nb|c", '|', {"a\\nb", "c"}, 0x3},  // other escapes stay
        SplitCase{"a\\\\|b", '|', {"a\\\\", "b"}, 0x3},  // "\\" is kept whole
        SplitCase{"a\\", '|', {"a\\"}, 0x1},             // trailing "\" stays
        SplitCase{"a,b\\,c", ',', {"a", "b\\,c"}, 0x3},
        SplitCase{"a\\|b,c", ',', {"a|b", "c"}, 0x3},
        SplitCase{"a\\b", '\\', {"a", "b"}, 0x3}));

// Bits go to the first 32 fields only: 40 non-empty fields fill the mask, and a lone non-empty
// 33rd field sets nothing.
TEST(StrSpliterTest, MaskStopsAt32Fields) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "x|";
  StrSpliter list(text.c_str());
  EXPECT_EQ(list.GetValueMask(), 0xFFFFFFFFu);
  StrSpliter sparse("||||||||||||||||||||||||||||||||x");  // field 32 only
  EXPECT_EQ(sparse.GetValueMask(), 0u);
}

TEST(StrSpliterTest, ReadOperatorsAtEnd) {
  StrSpliter list("12|-3|x|ab");
  long l = 99;
  unsigned long u = 99;
  char buffer[8] = "zzzzzzz";
  list >> l;
  EXPECT_EQ(l, 12);
  list >> u;
  // "-3" read into an unsigned long gives the wrapped value of -3.
  EXPECT_EQ(u, static_cast<unsigned long>(-3));
  list >> l;  // not an integer: 0, and moves on
  EXPECT_EQ(l, 0);
  list >> buffer;
  EXPECT_STREQ(buffer, "ab");
  EXPECT_FALSE(list.HasNext());

  // At the end: char* untouched, numbers 0, strings "".
  std::strcpy(buffer, "keep");
  list >> buffer;
  EXPECT_STREQ(buffer, "keep");
  l = 5;
  u = 5;
  list >> l >> u;
  EXPECT_EQ(l, 0);
  EXPECT_EQ(u, 0u);
  std::string s = "stale";
  list >> s >> s;
  EXPECT_EQ(s, "");
  EXPECT_FALSE(list.HasNext());
}

// A spliter given no text has no fields. Parse drops the earlier text together with the read
// position, and Parse(nullptr) returns false and leaves nothing to read.
TEST(StrSpliterTest, ReparseStartsOver) {
  StrSpliter list('|');
  EXPECT_FALSE(list.HasNext());
  EXPECT_EQ(list.GetValueMask(), 0u);
  ASSERT_TRUE(list.Parse("a|b"));
  std::string s;
  list >> s;
  ASSERT_TRUE(list.Parse("c"));
  EXPECT_EQ(Fields(list), std::vector<std::string>{"c"});
  EXPECT_FALSE(list.Parse(nullptr));
  EXPECT_FALSE(list.HasNext());
}

// A null item adds no field while "" adds an empty one. A separator inside an item gets a
// backslash, and other backslashes pass through unchanged.
TEST(StrLinkerTest, JoinsAndEscapesSeparator) {
  StrLinker comma(',');
  comma << "a,b" << 5L;
  EXPECT_STREQ(comma(), "a\\,b,5");

  StrLinker bar;
  bar << static_cast<const char*>(nullptr) << "x" << static_cast<const char*>(nullptr)
      << static_cast<unsigned long>(7) << "" << -2L << "p\\q";
  EXPECT_STREQ(bar(), "x|7||-2|p\\q");

  StrLinker none;
  EXPECT_STREQ(none(), "");
  none << static_cast<const char*>(nullptr);
  none << "first";
  // A null item before the first real one leaves no leading separator.
  EXPECT_STREQ(none(), "first");
}

TEST(StrLinkerTest, RoundTripThroughSpliter) {
  // The 300-character part with a bar inside checks that long items survive the round trip.
  const std::string long_item = std::string(300, 'a') + "|" + std::string(10, 'b');
  const std::vector<std::string> items = {"plain", "with|bar", "", long_item};
  StrLinker linker;
  for (const auto& item : items) linker << item.c_str();
  StrSpliter list(linker());
  EXPECT_EQ(Fields(list), items);
}

}  // namespace
}  // namespace Tessel
