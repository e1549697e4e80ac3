/*
 * Checks the trace functions, which format printf-style text, prefix it with "[Frame]" and pass it
 * to the platform log, captured here by LogCapture. TraceError logs at error level with its code,
 * Trace logs at error level with code 0, and TraceWarn and TraceInfo use their own levels, all
 * with no source line. Messages longer than 4094 characters are cut to 4094 before the prefix is
 * added, and Itoa writes an int as decimal text.
 */
#include <tessel/trace.h>

#include <tessel/platform/log/log_process.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TraceTest, EachFunctionWritesPrefixedTextAtItsLevelAndCode) {
  LogCapture cap;
  Tessel::TraceError(17, "value %d", 3);
  Tessel::Trace("value %d", 3);
  Tessel::TraceWarn("[Op] %s", "warned");
  Tessel::TraceInfo("[Op] %s.", "done");

  std::vector<LogRecord> r = cap.records();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].text, "[Frame]value 3");
  EXPECT_EQ(r[0].level, LOG_LEVEL_ERROR);
  EXPECT_EQ(r[0].code, 17u);
  EXPECT_EQ(r[1].text, "[Frame]value 3");
  EXPECT_EQ(r[1].level, LOG_LEVEL_ERROR);
  EXPECT_EQ(r[1].code, 0u);
  EXPECT_EQ(r[2].text, "[Frame][Op] warned");
  EXPECT_EQ(r[2].level, LOG_LEVEL_WARN);
  EXPECT_EQ(r[3].text, "[Frame][Op] done.");
  EXPECT_EQ(r[3].level, LOG_LEVEL_INFO);
  for (const LogRecord& rec : r) EXPECT_EQ(rec.line, -1);  // no location
}

// The lengths sit around the limit: 4095 loses one character, 4094 and 4093 are kept whole, and an
// empty message still logs the bare prefix. message[0] is set to 'a' so that a cut taken from the
// front would not match.
TEST(TraceTest, LongMessagesAreCutTo4094Characters) {
  struct Case { size_t length; size_t kept; };
  const Case cases[] = {{5000, 4094}, {4095, 4094}, {4094, 4094}, {4093, 4093}, {0, 0}};
  for (const Case& c : cases) {
    LogCapture cap;
    std::string message(c.length, 'x');
    if (c.length > 0) message[0] = 'a';
    Tessel::Trace("%s", message.c_str());
    ASSERT_EQ(cap.records().size(), 1u);
    EXPECT_EQ(cap.records()[0].text, "[Frame]" + message.substr(0, c.kept)) << c.length;
  }
}

// The last case writes INT_MIN as -2147483647 - 1, because the literal 2147483648 does not fit in
// int. It must print with its sign and all ten digits.
TEST(TraceTest, ItoaWritesPlainDecimal) {
  EXPECT_EQ(Tessel::Itoa(0), "0");
  EXPECT_EQ(Tessel::Itoa(42), "42");
  EXPECT_EQ(Tessel::Itoa(-7), "-7");
  EXPECT_EQ(Tessel::Itoa(2147483647), "2147483647");
  EXPECT_EQ(Tessel::Itoa(-2147483647 - 1), "-2147483648");
}

}  // namespace
