/*
 * Checks two conversions of the rwdb layer. RWWString is converted between UTF-8 and wide text,
 * and RWDBValue gives its wide form. RWDecimalPortable is built from text and from each kind of
 * RWDBValue. In the broken UTF-8 cases shown, each bad octet becomes one U+FFFD, which encodes
 * back as three octets. Text that is not a plain decimal, and values that are not numbers, give a
 * null decimal.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include <tessel/platform/rwdb/rwdb.h>

namespace {

TEST(WideString, RoundTripsUtf8AndReplacesBrokenSequences) {
  struct Case {
    const char* utf8;
    std::wstring wide;
    const char* back;
  };
  const Case cases[] = {
      {"", L"", ""},
      {"abc", L"abc", "abc"},
      {"h\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", L"h\u00E9\u4E2D\U0001F600",
       "h\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {"a\xFFz", L"a\uFFFDz", "a\xEF\xBF\xBDz"},
      {"\xC0\x80", L"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xE4\xB8", L"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // cut short
  };
  for (const Case& c : cases) {
    RWWString w(RWCString(c.utf8), RWWString::multiByte);
    EXPECT_EQ(w.std(), c.wide) << c.utf8;
    EXPECT_EQ(w.toMultiByte(), c.back) << c.utf8;
  }
  EXPECT_EQ(RWDBValue(RWCString("h\xC3\xA9")).asWString(), RWWString(L"h\u00E9"));
  EXPECT_EQ(RWDBValue(42).asWString(), RWWString(L"42"));
  EXPECT_TRUE(RWDBValue().asWString().isNull());
}

TEST(Decimal, ReadsDecimalTextOnly) {
  struct Case {
    const char* text;
    const char* value;  // "" for null
  };
  const Case cases[] = {
      {"12.50", "12.50"}, {" -007.25 ", "-7.25"}, {"+3", "3"}, {".5", "0.5"}, {"5.", "5"},
      {"-0.00", "0.00"},  {"1e5", ""},            {"", ""},    {"-", ""},     {"1.2.3", ""},
      {"abc", ""},
  };
  // Text is trimmed, and leading zeros and a plus sign are dropped; a bare leading dot gains a 0
  // and a trailing dot is removed. An exponent, a lone sign, a second dot or letters give null.
  for (const Case& c : cases) {
    RWDecimalPortable d(c.text);
    EXPECT_EQ(d.isNull(), c.value[0] == '\0') << c.text;
    EXPECT_EQ(d.asString(), c.value) << c.text;
  }
  EXPECT_TRUE(RWDecimalPortable().isNull());
  EXPECT_EQ(RWDecimalPortable(-12L).asString(), "-12");
}

TEST(Decimal, FromEveryValueType) {
  struct Case {
    RWDBValue value;
    const char* decimal;
  };
  const Case cases[] = {
      {RWDBValue::decimal("123456789012345678901234567890.125"),
       "123456789012345678901234567890.125"},
      {RWDBValue(-5), "-5"},
      {RWDBValue(18446744073709551615UL), "18446744073709551615"},
      {RWDBValue(0.1), "0.1"},
      {RWDBValue(1e20), "100000000000000000000"},
      {RWDBValue(2.5f), "2.5"},
      {RWDBValue('A'), "65"},
      {RWDBValue("  42.0 "), "42.0"},
      {RWDBValue("forty"), ""},
      {RWDBValue(std::numeric_limits<double>::infinity()), ""},
      {RWDBValue(RWDate(1, 1, 2024)), ""},
      {RWDBValue(), ""},
  };
  // 0.1 gives 0.1 and 1e20 gives all 21 digits, and a char gives its code, 65 for 'A'. Infinity, a
  // date, a word and null give a null decimal.
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.asDecimal().asString(), c.decimal) << c.value.asString();
  }
}

}  // namespace
