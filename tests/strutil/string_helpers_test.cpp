/*
 * Tests the string helpers: blank trimming, ASCII upper-casing, splitting on any of a set of
 * separator characters, cutting on a whole separator string, and dotted IPv4 text to an integer.
 * Split and cut are table-driven, and each case checks both the returned value and the filled
 * container.
 */
#include <list>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tessel/strutil.h>

namespace Tessel {
namespace {

TEST(TrimTest, Blanks) {
  EXPECT_EQ(Trim(" \t x y\r\n"), "x y");
  EXPECT_EQ(LTrim(" \t x y\r\n"), "x y\r\n");
  EXPECT_EQ(RTrim(" \t x y\r\n"), " \t x y");
  EXPECT_EQ(LTrim(""), "");
  EXPECT_EQ(RTrim(""), "");
  EXPECT_EQ(Trim(" \t\r\n"), "");
  EXPECT_EQ(LTrim(" \n\t"), "");
  EXPECT_EQ(RTrim("\r "), "");
  EXPECT_EQ(Trim("\vx\f"), "\vx\f");  // only the four blanks count
}

TEST(StrToUpperTest, OnlyAsciiLetters) {
  EXPECT_EQ(StrToUpper("abc-Def"), "ABC-DEF");
  // Only a to z change: '{' and '`' lie just past 'z' and just before 'a', '@' just before 'A',
  // and the byte 0xE9 above ASCII is left as is.
  EXPECT_EQ(StrToUpper("z{`@\xe9"), "Z{`@\xe9");
  EXPECT_EQ(StrToUpper(""), "");
}

struct PiecesCase {
  std::string text;
  std::string separators;
  std::vector<std::string> pieces;
};

class SplitTest : public ::testing::TestWithParam<PiecesCase> {};

TEST_P(SplitTest, Pieces) {
  const PiecesCase& c = GetParam();
  // Seeded with "stale", so the expected pieces also prove that Split empties the output before
  // filling it.
  std::vector<std::string> out = {"stale"};
  EXPECT_EQ(Split(out, c.text, c.separators), static_cast<int>(c.pieces.size()));
  EXPECT_EQ(out, c.pieces);
}

// In every case here the count is the separators found plus one: an empty text gives one empty
// piece, a trailing separator a trailing empty piece, and an empty separator set leaves the text
// whole.
INSTANTIATE_TEST_SUITE_P(Texts, SplitTest,
                         ::testing::Values(PiecesCase{"a,,b", ",", {"a", "", "b"}},
                                           PiecesCase{"a;b,c", ",;", {"a", "b", "c"}},
                                           PiecesCase{"", ",", {""}},
                                           PiecesCase{",", ",", {"", ""}},
                                           PiecesCase{"a,b,", ",", {"a", "b", ""}},
                                           PiecesCase{"abc", "", {"abc"}}));

struct CutCase {
  std::string text;
  std::string separator;
  bool result;
  std::list<std::string> pieces;
};

class CutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutTest, Pieces) {
  const CutCase& c = GetParam();
  std::list<std::string> out = {"stale"};
  EXPECT_EQ(toolcutstringby(out, c.text, c.separator), c.result);
  EXPECT_EQ(out, c.pieces);
}

// Unlike Split, an empty text gives no pieces, and a text ending in the separator returns false
// and drops the trailing empty piece, e.g. "a::b::" gives {"a","b"}.
INSTANTIATE_TEST_SUITE_P(Texts, CutTest,
                         ::testing::Values(CutCase{"a::b::c", "::", true, {"a", "b", "c"}},
                                           CutCase{"a::b::", "::", false, {"a", "b"}},
                                           CutCase{"", "::", true, {}},
                                           CutCase{"::a", "::", true, {"", "a"}},
                                           CutCase{"a::::b", "::", true, {"a", "", "b"}},
                                           CutCase{"::", "::", false, {""}},
                                           CutCase{"a:b", "::", true, {"a:b"}},
                                           CutCase{"abc", "", true, {"abc"}}));

TEST(TransIP2IntTest, HostOrder) {
  EXPECT_EQ(TransIP2Int("10.1.2.3"), 0x0A010203u);
  EXPECT_EQ(TransIP2Int("192.168.0.1"), 0xC0A80001u);
  EXPECT_EQ(TransIP2Int("0.0.0.0"), 0u);
  EXPECT_EQ(TransIP2Int(nullptr), 0u);
  EXPECT_EQ(TransIP2Int("not an address"), 0xFFFFFFFFu);
  EXPECT_EQ(TransIP2Int("1.2.3.256"), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace Tessel
