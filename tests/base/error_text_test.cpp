/*
 * Checks how numeric result codes map to names through Tessel::ErrorName and to texts through
 * Tessel::ErrorText. A table pairs each library, bus and database status code with its expected
 * name; each code must give that name and a text that no other code shares. Further tests pin the
 * bus codes to the platform's values and read an int holding a code through unsigned long. They
 * also check that 0 reads as success and that codes not in the table give a null name and "unknown
 * code".
 */
#include <tessel/errors.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include <tessel/platform/rwdb/status.h>

namespace {

// Pairs a code with the exact string ErrorName must return for it.
struct Named {
  unsigned long code;
  const char* name;
};

// Every code the library and the bus return, and the database status kinds.
const Named kCodes[] = {
    {Tessel::ERR_FAILED, "ERR_FAILED"},
    {Tessel::ERR_ENCODE, "ERR_ENCODE"},
    {Tessel::ERR_DECODE, "ERR_DECODE"},
    {Tessel::ERR_NO_MEMORY, "ERR_NO_MEMORY"},
    {Tessel::ERR_PING_FAILED, "ERR_PING_FAILED"},
    {Tessel::ERR_MSG_REFUSED, "ERR_MSG_REFUSED"},
    {Tessel::DB_ERR_GENERAL, "DB_ERR_GENERAL"},
    {Tessel::DB_ERR_FILE_OPEN, "DB_ERR_FILE_OPEN"},
    {Tessel::DB_ERR_EXEC, "DB_ERR_EXEC"},
    {Tessel::ERR_FILE_IO, "ERR_FILE_IO"},
    {Tessel::ERR_OPLOG, "ERR_OPLOG"},
    {Tessel::ERR_UNREACHABLE, "ERR_UNREACHABLE"},
    {Tessel::ERR_NO_SERVICE, "ERR_NO_SERVICE"},
    {Tessel::ERR_BAD_REQUEST, "ERR_BAD_REQUEST"},
    {Tessel::ERR_BAD_ANSWER, "ERR_BAD_ANSWER"},
    {Tessel::ERR_REFUSED, "ERR_REFUSED"},
    {RWDBStatus::noMem, "RWDBStatus::noMem"},
    {RWDBStatus::typeConversion, "RWDBStatus::typeConversion"},
    {RWDBStatus::dbNotFound, "RWDBStatus::dbNotFound"},
    {RWDBStatus::serverError, "RWDBStatus::serverError"},
    {RWDBStatus::notConnected, "RWDBStatus::notConnected"},
    {RWDBStatus::serverMessage, "RWDBStatus::serverMessage"},
    {RWDBStatus::notSupported, "RWDBStatus::notSupported"},
    {RWDBStatus::invalidUsage, "RWDBStatus::invalidUsage"},
    {RWDBStatus::endOfFetch, "RWDBStatus::endOfFetch"},
    {RWDBStatus::columnNotFound, "RWDBStatus::columnNotFound"},
    {RWDBStatus::procNotFound, "RWDBStatus::procNotFound"},
    {RWDBStatus::busyTimeout, "RWDBStatus::busyTimeout"},
    {RWDBStatus::applicationError, "RWDBStatus::applicationError"},
};

// Each text goes into a set, and a failed insert means two codes share a text. SCOPED_TRACE labels
// every failure with the code's name, and ASSERT_NE stops before EXPECT_STREQ could compare
// against a null name.
TEST(ErrorText, EveryCodeHasItsNameAndATextOfItsOwn) {
  std::set<std::string> texts;
  for (const Named& c : kCodes) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(Tessel::ErrorName(c.code), nullptr);
    EXPECT_STREQ(Tessel::ErrorName(c.code), c.name);
    const std::string text = Tessel::ErrorText(c.code);
    EXPECT_NE(text, "unknown code");
    EXPECT_TRUE(texts.insert(text).second) << "shared text: " << text;
  }
}

// The bus codes equal the QUORV platform constants, and two of them are pinned to their literal
// values.
TEST(ErrorText, BusCodesAreThePlatformsOwn) {
  EXPECT_EQ(Tessel::ERR_UNREACHABLE, 0x41016901UL);
  EXPECT_EQ(Tessel::ERR_UNREACHABLE, QUORV_ERR_UNREACHABLE);
  EXPECT_EQ(Tessel::ERR_NO_SERVICE, 0x41016902UL);
  EXPECT_EQ(Tessel::ERR_REFUSED, QUORV_ERR_REFUSED);
}

// ERR_BUS_DOWN stored in an int and widened to unsigned long must still be named ERR_BUS_DOWN. The
// 32-bit pattern 0xFFFFFFFF must give that name too.
TEST(ErrorText, AnIntsMinusOneReadsAsTheBusNotJoined) {
  const int fromSynSendMsg = Tessel::ERR_BUS_DOWN;
  EXPECT_STREQ(Tessel::ErrorName(static_cast<unsigned long>(fromSynSendMsg)), "ERR_BUS_DOWN");
  EXPECT_STREQ(Tessel::ErrorName(0xFFFFFFFFUL), "ERR_BUS_DOWN");
  // A code held in an int keeps its meaning (0x41016901 fits; sign-extended
  // values are read by their lower 32 bits).
  const int held = static_cast<int>(Tessel::ERR_UNREACHABLE);
  EXPECT_STREQ(Tessel::ErrorName(static_cast<unsigned long>(held)), "ERR_UNREACHABLE");
}

// 0 reads as success. The codes in the loop, including a defined bus code with bit 32 added, give
// no name and "unknown code", so bits above the low 32 are not simply ignored here.
TEST(ErrorText, SuccessAndUnknownCodes) {
  EXPECT_STREQ(Tessel::ErrorText(0), "success");
  for (unsigned long code : {14UL, 0x4101F001UL, 0x41016907UL, 0x100000000UL + 0x41016901UL}) {
    SCOPED_TRACE(code);
    EXPECT_STREQ(Tessel::ErrorText(code), "unknown code");
    EXPECT_EQ(Tessel::ErrorName(code), nullptr);
  }
}

}  // namespace
