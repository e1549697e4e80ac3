/*
 * Checks StrUIDParser, which reads identifiers of the form type=value,type=value into a list of
 * pairs walked with SetCurToFirst, Next, Type and the value getters, and StrUIDFactory, which
 * builds such text. In values, backslash c decodes to a comma, backslash e to an equals sign and a
 * doubled backslash to one backslash. Parse refuses malformed pairs, other escapes, non-printable
 * octets and decoded forms over 256 octets. The static GetMOC and GetParentFDN give the last type
 * and the text before the last pair, and factory output parses back to the pairs it was given.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <tessel/strutil.h>

namespace Tessel {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Rewinds before reading, so the result does not depend on earlier Next calls.
Pairs ReadPairs(StrUIDParser& parser) {
  Pairs pairs;
  parser.SetCurToFirst();
  while (parser.Next()) pairs.emplace_back(parser.Type(), parser.StrValue());
  return pairs;
}

struct ParseCase {
  const char* text;
  bool ok;
  Pairs pairs;  // pairs in the list afterwards
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, AcceptsOrRefuses) {
  const ParseCase& c = GetParam();
  StrUIDParser parser;
  EXPECT_EQ(parser.Parse(c.text), c.ok) << c.text;
  EXPECT_EQ(ReadPairs(parser), c.pairs) << c.text;
}

// An empty text is accepted with no pairs. An empty type or value, a second equals sign, an empty
// pair or an unknown escape is refused, and only the pairs finished before the fault are kept, as
// the case "a=1,b=" shows.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseTest,
    ::testing::Values(
        ParseCase{"", true, {}},
        ParseCase{"Ne=1", true, {{"Ne", "1"}}},
        ParseCase{"Ne=1,Shelf=0,Slot=3", true, {{"Ne", "1"}, {"Shelf", "0"}, {"Slot", "3"}}},
        ParseCase{"a=x\\cy,b=p\\eq", true, {{"a", "x,y"}, {"b", "p=q"}}},
        ParseCase{"a=\\\\", true, {{"a", "\\"}}},
        ParseCase{"a=\\c\\e\\\\z", true, {{"a", ",=\\z"}}},
        ParseCase{"my type=v v", true, {{"my type", "v v"}}},
        // Refusals; pairs completed before the fault stay.
        ParseCase{"a=1,", false, {{"a", "1"}}},
        ParseCase{",a=1", false, {}},
        ParseCase{"a", false, {}},
        ParseCase{"a=", false, {}},
        ParseCase{"=1", false, {}},
        ParseCase{"a=b=c", false, {}},
        ParseCase{"a=x\\qy", false, {}},
        ParseCase{"a=x\\", false, {}},
        ParseCase{"a=1,b=", false, {{"a", "1"}}},
        ParseCase{"a=1,,b=2", false, {{"a", "1"}}},
        ParseCase{"a\\b=1", false, {}},
        ParseCase{"a=,b=1", false, {}},
        ParseCase{"a==1", false, {}}));

// Tab, DEL, octets above 127 and newline are refused without rebuilding the list, unlike the
// syntax faults in the cases above, and a null text is refused the same way.
TEST(StrUIDParserTest, NonPrintableTextKeepsPreviousPairs) {
  StrUIDParser parser;
  ASSERT_TRUE(parser.Parse("Ne=1,Slot=2"));
  ASSERT_TRUE(parser.Next());
  for (const char* bad : {"Ne=\t1", "Ne=1\x7f", "Ne=\xc3\xa9", "\n"}) {
    EXPECT_FALSE(parser.Parse(bad));
    // Neither the pairs nor the cursor moved.
    EXPECT_EQ(parser.Type(), "Ne");
  }
  EXPECT_FALSE(parser.Parse(nullptr));
  EXPECT_EQ(ReadPairs(parser), (Pairs{{"Ne", "1"}, {"Slot", "2"}}));
}

// An empty text replaces the earlier pairs, so there is nothing to walk and no class name.
TEST(StrUIDParserTest, EmptyIdentifierHasNoPairs) {
  StrUIDParser parser;
  ASSERT_TRUE(parser.Parse("Ne=1"));
  ASSERT_TRUE(parser.Parse(""));
  EXPECT_FALSE(parser.Next());
  EXPECT_EQ(parser.Type(), "");
  EXPECT_EQ(parser.GetMOC(), "");
}

// The decoded form (types and values each with a NUL) must fit in 256 octets.
TEST(StrUIDParserTest, DecodedFormLimitedTo256Octets) {
  // "t" NUL + value NUL: 2 + 1 + n octets.
  const std::string fits = "t=" + std::string(253, 'v');
  // 253 v's decode to 1 + 1 + 253 + 1 = 256 octets; 254 v's give 257 and are refused.
  const std::string too_long = "t=" + std::string(254, 'v');
  StrUIDParser parser;
  EXPECT_TRUE(parser.Parse(fits.c_str()));
  EXPECT_FALSE(parser.Parse(too_long.c_str()));

  // Escapes count once decoded: 253 escaped commas still fit.
  std::string escaped = "t=";
  // 506 characters of escapes decode to 253 commas, so the decoded total is again 256.
  for (int i = 0; i < 253; ++i) escaped += "\\c";
  ASSERT_TRUE(parser.Parse(escaped.c_str()));
  ASSERT_TRUE(parser.Next());
  EXPECT_EQ(parser.StrValue(), std::string(253, ','));

  // Over several pairs: "a=1" takes 4 octets and "t=" 2, leaving 250.
  const std::string two_fit = "a=1,t=" + std::string(249, 'v');
  // One more v gives 257. The refusal keeps a=1, the pair finished before the limit, and drops the
  // list built from two_fit.
  const std::string two_long = "a=1,t=" + std::string(250, 'v');
  EXPECT_TRUE(parser.Parse(two_fit.c_str()));
  EXPECT_FALSE(parser.Parse(two_long.c_str()));
  EXPECT_EQ(ReadPairs(parser), (Pairs{{"a", "1"}}));

  // A 300-octet type is over the limit on its own.
  const std::string long_type = std::string(300, 't') + "=1";
  EXPECT_FALSE(parser.Parse(long_type.c_str()));
}

TEST(StrUIDParserTest, CursorWalk) {
  StrUIDParser parser;
  ASSERT_TRUE(parser.Parse("a=1,b=2"));
  EXPECT_EQ(parser.Type(), "");  // before the first pair
  EXPECT_EQ(parser.IntValue(), 0);
  EXPECT_TRUE(parser.Next());
  EXPECT_TRUE(parser.Next());
  EXPECT_EQ(parser.Type(), "b");
  // Past the last pair, Next keeps returning false and the value reads empty until SetCurToFirst.
  EXPECT_FALSE(parser.Next());
  EXPECT_FALSE(parser.Next());
  EXPECT_EQ(parser.StrValue(), "");
  parser.SetCurToFirst();
  EXPECT_TRUE(parser.Next());
  EXPECT_EQ(parser.StrValue(), "1");
}

struct NumberCase {
  const char* value;
  long as_long;
  unsigned long as_ulong;
  bool is_integer;
};

class NumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberTest, IntegerSyntax) {
  const NumberCase& c = GetParam();
  const std::string text = std::string("n=") + c.value;
  StrUIDParser parser;
  ASSERT_TRUE(parser.Parse(text.c_str()));
  ASSERT_TRUE(parser.Next());
  EXPECT_EQ(parser.IntValue(), c.as_long);
  EXPECT_EQ(parser.UIntValue(), c.as_ulong);

  long l = 77;
  unsigned long u = 77;
  // GetValue reports whether the value is an integer and leaves the output untouched when it is
  // not.
  EXPECT_EQ(parser.GetValue(l, "n", 0), c.is_integer);
  EXPECT_EQ(parser.GetValue(u, "n", 0), c.is_integer);
  EXPECT_EQ(l, c.is_integer ? c.as_long : 77);
  EXPECT_EQ(u, c.is_integer ? c.as_ulong : 77u);
}

// A sign alone counts as an integer with value 0 and leading zeros are allowed, but a leading
// blank or any non-digit after the first character makes the value not an integer.
INSTANTIATE_TEST_SUITE_P(Values, NumberTest,
                         ::testing::Values(NumberCase{"42", 42, 42, true},
                                           NumberCase{"-7", -7, static_cast<unsigned long>(-7), true},
                                           NumberCase{"+5", 5, 5, true},
                                           NumberCase{"+", 0, 0, true},
                                           NumberCase{"-", 0, 0, true},
                                           NumberCase{"007", 7, 7, true},
                                           NumberCase{"4294967296", 4294967296L, 4294967296UL, true},
                                           NumberCase{"1a", 0, 0, false},
                                           NumberCase{" 1", 0, 0, false},
                                           NumberCase{"1-", 0, 0, false},
                                           NumberCase{"x", 0, 0, false}));

TEST(StrUIDParserTest, GetValueByTypeAndIndex) {
  StrUIDParser parser;
  ASSERT_TRUE(parser.Parse("Ne=1,Slot=2,Slot=3,slot=9"));
  std::string value = "stale";
  // The index counts only pairs whose type matches exactly, so Slot index 1 is the second Slot, 3,
  // and lowercase slot is a separate type.
  EXPECT_TRUE(parser.GetValue(value, "Slot", 1));
  EXPECT_EQ(value, "3");
  EXPECT_TRUE(parser.GetValue(value, "Slot", 0));
  EXPECT_EQ(value, "2");
  // On a miss the string output is cleared, while the long output further down keeps its 5.
  EXPECT_FALSE(parser.GetValue(value, "Slot", 2));
  EXPECT_EQ(value, "");
  value = "stale";
  EXPECT_FALSE(parser.GetValue(value, "SLOT", 0));  // case matters
  EXPECT_EQ(value, "");
  EXPECT_FALSE(parser.GetValue(value, nullptr, 0));

  long l = 5;
  EXPECT_FALSE(parser.GetValue(l, "Port", 0));
  EXPECT_EQ(l, 5);
  EXPECT_TRUE(parser.GetValue(l, "slot", 0));
  EXPECT_EQ(l, 9);
}

TEST(StrUIDParserTest, GetValueIntoList) {
  StrUIDParser parser;
  ASSERT_TRUE(parser.Parse("Ne=1,Ports=1|2||4"));
  StrSpliter list;
  // The value 1|2||4 is handed to the spliter: fields 0, 1 and 3 are non-empty, so the mask is
  // 0xB.
  EXPECT_TRUE(parser.GetValue(list, "Ports", 0));
  EXPECT_EQ(list.GetValueMask(), 0xBu);
  EXPECT_FALSE(parser.GetValue(list, "Ports", 1));
}

TEST(StrUIDParserTest, ClassAndParent) {
  StrUIDParser parser;
  ASSERT_TRUE(parser.Parse("Ne=1,Slot=2"));
  // The class is the type of the last pair; a trailing comma, an empty text or a null text gives
  // "".
  EXPECT_EQ(parser.GetMOC(), "Slot");
  EXPECT_EQ(StrUIDParser::GetMOC("Ne=1,Slot=2"), "Slot");
  EXPECT_EQ(StrUIDParser::GetMOC("Ne=1,"), "");
  EXPECT_EQ(StrUIDParser::GetMOC(""), "");
  EXPECT_EQ(StrUIDParser::GetMOC(nullptr), "");
  // The parent is the text before the last pair, so a single pair has no parent.
  EXPECT_EQ(StrUIDParser::GetParentFDN("Ne=1,Slot=2"), "Ne=1");
  EXPECT_EQ(StrUIDParser::GetParentFDN("Ne=1,Shelf=0,Slot=2"), "Ne=1,Shelf=0");
  EXPECT_EQ(StrUIDParser::GetParentFDN("Ne=1"), "");
  EXPECT_EQ(StrUIDParser::GetParentFDN(nullptr), "");
}

TEST(StrUIDFactoryTest, BuildsEscapedPairs) {
  StrUIDFactory factory;
  // Commas, equals signs and backslashes in values become their escapes, and numbers are written
  // in decimal with their sign.
  factory.Append("Ne", "a,b").Append("Slot", 3L).Append("x", "p=q\\r").Append("n", -4L);
  EXPECT_EQ(factory.GetStr(), "Ne=a\\cb,Slot=3,x=p\\eq\\\\r,n=-4");
  factory.Clear();
  EXPECT_EQ(factory.GetStr(), "");
  factory.Append("Ne", "");
  EXPECT_EQ(factory.GetStr(), "Ne=");
}

TEST(StrUIDFactoryTest, RefusesUnusableTypes) {
  StrUIDFactory factory;
  // Each of these is dropped without breaking the chain: types starting with a digit or '-', a
  // null type or value, and a type holding a tab.
  factory.Append("12", "v")
      .Append("-", "v")
      .Append("12", 5L)
      .Append(nullptr, "v")
      .Append("Ne", nullptr)
      .Append(nullptr, 1L)
      .Append("N\te", "v");
  EXPECT_EQ(factory.GetStr(), "");
  factory.Append("N1", "v");  // digits after a letter are fine
  EXPECT_EQ(factory.GetStr(), "N1=v");
}

TEST(StrUIDFactoryTest, AppendFDN) {
  StrUIDFactory factory;
  // AppendFDN adds pairs that are already formed; empty or null text adds nothing, not even a
  // comma.
  factory.AppendFDN("Ne=1,Shelf=0");
  factory.AppendFDN("");
  factory.AppendFDN(nullptr);
  EXPECT_EQ(factory.GetStr(), "Ne=1,Shelf=0");
  factory.AppendFDN("Slot=3").Append("Port", 1L);
  EXPECT_EQ(factory.GetStr(), "Ne=1,Shelf=0,Slot=3,Port=1");
}

// Long values are escaped too, so they never read as extra pairs.
TEST(StrUIDFactoryTest, LongValuesAreEscaped) {
  // Escaping the embedded ",Ne=2" keeps it inside Name, so the parent is still just Ne=1.
  const std::string value = std::string(300, 'v') + ",Ne=2";
  StrUIDFactory factory;
  factory.Append("Ne", "1").Append("Name", value.c_str());
  EXPECT_EQ(factory.GetStr(), "Ne=1,Name=" + std::string(300, 'v') + "\\cNe\\e2");
  EXPECT_EQ(StrUIDParser::GetParentFDN(factory.GetStr().c_str()), "Ne=1");
}

TEST(StrUIDFactoryTest, RoundTrip) {
  // The values hold every escapable character, including a literal backslash-c, and one type and
  // one value contain blanks.
  const Pairs pairs = {{"Ne", "a,b=c\\d"}, {"Shelf", "0"}, {"Name", "\\c"}, {"x y", " "}};
  StrUIDFactory factory;
  for (const auto& p : pairs) factory.Append(p.first.c_str(), p.second.c_str());
  StrUIDParser parser;
  ASSERT_TRUE(parser.Parse(factory.GetStr().c_str()));
  EXPECT_EQ(ReadPairs(parser), pairs);
}

}  // namespace
}  // namespace Tessel
