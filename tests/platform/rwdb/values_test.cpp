/*
 * Checks the rwdb value types without a database. RWCString is a counted octet string that may
 * hold zeros. RWDate and RWDBDateTime are checked for validity and their text forms. RWDBValue is
 * checked for its type codes, null reads, numeric and text conversions, and equality. RWDBStatus
 * copies are checked to see that they keep their own texts, and TEValue is checked as an RWDBValue
 * that is built from and converted to plain C++ types. Each test builds its values locally, and
 * the only thing shared between tests is the constant kBytesWithZeros.
 */
#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <tessel/platform/rwdb/rw_cstring.h>
#include <tessel/platform/rwdb/status.h>
#include <tessel/platform/rwdb/te_value.h>
#include <tessel/platform/rwdb/value.h>

namespace {

// Five octets with zeros inside and a high octet at the end. The explicit length 5 is needed
// because a plain literal would stop at the first zero.
const std::string kBytesWithZeros("a\0b\0\xff", 5);

// ---- RWCString -------------------------------------------------------------

TEST(RWCStringTest, KeepsZeroOctets) {
  RWCString s(kBytesWithZeros.data(), kBytesWithZeros.size());
  EXPECT_EQ(5u, s.length());
  EXPECT_EQ(kBytesWithZeros, s.std());
  EXPECT_EQ('\0', s.data()[5]);  // terminated after the last octet
  // The copy is appended to while s keeps its length of 5, so appending to one string does not
  // change another that it was copied from.
  RWCString copy = s;
  copy += RWCString("\0z", 2);
  EXPECT_EQ(7u, copy.length());
  EXPECT_EQ(5u, s.length());
}

TEST(RWCStringTest, NullPointerAndEmptyAreNull) {
  EXPECT_TRUE(RWCString().isNull());
  EXPECT_TRUE(RWCString(static_cast<const char*>(nullptr)).isNull());
  // A null pointer with a nonzero length still gives a null string instead of reading three
  // octets.
  EXPECT_TRUE(RWCString(nullptr, 3).isNull());
  EXPECT_FALSE(RWCString("x").isNull());
  RWCString s("abc");
  // Assigning a null pointer to a string that already holds text also makes it null.
  s = static_cast<const char*>(nullptr);
  EXPECT_TRUE(s.isNull());
}

TEST(RWCStringTest, ComparesOctetsAsUnsigned) {
  struct Case {
    RWCString a, b;
    int sign;
  } cases[] = {
      {"abc", "abc", 0},
      {"abc", "abd", -1},
      {"ab", "abc", -1},
      {"\xff", "a", 1},  // high octets sort after ASCII
      {RWCString("a\0b", 3), RWCString("a\0c", 3), -1},
      {RWCString("a\0", 2), "a", 1},
  };
  // The last two cases show that zero octets compare like any other octet, and that a string sorts
  // after a shorter string it begins with, so "a\0" is greater than "a".
  for (const Case& c : cases) {
    // Only the sign of compareTo is checked, reduced to -1, 0 or 1 by (r > 0) - (r < 0); for
    // example, r = 7 gives 1 - 0 = 1.
    int r = c.a.compareTo(c.b);
    EXPECT_EQ(c.sign, (r > 0) - (r < 0)) << c.a << " vs " << c.b;
    EXPECT_EQ(c.sign == 0, c.a == c.b);
    EXPECT_EQ(c.sign < 0, c.a < c.b);
    EXPECT_EQ(c.sign > 0, c.a > c.b);
  }
  EXPECT_TRUE(RWCString("abc") == "abc");
  EXPECT_TRUE("abc" == RWCString("abc"));
  EXPECT_TRUE(RWCString("abc") != "ab");
  EXPECT_EQ(0, RWCString("HeLLo").compareTo("hello", RWCString::ignoreCase));
}

TEST(RWCStringTest, EditingAndSearching) {
  RWCString s("  Hello World  ");
  // With no argument, strip removes trailing spaces only, as the expected "  Hello World" shows.
  EXPECT_EQ(RWCString("  Hello World"), s.strip());
  EXPECT_EQ(RWCString("Hello World  "), s.strip(RWCString::leading));
  EXPECT_EQ(RWCString("Hello World"), s.strip(RWCString::both));
  // index gives an octet offset, or RW_NPOS when nothing matches, and it ignores case only when
  // asked to.
  EXPECT_EQ(2u, s.index("Hello"));
  EXPECT_EQ(RW_NPOS, s.index("hello"));
  EXPECT_EQ(2u, s.index("hello", 0, RWCString::ignoreCase));
  EXPECT_TRUE(s.contains("World"));
  // s(8, 5) takes 5 octets from offset 8. A start past the end gives a null string instead of
  // failing.
  EXPECT_EQ(RWCString("World"), s(8, 5));
  EXPECT_TRUE(s(100, 2).isNull());
  s.toUpper();
  EXPECT_EQ(RWCString("  HELLO WORLD  "), s);
  s.toLower();
  EXPECT_EQ(RWCString("  hello world  "), s);
  RWCString t("abc");
  // Edits return the string, so they chain: x prepended, then "yz", then '!' twice gives xabcyz!!.
  t.prepend("x").append("yz", 2).append('!', 2);
  EXPECT_EQ(RWCString("xabcyz!!"), t);
  // Traced: removing 3 octets at 1 turns xabcyz!! into xyz!!, inserting - at 1 gives x-yz!!, and
  // replacing the first octet with AB gives AB-yz!!.
  t.remove(1, 3).insert(1, "-").replace(0, 1, "AB");
  EXPECT_EQ(RWCString("AB-yz!!"), t);
  EXPECT_EQ(RWCString("ab"), RWCString("a") + "b");
  std::ostringstream os;
  // Streaming writes all three octets, the zero included.
  os << RWCString("a\0b", 3);
  EXPECT_EQ(std::string("a\0b", 3), os.str());
}

// ---- dates -----------------------------------------------------------------

TEST(DateTimeTest, ValidityAndText) {
  // RWDate takes day, month, year, while RWDBDateTime below takes the year first. Validity follows
  // month lengths and leap years, so 29 February exists in 2024 but not in 2023.
  EXPECT_FALSE(RWDate().isValid());
  EXPECT_TRUE(RWDate(29, 2, 2024).isValid());
  EXPECT_FALSE(RWDate(29, 2, 2023).isValid());
  EXPECT_FALSE(RWDate(31, 4, 2023).isValid());
  EXPECT_EQ(RWCString("2024-02-29"), RWDate(29, 2, 2024).asString());
  EXPECT_TRUE(RWDate::today().isValid());
  EXPECT_TRUE(RWDBDateTime::now().isValid());

  RWDBDateTime t(2026, 12, 1, 8, 5, 9);
  EXPECT_EQ(RWCString("2026-12-01 08:05:09"), t.asString());
  // The seventh argument adds three fraction digits after a dot; without it, no fraction is
  // printed.
  EXPECT_EQ(RWCString("2026-12-01 08:05:09.042"),
            RWDBDateTime(2026, 12, 1, 8, 5, 9, 42).asString());
  EXPECT_EQ(RWCString("01/12/2026"), t.asString("%d/%m/%Y"));
  // Hour 24 is rejected instead of being rolled into the next day.
  EXPECT_FALSE(RWDBDateTime(2026, 12, 1, 24, 0, 0).isValid());
  // A default, invalid date-time prints as a null string, not as zeros.
  EXPECT_TRUE(RWDBDateTime().asString().isNull());
  EXPECT_EQ(RWDate(1, 12, 2026), t.date());
}

TEST(DateTimeTest, ParsesText) {
  struct Case {
    const char* text;
    bool valid;
    const char* back;
  } cases[] = {
      {"2026-12-01 08:05:09", true, "2026-12-01 08:05:09"},
      {"2026-12-01T08:05:09.500", true, "2026-12-01 08:05:09.500"},
      {"2026-12-01", true, "2026-12-01 00:00:00"},
      {"2026-13-01", false, ""},
      {"2026-12-01 8:05:09", false, ""},
      {"2026-12-01 08:05:09x", false, ""},
      {"2026-12-01 08:05", false, ""},
      {"", false, ""},
  };
  // Parsing accepts a date alone, a space or T between date and time, and a fraction. A one-digit
  // hour, missing seconds or trailing text makes the result invalid, and an invalid result prints
  // as the empty expected text.
  for (const Case& c : cases) {
    RWDBDateTime t = RWDBDateTime::fromString(c.text);
    EXPECT_EQ(c.valid, t.isValid()) << c.text;
    EXPECT_EQ(RWCString(c.back), t.asString()) << c.text;
  }
  // RWDate::fromString reads the date part and drops the time.
  EXPECT_EQ(RWDate(2, 1, 2000), RWDate::fromString("2000-01-02 10:00:00"));
}

// ---- RWDBValue ---------------------------------------------------------------

TEST(RWDBValueTest, TypeCodesAreFixed) {
  // The C++ type chosen by overload decides the code: char is 1 but signed char is 5, and int is 7
  // but long is 9.
  struct Case {
    RWDBValue v;
    int code;
  } cases[] = {
      {RWDBValue(), 0},
      {RWDBValue('a'), 1},
      {RWDBValue(static_cast<unsigned char>(7)), 2},
      {RWDBValue(static_cast<short>(-3)), 3},
      {RWDBValue(static_cast<unsigned short>(3)), 4},
      {RWDBValue(static_cast<signed char>(-3)), 5},
      {RWDBValue(-7), 7},
      {RWDBValue(7u), 8},
      {RWDBValue(-7L), 9},
      {RWDBValue(7UL), 10},
      {RWDBValue(-7LL), 11},
      {RWDBValue::decimal("1.50"), 12},
      {RWDBValue(1.5f), 13},
      {RWDBValue(1.5), 14},
      {RWDBValue(RWDate(1, 1, 2000)), 15},
      {RWDBValue("text"), 16},
      {RWDBValue(RWDBDateTime(2000, 1, 1)), 17},
      {RWDBValue(RWDBBlob("\0\1", 2)), 20},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, static_cast<int>(c.v.type()));
    // Only the code 0 value is null; every other case carries a value.
    EXPECT_EQ(c.code == 0, c.v.isNull()) << c.code;
  }
}

// Null values of every kind shown read alike: untyped, typed as Int, or built from an invalid date
// or date-time. Each reads as zero, a null string, an empty blob and an invalid date-time.
TEST(RWDBValueTest, NullReadsAsZeroAndEmpty) {
  for (RWDBValue v : {RWDBValue(), RWDBValue::null(RWDBValue::Int),
                      RWDBValue(RWDate()), RWDBValue(RWDBDateTime())}) {
    EXPECT_TRUE(v.isNull());
    EXPECT_EQ(0, v.asInt());
    EXPECT_EQ(0u, v.asUnsignedLong());
    EXPECT_EQ(0.0, v.asDouble());
    EXPECT_TRUE(v.asString().isNull());
    EXPECT_EQ(0u, v.asBlob().length());
    EXPECT_FALSE(v.asDateTime().isValid());
  }
  // A typed null keeps its type while still being null.
  EXPECT_EQ(RWDBValue::Int, RWDBValue::null(RWDBValue::Int).type());
}

TEST(RWDBValueTest, NumericConversions) {
  RWDBValue neg(-1);
  EXPECT_EQ(-1, neg.asShort());
  // -1 wraps for unsigned targets, to 65535 for unsigned short and 4294967295 for unsigned int,
  // unlike doubles, which saturate below.
  EXPECT_EQ(65535, neg.asUnsignedShort());
  EXPECT_EQ(4294967295u, neg.asUnsignedInt());
  EXPECT_EQ(std::numeric_limits<unsigned long>::max(), neg.asUnsignedLong());
  EXPECT_EQ(-1.0, neg.asDouble());

  RWDBValue big(4294967295u);
  // An unsigned int above int's range reads as -1 through asInt but whole through asLong.
  EXPECT_EQ(-1, big.asInt());
  EXPECT_EQ(4294967295L, big.asLong());
  RWDBValue ul(std::numeric_limits<unsigned long>::max());
  EXPECT_EQ(std::numeric_limits<unsigned long>::max(), ul.asUnsignedLong());
  EXPECT_EQ(RWCString("18446744073709551615"), ul.asString());

  RWDBValue d(-2.75);
  // Doubles truncate toward zero, so -2.75 gives -2.
  EXPECT_EQ(-2, d.asInt());
  EXPECT_EQ(-2, d.asShort());
  EXPECT_EQ(0u, d.asUnsignedInt());  // saturates at the target's range
  EXPECT_EQ(std::numeric_limits<int>::max(), RWDBValue(1e300).asInt());
  EXPECT_EQ(std::numeric_limits<short>::min(), RWDBValue(-1e9).asShort());
  // NaN reads as 0 instead of saturating; too large a value gives the target's maximum.
  EXPECT_EQ(0, RWDBValue(std::nan("")).asLong());
  EXPECT_EQ(std::numeric_limits<long>::max(), RWDBValue(1e300).asLong());

  EXPECT_EQ('A', RWDBValue('A').asChar());
  EXPECT_EQ(65, RWDBValue('A').asInt());
  // An unsigned char of 200 reads as 200, not as a negative char.
  EXPECT_EQ(200, RWDBValue(static_cast<unsigned char>(200)).asInt());
}

TEST(RWDBValueTest, TextReadsAsLeadingNumber) {
  struct Case {
    const char* text;
    int i;
    double d;
  } cases[] = {
      {"42abc", 42, 42.0}, {"  -17", -17, -17.0}, {"abc", 0, 0.0},
      {"2.5e1", 2, 25.0},  {"", 0, 0.0},          {"+8", 8, 8.0},
  };
  // Text is read from its start: leading spaces and a sign are accepted, and reading stops at the
  // first character that does not fit. So 2.5e1 gives 2 as an integer but 25.0 as a double, and
  // text with no leading number gives 0.
  for (const Case& c : cases) {
    RWDBValue v(c.text);
    EXPECT_EQ(c.i, v.asInt()) << c.text;
    EXPECT_DOUBLE_EQ(c.d, v.asDouble()) << c.text;
  }
  // The largest unsigned long is read back whole from text.
  EXPECT_EQ(18446744073709551615UL, RWDBValue("18446744073709551615").asUnsignedLong());
  // A decimal truncates to 150 as an integer and keeps its fraction as a double.
  EXPECT_EQ(150, RWDBValue::decimal("150.25").asInt());
  EXPECT_DOUBLE_EQ(150.25, RWDBValue::decimal("150.25").asDouble());
}

TEST(RWDBValueTest, StringAndBlobKeepOctets) {
  RWDBValue s{RWCString(kBytesWithZeros.data(), kBytesWithZeros.size())};
  EXPECT_EQ(RWDBValue::String, s.type());
  EXPECT_EQ(kBytesWithZeros, s.asString().std());
  // A string read as a blob keeps all five octets, zeros included, and a blob read as a string
  // does the same.
  RWDBBlob b = s.asBlob();
  ASSERT_EQ(5u, b.length());
  EXPECT_EQ(kBytesWithZeros, std::string(static_cast<const char*>(b.data()), b.length()));

  RWDBValue blob(RWDBBlob(kBytesWithZeros.data(), kBytesWithZeros.size()));
  EXPECT_EQ(kBytesWithZeros, blob.asBlob().bytes());
  EXPECT_EQ(kBytesWithZeros, blob.asString().std());
  // A char read as a blob gives its single octet.
  EXPECT_EQ(RWCString("x"), RWDBValue('x').asBlob().bytes());

  // A std::string rvalue also makes a String value, and heldBytes gives back the same five octets.
  RWDBValue moved{std::string(kBytesWithZeros)};
  EXPECT_EQ(RWDBValue::String, moved.type());
  EXPECT_EQ(kBytesWithZeros, moved.heldBytes());
}

TEST(RWDBValueTest, AsStringOfEveryType) {
  struct Case {
    RWDBValue v;
    const char* text;
  } cases[] = {
      {RWDBValue(-12), "-12"},
      {RWDBValue(static_cast<unsigned short>(65535)), "65535"},
      {RWDBValue(0.1), "0.1"},
      {RWDBValue(10.5), "10.5"},
      {RWDBValue(1e20), "1e+20"},
      {RWDBValue(0.1f), "0.1"},
      {RWDBValue('q'), "q"},
      {RWDBValue("txt"), "txt"},
      {RWDBValue::decimal("1.50"), "1.50"},
      {RWDBValue(RWDate(3, 4, 2005)), "2005-04-03"},
      {RWDBValue(RWDBDateTime(2005, 4, 3, 2, 1, 0)), "2005-04-03 02:01:00"},
  };
  // As the cases show, 0.1 prints as 0.1, 1e20 takes an exponent, a float 0.1 also prints as 0.1,
  // and a decimal keeps its trailing zero.
  for (const Case& c : cases) EXPECT_EQ(RWCString(c.text), c.v.asString());
  EXPECT_EQ(RWDate(3, 4, 2005), RWDBValue("2005-04-03").asDate());
  EXPECT_EQ(RWDBDateTime(2005, 4, 3, 1, 2, 3), RWDBValue("2005-04-03 01:02:03").asDateTime());
  // An integer is not turned into a date-time.
  EXPECT_FALSE(RWDBValue(5).asDateTime().isValid());
}

TEST(RWDBValueTest, EqualityAndCopies) {
  RWDBValue a("abc");
  RWDBValue b = a;
  EXPECT_EQ(a, b);
  b = RWDBValue("abd");
  EXPECT_NE(a, b);
  EXPECT_EQ(RWCString("abc"), a.asString());
  // Equality compares the type as well as the number, so int 1 and long 1 differ.
  EXPECT_NE(RWDBValue(1), RWDBValue(1L));  // different types
  // Two untyped nulls are equal.
  EXPECT_EQ(RWDBValue(), RWDBValue());
}

// ---- TEValue ---------------------------------------------------------------

// ---- RWDBStatus ------------------------------------------------------------

// Copies share their texts until one of them is changed.
TEST(RWDBStatusTest, CopiesKeepTheirTextsWhenAnotherChanges) {
  const RWDBStatus ok;
  EXPECT_TRUE(ok.isValid());
  EXPECT_TRUE(ok.message().isNull());
  EXPECT_TRUE(ok.vendorMessage2().isNull());

  // The arguments are the error code, the message, the two vendor codes and the two vendor texts,
  // matching the getters read below.
  RWDBStatus failed(RWDBStatus::serverError, "statement failed", 19, 3, "constraint", "detail");
  RWDBStatus copy = failed;
  RWDBStatus other = failed;
  failed.setError(RWDBStatus::busyTimeout, "busy: " + failed.message().std());
  // other's own second vendor text is passed in as its new first text, so setVendor must read its
  // arguments before overwriting them; other ends with "detail" as text 1.
  other.setVendor(5, 6, other.vendorMessage2(), "new detail");

  // copy sees none of the changes made to failed and other after it was taken.
  EXPECT_EQ(RWDBStatus::serverError, copy.errorCode());
  EXPECT_EQ("statement failed", copy.message());
  EXPECT_EQ(19, copy.vendorError1());
  EXPECT_EQ("constraint", copy.vendorMessage1());
  EXPECT_EQ("detail", copy.vendorMessage2());

  EXPECT_EQ(RWDBStatus::busyTimeout, failed.errorCode());
  EXPECT_EQ("busy: statement failed", failed.message());
  // setError leaves the vendor fields as they were.
  EXPECT_EQ("detail", failed.vendorMessage2());

  EXPECT_EQ("statement failed", other.message());
  EXPECT_EQ(5, other.vendorError1());
  EXPECT_EQ(6, other.vendorError2());
  EXPECT_EQ("detail", other.vendorMessage1());
  EXPECT_EQ("new detail", other.vendorMessage2());

  RWDBStatus fresh;
  // A null message passed back into its own status stays null.
  fresh.setError(RWDBStatus::invalidUsage, fresh.message());
  EXPECT_EQ(RWDBStatus::invalidUsage, fresh.errorCode());
  EXPECT_TRUE(fresh.message().isNull());
}

// A default TEValue is null with NoType, and each numeric constructor picks the matching RWDBValue
// type.
TEST(TEValueTest, ConstructorsAndTypes) {
  EXPECT_TRUE(TEValue().isNull());
  EXPECT_EQ(RWDBValue::NoType, TEValue().type());
  EXPECT_EQ(RWDBValue::Int, TEValue(5).type());
  EXPECT_EQ(RWDBValue::Double, TEValue(0.5).type());
  EXPECT_EQ(RWDBValue::UnsignedLong, TEValue(5UL).type());

  // The bool chooses between String and Blob for the same octets, and both keep all five.
  TEValue s(RWCString(kBytesWithZeros.data(), kBytesWithZeros.size()), false);
  EXPECT_EQ(RWDBValue::String, s.type());
  EXPECT_EQ(kBytesWithZeros, s.asBlob().bytes());
  TEValue bl(RWCString(kBytesWithZeros.data(), kBytesWithZeros.size()), true);
  EXPECT_EQ(RWDBValue::Blob, bl.type());
  EXPECT_EQ(kBytesWithZeros, bl.asBlob().bytes());

  RWDBValue db(static_cast<unsigned short>(9));
  TEValue wrapped(db);
  EXPECT_EQ(RWDBValue::UnsignedShort, wrapped.type());
  // A TEValue built from an RWDBValue keeps its type and compares equal to it.
  EXPECT_EQ(db, wrapped);
}

TEST(TEValueTest, ConversionOperators) {
  // -2 wraps for unsigned targets, to 254, 65534 and 4294967294, as -1 did for RWDBValue above.
  TEValue v(-2);
  EXPECT_EQ(-2, static_cast<char>(v));
  EXPECT_EQ(254, static_cast<unsigned char>(v));
  EXPECT_EQ(-2, static_cast<short>(v));
  EXPECT_EQ(65534, static_cast<unsigned short>(v));
  EXPECT_EQ(-2, static_cast<int>(v));
  EXPECT_EQ(4294967294u, static_cast<unsigned int>(v));
  EXPECT_EQ(-2L, static_cast<long>(v));
  EXPECT_EQ(std::numeric_limits<unsigned long>::max() - 1, static_cast<unsigned long>(v));
  EXPECT_EQ(-2.0f, static_cast<float>(v));
  EXPECT_EQ(-2.0, static_cast<double>(v));
  TEValue d(3.9);
  // Implicit conversion to int truncates 3.9 to 3.
  int i = d;
  EXPECT_EQ(3, i);
}

TEST(TEValueTest, CopiesShareNothing) {
  TEValue a(RWCString("first"), false);
  TEValue b(a);
  TEValue c;
  c = a;
  // Reassigning a leaves b and c each holding its own "first".
  a = TEValue(RWCString("second"), false);
  EXPECT_EQ(RWCString("first"), b.asString());
  EXPECT_EQ(RWCString("first"), c.asString());
  EXPECT_EQ(RWCString("second"), a.asString());
  // A TEValue can be read and deleted through an RWDBValue pointer.
  RWDBValue* base = new TEValue(7);
  EXPECT_EQ(7, base->asInt());
  delete base;  // virtual destructor
}

}  // namespace
