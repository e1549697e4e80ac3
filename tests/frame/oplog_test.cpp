// The operation log and the token check of incoming messages, in this
// process: messages made here, judged and logged as the bus would have the
// serving task do it.
#include <tessel/db_status.h>
#include <tessel/oplog.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include <tessel/platform/bus/bus.h>
#include <tessel/platform/dbengine/db_engine.h>
#include <tessel/platform/log/log_process.h>
#include <tessel/platform/rwdb/rwdb.h>
#include <tessel/platform/security/security.h>
#include "support/install_fixture.h"

namespace {

using Tessel::ERR_OPLOG;

struct MsgDeleter {
  // Messages come from QuorvNewMsgWithPayload, so the smart pointer hands them back through
  // QuorvDeleteMsg rather than delete.
  void operator()(QuorvCmdMSG* m) const { QuorvDeleteMsg(m); }
};
using MsgPtr = std::unique_ptr<QuorvCmdMSG, MsgDeleter>;

// Builds an empty-payload message with cmd written at kOffCmd and 0x01020304 at byte 4.
// FillLogInfo is expected to copy that word into m_uiMsgWord. The token is set as given, and the
// source address defaults to 10.0.0.1.
MsgPtr Message(unsigned int cmd, const std::string& token, const std::string& sip = "10.0.0.1") {
  MsgPtr msg(QuorvNewMsgWithPayload(nullptr, 0));
  quorvbus::Put32(msg->Data(), quorvbus::kOffCmd, cmd);
  quorvbus::Put32(msg->Data(), 4, 0x01020304);
  QuorvMsgSetToken(msg.get(), token);
  QuorvMsgSetSIP(msg.get(), sip);
  return msg;
}

// Makes `request` the request the current task of this thread serves.
class Serving {
 public:
  // task_ is declared before scope_, so the task is built before the scope takes its address and
  // is destroyed only after the scope has ended. The request is attached once both exist.
  explicit Serving(const QuorvCmdMSG* request) : task_(nullptr), scope_(&task_) {
    task_.SetRequestMsg(request);
  }

 private:
  QuorvGnlTask task_;
  QuorvCurrentTaskScope scope_;
};

class OpLog : public db_test::InstallFixture {
 protected:
  void SetUp() override {
    InstallFixture::SetUp();
    // The catalogue rows cover three cases: 4000000001 is a command code above the signed 32-bit
    // range, 501 has a long name for testing a reused record, and 502's 100-character name is
    // wider than the name field.
    Exec("insert into smdb.tbl_CmdInfo (CmdID, ObjectTID, ObjectSubTID, CmdName) values"
         " (4000000001, 7, 8, 'Add NE'), (501, 1, 2, 'Delete a very long named object')");
    Exec("insert into smdb.tbl_CmdInfo (CmdID, ObjectTID, ObjectSubTID, CmdName) values (502, 0,"
         " 0, '" + std::string(100, 'L') + "')");
  }

  void Exec(const std::string& sql) {
    RWDBConnection* conn = nullptr;
    // The guard takes a pooled connection and fills conn, which is checked before use; the
    // connection is given back when the guard leaves scope.
    GuardConn guard(conn, CVrelDBConnPoolMgr::Instance()->GetDBConnMgr());
    ASSERT_NE(nullptr, conn);
    RWDBResult r = conn->executeSql(sql);
    ASSERT_TRUE(r.isValid()) << r.status().message().std();
  }

  std::string Issue(unsigned int user, const std::string& address, long lifetime) {
    std::string token;
    // Issues a token for user, bound to address, with the given lifetime. The tests use an empty
    // address for an unbound token and a lifetime of 0 for one that is already expired.
    EXPECT_EQ(0, QUORVCheckAccess::issueToken(user, address, lifetime, token));
    return token;
  }

  std::vector<QuorvLogRow> Log() {
    std::vector<QuorvLogRow> rows;
    std::string error;
    // The default query reads every row of the operation log.
    EXPECT_EQ(0, QuorvCommonDBUtility::QuorvReadLog(QuorvLogQuery(), rows, error)) << error;
    return rows;
  }
};

// ---- FillLogInfo -------------------------------------------------------------

TEST_F(OpLog, FillLogInfoTakesTheCatalogueRowAndTheHeader) {
  const struct {
    unsigned long result;
    int status;
  } cases[] = {{0, 0}, {5, 2}, {ERR_OPLOG, 2}};
  for (const auto& c : cases) {
    QuorvLogInfo record;
    record.m_uiUserID = 33;
    ASSERT_EQ(0, Tessel::FillLogInfo(record, Message(4000000001u, "").get(), c.result));
    EXPECT_EQ(7, record.m_iObjectTID);
    EXPECT_EQ(8, record.m_iObjectSubTID);
    EXPECT_STREQ("Add NE", record.m_szCmdName);
    EXPECT_EQ(4000000001u, record.m_uiCmdCode);
    EXPECT_EQ(0x01020304u, record.m_uiMsgWord);
    EXPECT_EQ(c.result, record.m_ulResult);
    EXPECT_EQ(c.status, record.m_iStatus);
    // The user ID set before the call is left as it was.
    EXPECT_EQ(33u, record.m_uiUserID);
  }
}

// A reused record keeps no tail of a longer earlier name; a name as wide as
// the field or wider is cut and terminated.
TEST_F(OpLog, FillLogInfoCutsAndTerminatesTheName) {
  QuorvLogInfo record;
  ASSERT_EQ(0, Tessel::FillLogInfo(record, Message(501, "").get(), 0));
  EXPECT_STREQ("Delete a very long named object", record.m_szCmdName);
  ASSERT_EQ(0, Tessel::FillLogInfo(record, Message(4000000001u, "").get(), 0));
  EXPECT_STREQ("Add NE", record.m_szCmdName);
  // sizeof "Add NE" is 7, one past the terminator at index 6. Index 7 held the 'a' of the earlier
  // "Delete a very..." name, so a zero there shows that the old tail was cleared.
  EXPECT_EQ(0, record.m_szCmdName[sizeof "Add NE"]);

  // Fills the whole field with no terminator, so the next check shows that FillLogInfo itself
  // terminates the cut name.
  std::memset(record.m_szCmdName, 'x', sizeof record.m_szCmdName);
  ASSERT_EQ(0, Tessel::FillLogInfo(record, Message(502, "").get(), 0));
  // The 100-character name is cut to kCmdNameSize - 1 characters, leaving room for the terminator.
  EXPECT_EQ(std::string(QuorvLogInfo::kCmdNameSize - 1, 'L'), record.m_szCmdName);
}

TEST_F(OpLog, FillLogInfoFailuresLeaveTheRecordAlone) {
  QuorvLogInfo record;
  std::strcpy(record.m_szCmdName, "before");
  record.m_iObjectTID = 9;
  LogCapture capture;
  // A null message and a command code missing from the catalogue both give ERR_OPLOG, and the
  // missing code 777 is traced.
  EXPECT_EQ(static_cast<int>(ERR_OPLOG), Tessel::FillLogInfo(record, nullptr, 0));
  EXPECT_EQ(static_cast<int>(ERR_OPLOG), Tessel::FillLogInfo(record, Message(777, "").get(), 0));
  EXPECT_TRUE(capture.contains("[Frame][FillLogInfo] select tbl_CmdInfo where CmdID=777 error."));

  Exec("drop table smdb.tbl_CmdInfo");
  // With the table gone, the query itself fails and a code other than ERR_OPLOG comes back. After
  // both kinds of failure, the record still holds its earlier values.
  const int rc = Tessel::FillLogInfo(record, Message(501, "").get(), 0);
  EXPECT_NE(0, rc);
  EXPECT_NE(static_cast<int>(ERR_OPLOG), rc);
  EXPECT_STREQ("before", record.m_szCmdName);
  EXPECT_EQ(9, record.m_iObjectTID);
}

// ---- WriteOperationLog --------------------------------------------------------

TEST_F(OpLog, WriteOperationLogTakesTheUserFromTheToken) {
  MsgPtr request = Message(501, Issue(12, "10.0.0.1", 3600));
  Serving serving(request.get());
  QuorvLogInfo record;
  ASSERT_EQ(0, Tessel::FillLogInfo(record, request.get(), 0));
  LogCapture capture;
  ASSERT_EQ(0, Tessel::WriteOperationLog(&record, 0));
  // The record's user starts at 0 and is replaced by the user from the token; the change is traced
  // with the command code.
  EXPECT_TRUE(capture.contains("[Frame][WriteOperationLog]cmdcode 501 change userid from 0 to 12"));
  EXPECT_EQ(12u, record.m_uiUserID);
  const std::vector<QuorvLogRow> rows = Log();
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(12u, rows[0].info.m_uiUserID);
  EXPECT_STREQ("Delete a very long named object", rows[0].info.m_szCmdName);

  capture.clear();
  ASSERT_EQ(0, Tessel::WriteOperationLog(&record, 0));  // already right: no change traced
  EXPECT_TRUE(capture.texts().empty());
}

// Whatever is wrong with the token, the record is written as it is.
TEST_F(OpLog, WriteOperationLogWritesTheRecordWhenTheTokenFails) {
  // The first four tokens fail when read or checked, and the last is absent; the traces differ
  // only in how they end.
  const struct {
    const char* name;
    std::string token, sip, trace;
  } cases[] = {
      {"bound elsewhere", Issue(12, "10.0.0.9", 3600), "10.0.0.1", "get token error."},
      {"expired", Issue(12, "", 0), "10.0.0.1", "get token error."},
      {"unknown", "never-issued", "10.0.0.1", "get token error."},
      {"unreadable", "bad token", "10.0.0.1", "get token error."},
      {"none", "", "10.0.0.1", "get userid from token error."},
  };
  for (const auto& c : cases) {
    MsgPtr request = Message(501, c.token, c.sip);
    Serving serving(request.get());
    QuorvLogInfo record;
    record.m_uiUserID = 4;
    record.m_uiCmdCode = 501;
    LogCapture capture;
    // Every failure still returns 0 and writes one row with the user the record already had, so
    // five rows are expected after the loop.
    EXPECT_EQ(0, Tessel::WriteOperationLog(&record, 0)) << c.name;
    EXPECT_TRUE(capture.contains("[Frame][WriteOperationLog]cmdcode 501 " + c.trace)) << c.name;
    EXPECT_EQ(4u, Log().at(0).info.m_uiUserID) << c.name;
  }
  EXPECT_EQ(5u, Log().size());
}

TEST_F(OpLog, WriteOperationLogOutsideATaskAndWithoutARecord) {
  QuorvLogInfo record;
  record.m_uiCmdCode = 9;
  LogCapture capture;
  // With no request being served, the token cannot be got, yet the row is still written. A null
  // record returns ERR_OPLOG and adds no row, as the count of 1 shows.
  EXPECT_EQ(0, Tessel::WriteOperationLog(&record, 0));
  EXPECT_TRUE(capture.contains("[Frame][WriteOperationLog]cmdcode 9 get token error."));
  EXPECT_EQ(static_cast<int>(ERR_OPLOG), Tessel::WriteOperationLog(nullptr, 0));
  EXPECT_EQ(1u, Log().size());

  ResetAll();
  // After the install is reset with an empty configuration, the write fails with
  // QUORV_SEC_DB_FAILED.
  WriteConfigText("<sysconfigure/>");
  EXPECT_EQ(QUORV_SEC_DB_FAILED, Tessel::WriteOperationLog(&record, 0));
}

// ---- the pre-work check ---------------------------------------------------------

class PreWork : public OpLog {
 protected:
  void SetUp() override {
    OpLog::SetUp();
    LogCapture capture;
    // Installs the token check for every incoming message; it is read back as check_ so the tests
    // can call it directly.
    ASSERT_EQ(0, Tessel::SetPreWorkForMessage());
    EXPECT_TRUE(capture.contains(
        "[Frame][SetPreWorkForMessage] Begin to set prework for every message."));
    EXPECT_TRUE(capture.contains("[Frame][SetPreWorkForMessage] Set prework for message success."));
    check_ = GetPreWorkTaskMsgFunc();
    ASSERT_NE(nullptr, check_);
  }
  void TearDown() override {
    // The check is process-wide, so it is cleared before the base teardown to keep it out of later
    // tests.
    SetPreWorkTaskMsgFunc(nullptr);
    OpLog::TearDown();
  }
  QuorvPreWorkFunc check_ = nullptr;
};

TEST_F(PreWork, JudgesTheTokenOfTheMessage) {
  const struct {
    const char* name;
    std::string token;
    int verdict;
    std::string trace;  // "" for none
  } cases[] = {
      {"valid", Issue(12, "", 3600), 1, ""},
      {"valid from its address", Issue(12, "10.0.0.1", 3600), 1, ""},
      {"valid, bound elsewhere", Issue(12, "10.9.9.9", 3600), 0,
       "[Frame][PreworkMessage] Message's token is invalid, cmdcode=501"},
      {"none", "", 1, ""},
      {"expired", Issue(12, "", 0), 0,
       "[Frame][PreworkMessage] Message's token is invalid, cmdcode=501"},
      {"unknown", "never-issued", 0,
       "[Frame][PreworkMessage] Message's token is invalid, cmdcode=501"},
      {"unreadable", "bad\ttoken", 0,
       "[Frame][PreworkMessage] Get message's token fail, retCode = 0"},
      {"too long", std::string(kMaxTokenLength + 1, 'a'), 0,
       "[Frame][PreworkMessage] Get message's token fail, retCode = 0"},
  };
  // A verdict of 1 lets the message through and 0 rejects it. A missing token passes. A readable
  // token fails when unknown, expired or bound to an address other than 10.0.0.1. A token that
  // cannot be read at all, malformed or longer than kMaxTokenLength, fails earlier with a
  // different trace, and accepted messages log nothing.
  for (const auto& c : cases) {
    MsgPtr msg = Message(501, c.token);
    LogCapture capture;
    EXPECT_EQ(c.verdict, check_(msg.get())) << c.name;
    if (c.trace.empty()) {
      EXPECT_TRUE(capture.texts().empty()) << c.name;
    } else {
      EXPECT_EQ(std::vector<std::string>{c.trace}, capture.texts()) << c.name;
    }
  }
  LogCapture capture;
  // A null message is rejected with the same trace as an unreadable token.
  EXPECT_EQ(0, check_(nullptr));
  EXPECT_TRUE(capture.contains("[Frame][PreworkMessage] Get message's token fail, retCode = 0"));
}

// The message judged is the one handed in, not the request the current
// task happens to serve.
TEST_F(PreWork, IgnoresTheRequestTheTaskServes) {
  MsgPtr good = Message(501, Issue(12, "", 3600));
  MsgPtr bad = Message(502, "never-issued");
  {
    Serving serving(good.get());
    // Here bad is judged while good is being served, and below the reverse, so the verdict can
    // only come from the argument.
    EXPECT_EQ(0, check_(bad.get()));
  }
  {
    Serving serving(bad.get());
    EXPECT_EQ(1, check_(good.get()));
  }
}

}  // namespace
