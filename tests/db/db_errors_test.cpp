/*
 * Checks how GetDBErrCode turns a database status into 0 or DB_ERR_GENERAL, and the exact log
 * records it writes on the way. Cases run as named parameters built with Failure, which fixes the
 * vendor codes and first vendor text so only the message and second vendor text vary. A server
 * message is logged like an error and then a warning, yet still maps to 0. Further cases cover
 * cutting long SQL text and the one-line dump DebugSqlResult writes.
 */
#include <tessel/db_status.h>

#include <gtest/gtest.h>

#include <string>

#include <tessel/platform/log/log_process.h>

namespace {

using Tessel::DB_ERR_GENERAL;
using Tessel::GetDBErrCode;

// Builds a status with vendor codes 19 and 3 and first vendor text "engine text"; GetDBErrCode's
// log shows only `message` and `vendor2`.
RWDBStatus Failure(RWDBStatus::ErrorCode code, const char* message, const char* vendor2) {
  RWDBStatus status(code, message);
  status.setVendor(19, 3, "engine text", vendor2);
  return status;
}

struct ErrCase {
  const char* name;
  RWDBStatus status;
  unsigned long expected;
  std::vector<std::string> texts;  // every record logged, in order
};

class GetDBErrCodeTest : public ::testing::TestWithParam<ErrCase> {};

TEST_P(GetDBErrCodeTest, MapsStatusAndLogsOneRecord) {
  const ErrCase& c = GetParam();
  LogCapture cap;
  EXPECT_EQ(GetDBErrCode(c.status, nullptr), c.expected);
  EXPECT_EQ(cap.texts(), c.texts);
}

// The number after dbErrCode is the status code as logged: serverError 4, serverMessage 6,
// busyTimeout 12. An empty text prints as an empty line, unless both texts are empty; then each is
// replaced by its "not exist" line.
INSTANTIATE_TEST_SUITE_P(
    Statuses, GetDBErrCodeTest,
    ::testing::Values(
        ErrCase{"Success", RWDBStatus(), 0, {}},
        ErrCase{"SuccessIgnoresTexts", Failure(RWDBStatus::ok, "m", "v"), 0, {}},
        ErrCase{"Failure", Failure(RWDBStatus::serverError, "no such table", "detail"),
                DB_ERR_GENERAL,
                {"[Frame]Found an error when visiting database! dbErrCode:4\nno such table\n"
                 "detail\n"}},
        ErrCase{"OnlyVendorText", Failure(RWDBStatus::busyTimeout, "", "database is locked"),
                DB_ERR_GENERAL,
                {"[Frame]Found an error when visiting database! dbErrCode:12\n\n"
                 "database is locked\n"}},
        // A failure without any text is still a failure.
        ErrCase{"FailureWithoutTexts", Failure(RWDBStatus::serverError, "", ""), DB_ERR_GENERAL,
                {"[Frame]Found an error when visiting database! dbErrCode:4\n"
                 "message() not exist\nvendorMessage2() not exist\n"}},
        ErrCase{"ServerWarning", Failure(RWDBStatus::serverMessage, "note", ""), 0,
                {"[Frame]Found an error when visiting database! dbErrCode:6\nnote\n\n",
                 "[Frame]warning message from server, be ignored! TE_SUCCEED will be "
                 "returned.\n"}},
        ErrCase{"ServerWarningWithoutTexts", Failure(RWDBStatus::serverMessage, "", ""), 0,
                {"[Frame]Found an error when visiting database! dbErrCode:6\n"
                 "message() not exist\nvendorMessage2() not exist\n",
                 "[Frame]warning message from server, be ignored! TE_SUCCEED will be "
                 "returned.\n"}}),
    [](const ::testing::TestParamInfo<ErrCase>& info) { return std::string(info.param.name); });

TEST(GetDBErrCodeSqlTest, SqlTextIsLoggedAndLongOnesAreCut) {
  const RWDBStatus status = Failure(RWDBStatus::serverError, "m", "v");
  // With SQL given, its text follows "SQL:" before the message and vendor text.
  const std::string head = "[Frame]Found an error when visiting database! dbErrCode:4\nSQL:";
  const std::string tail = "\nm\nv\n";
  struct {
    std::size_t length;
    std::string logged;
  } cases[] = {
      {10, std::string(10, 'a')},
      {254, std::string(254, 'a')},
      {255, std::string(249, 'a') + "......"},
      {300, std::string(249, 'a') + "......"},
  };
  for (const auto& c : cases) {
    LogCapture cap;
    const std::string sql(c.length, 'a');
    EXPECT_EQ(GetDBErrCode(status, sql.c_str()), DB_ERR_GENERAL);
    ASSERT_EQ(cap.texts().size(), 1u) << c.length;
    EXPECT_EQ(cap.texts()[0], head + c.logged + tail) << c.length;
  }
}

TEST(DebugSqlResultTest, LogsEveryFieldOnOneLine) {
  // The message's trailing space is printed as is, which is why "msg" runs straight into
  // "status.errCode".
  RWDBStatus status(RWDBStatus::serverError, "msg ");
  status.setVendor(2067, 19, "constraint failed", "UNIQUE constraint failed: t.id");
  LogCapture cap;
  Tessel::DebugSqlResult(status);
  ASSERT_EQ(cap.texts().size(), 1u);
  EXPECT_EQ(cap.texts()[0],
            "[Frame][ExecSQL Failed]: status.Message, msg status.errCode: 4 vendor msg1: "
            "constraint failed vendor msg2: UNIQUE constraint failed: t.id vendor code1 = 2067 "
            "vendor code2 = 19");

  RWDBStatus ok;
  cap.clear();
  // A default status logs code 0, empty vendor texts and zero vendor codes, in the same one-line
  // form.
  Tessel::DebugSqlResult(ok);
  EXPECT_EQ(cap.texts(),
            std::vector<std::string>{"[Frame][ExecSQL Failed]: status.Message, status.errCode: 0 "
                                     "vendor msg1:  vendor msg2:  vendor code1 = 0 vendor code2 = 0"});
}

}  // namespace
