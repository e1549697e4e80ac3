// Login tokens and the operation log over the smdb tables of a throw-away
// installation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <tessel/platform/log/log_process.h>
#include <tessel/platform/rwdb/rwdb.h>
#include <tessel/platform/security/db_access.h>
#include <tessel/platform/security/security.h>
#include "support/install_fixture.h"

namespace {

// Each test runs against a throw-away installation from InstallFixture. The helpers record a
// failure through EXPECT_EQ when a call returns nonzero, yet still return what they got.
class Security : public db_test::InstallFixture {
 protected:
  std::string Issue(unsigned int user, const std::string& address, long lifetime) {
    std::string token;
    EXPECT_EQ(0, QUORVCheckAccess::issueToken(user, address, lifetime, token));
    return token;
  }

  static QuorvLogInfo Record(unsigned int user, unsigned int cmd, const char* name) {
    QuorvLogInfo r;
    r.m_uiUserID = user;
    r.m_uiCmdCode = cmd;
    // Copying at most kCmdNameSize - 1 octets keeps a long name out of the last octet of the
    // field.
    std::strncpy(r.m_szCmdName, name, QuorvLogInfo::kCmdNameSize - 1);
    return r;
  }

  std::vector<QuorvLogRow> Read(const QuorvLogQuery& q) {
    std::vector<QuorvLogRow> rows;
    std::string error;
    EXPECT_EQ(0, QuorvCommonDBUtility::QuorvReadLog(q, rows, error)) << error;
    return rows;
  }
};

TEST_F(Security, TokensAreJudgedByExistenceAndExpiry) {
  const std::string live = Issue(12, "", 3600);
  // A lifetime of 0 gives a token that is still known but already expired when checked.
  const std::string expired = Issue(13, "", 0);
  const std::string revoked = Issue(14, "", 3600);
  // Revoking removes the token, so it then reads as unknown rather than expired, and a second
  // revoke also returns unknown.
  ASSERT_EQ(0, QUORVCheckAccess::revokeToken(revoked));
  // Issuing again for the same user and lifetime gives a different token.
  EXPECT_NE(live, Issue(12, "", 3600)) << "each token is fresh";

  const struct {
    std::string token;
    int valid;
  } cases[] = {
      {live, 0},
      {"", QUORV_SEC_TOKEN_UNKNOWN},
      {"never-issued", QUORV_SEC_TOKEN_UNKNOWN},
      {expired, QUORV_SEC_TOKEN_EXPIRED},
      {revoked, QUORV_SEC_TOKEN_UNKNOWN},
  };
  // isValidToken returns 0 for a live token and an error code otherwise, so the table holds codes,
  // not booleans.
  for (const auto& c : cases)
    EXPECT_EQ(c.valid, QUORVCheckAccess::isValidToken(c.token)) << c.token;
  EXPECT_EQ(QUORV_SEC_TOKEN_UNKNOWN, QUORVCheckAccess::revokeToken(revoked));
}

// Expiry is not checked here: the lifetime 0 token of user 13 still yields 13. For an unknown
// token, user keeps its earlier 99.
TEST_F(Security, UserComesFromTheTokenWhateverItsExpiry) {
  unsigned int user = 99;
  EXPECT_EQ(0, QUORVCheckAccess::getUserIDfromToken(Issue(12, "", 3600), user));
  EXPECT_EQ(12u, user);
  EXPECT_EQ(0, QUORVCheckAccess::getUserIDfromToken(Issue(13, "", 0), user));
  EXPECT_EQ(13u, user);
  for (const char* bad : {"", "never-issued"}) {
    user = 99;
    EXPECT_EQ(QUORV_SEC_TOKEN_UNKNOWN, QUORVCheckAccess::getUserIDfromToken(bad, user)) << bad;
    EXPECT_EQ(99u, user);
  }
}

TEST_F(Security, BoundTokenIsAllowedOnlyFromItsAddress) {
  const std::string unbound = Issue(1, "", 3600);
  const std::string bound = Issue(2, "10.0.0.7", 3600);
  const struct {
    std::string token, address;
    bool allowed;
  } cases[] = {
      {unbound, "10.0.0.7", true}, {unbound, "", true},
      {bound, "10.0.0.7", true},   {bound, "10.0.0.8", false},
      {bound, "", false},          {bound, "10.0.0.70", false},
      {"", "10.0.0.7", false},     {"never-issued", "10.0.0.7", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.allowed, QUORVsm::SMInfoCheckMgr::verifyTokenACL(c.token, c.address))
        << c.token << " from " << c.address;
  }
}

TEST_F(Security, TokensAreNeverLogged) {
  // The token must appear in none of the texts held by capture, through checking, an address
  // refusal and revoking.
  LogCapture capture;
  const std::string token = Issue(5, "10.1.1.1", 3600);
  QUORVCheckAccess::isValidToken(token);
  QUORVsm::SMInfoCheckMgr::verifyTokenACL(token, "10.9.9.9");
  QUORVCheckAccess::revokeToken(token);
  for (const std::string& text : capture.texts()) EXPECT_EQ(std::string::npos, text.find(token));
}

TEST_F(Security, LogIsReadNewestFirstAndFiltered) {
  QuorvLogInfo a = Record(12, 100, "Add NE"), b = Record(7, 200, "Delete NE"),
               c = Record(12, 200, "Delete NE");
  // Only c gets these fields set, and c is written last, so the newest row read back must carry
  // each of them.
  c.m_ulResult = 0x42000030;
  c.m_iStatus = 2;
  c.m_iObjectTID = 3;
  c.m_iObjectSubTID = 4;
  c.m_uiMsgWord = 0xA5A5;
  for (const QuorvLogInfo* r : {&a, &b, &c}) {
    // The second argument is read back as the row's flag, 1 here.
    ASSERT_EQ(0, QuorvCommonDBUtility::QuorvWriteLog(r, 1));
  }

  std::vector<QuorvLogRow> all = Read(QuorvLogQuery());
  ASSERT_EQ(3u, all.size());
  EXPECT_GT(all[0].id, all[1].id);
  EXPECT_GT(all[1].id, all[2].id);
  const QuorvLogInfo& got = all[0].info;
  EXPECT_EQ(12u, got.m_uiUserID);
  EXPECT_EQ(200u, got.m_uiCmdCode);
  EXPECT_STREQ("Delete NE", got.m_szCmdName);
  EXPECT_EQ(0x42000030u, got.m_ulResult);
  EXPECT_EQ(2, got.m_iStatus);
  EXPECT_EQ(3, got.m_iObjectTID);
  EXPECT_EQ(4, got.m_iObjectSubTID);
  EXPECT_EQ(0xA5A5u, got.m_uiMsgWord);
  EXPECT_EQ(1, all[0].flag);
  EXPECT_GT(all[0].time, 0);

  const struct {
    QuorvLogQuery query;
    std::vector<unsigned int> users;  // newest first
  } cases[] = {
      {{true, 12, false, 0, 0}, {12, 12}},
      {{false, 0, true, 200, 0}, {12, 7}},
      {{true, 12, true, 100, 0}, {12}},
      {{true, 8, false, 0, 0}, {}},
      {{false, 0, false, 0, 2}, {12, 7}},
  };
  // Each query holds a user filter flag and user, a command filter flag and code, and a row limit,
  // where 0 applies none. For example, limit 2 keeps the two newest rows: c by user 12 and b by
  // user 7.
  for (const auto& c : cases) {
    std::vector<unsigned int> users;
    for (const QuorvLogRow& row : Read(c.query)) users.push_back(row.info.m_uiUserID);
    EXPECT_EQ(c.users, users) << c.query.userId << " " << c.query.cmdCode << " " << c.query.limit;
  }
}

// A name that fills the field without a terminator is written as the whole
// field and no further.
TEST_F(Security, UnterminatedNameIsReadToTheFieldEnd) {
  QuorvLogInfo r = Record(1, 1, "");
  // With every octet of the field set to n there is no terminator; the name read back is one octet
  // shorter than the field, leaving room for one.
  std::memset(r.m_szCmdName, 'n', sizeof r.m_szCmdName);
  ASSERT_EQ(0, QuorvCommonDBUtility::QuorvWriteLog(&r, 0));
  const std::vector<QuorvLogRow> rows = Read(QuorvLogQuery());
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(std::string(QuorvLogInfo::kCmdNameSize - 1, 'n'), rows[0].info.m_szCmdName);
  // A null record is refused with QUORV_SEC_DB_FAILED.
  EXPECT_EQ(QUORV_SEC_DB_FAILED, QuorvCommonDBUtility::QuorvWriteLog(nullptr, 0));
}

TEST_F(Security, WritersInParallelGetDistinctIds) {
  QuorvLogInfo first = Record(9, 9, "first");  // opens the engine before the threads start
  ASSERT_EQ(0, QuorvCommonDBUtility::QuorvWriteLog(&first, 0));
  std::vector<std::thread> writers;
  // Four threads write ten rows each, which makes 41 rows with the first one. Strictly decreasing
  // ids read newest first show that no two writers got the same id.
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < 10; ++i) {
        QuorvLogInfo r = Record(static_cast<unsigned int>(t), static_cast<unsigned int>(i), "w");
        EXPECT_EQ(0, QuorvCommonDBUtility::QuorvWriteLog(&r, 0));
      }
    });
  }
  for (std::thread& w : writers) w.join();
  const std::vector<QuorvLogRow> rows = Read(QuorvLogQuery());
  ASSERT_EQ(41u, rows.size());
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_GT(rows[i - 1].id, rows[i].id);
}

// An smdb installed before the id counter existed: the upgrade seeds the
// counter from the log, so ids carry on after the last row.
TEST_F(Security, LogIdsCarryOnAfterTheCounterIsAdded) {
  for (unsigned int cmd : {1u, 2u, 3u}) {
    QuorvLogInfo r = Record(1, cmd, "before");
    ASSERT_EQ(0, QuorvCommonDBUtility::QuorvWriteLog(&r, 0));
  }
  // Dropping the counter table and setting the schema version back to 1 makes smdb look as it was
  // before the counter existed. The version is kept in a table on PostgreSQL and in user_version
  // on SQLite.
  ASSERT_TRUE(quorvsec::Run("drop table smdb.tbl_LogCounter", {}).isValid());
  ASSERT_TRUE(quorvsec::Run(OnPostgres() ? "update smdb.tbl_SchemaVersion set iVersion = 1"
                                         : "PRAGMA smdb.user_version = 1",
                            {})
                  .isValid());
  ResetAll();  // the next engine finds smdb one step behind

  QuorvLogInfo r = Record(1, 4, "after");
  ASSERT_EQ(0, QuorvCommonDBUtility::QuorvWriteLog(&r, 0));
  const std::vector<QuorvLogRow> rows = Read(QuorvLogQuery());
  ASSERT_EQ(4u, rows.size());
  EXPECT_EQ(4u, rows[0].info.m_uiCmdCode);
  // The new id is one past the highest earlier id, so the counter carries on from the log instead
  // of restarting.
  EXPECT_EQ(rows[1].id + 1, rows[0].id);
}

TEST_F(Security, WithoutTheDatabaseNothingIsValidAndNothingWritten) {
  // ResetAll drops the engine, so the empty configuration written next is the one read.
  ResetAll();
  WriteConfigText("<sysconfigure/>");
  std::string token = "kept";
  unsigned int user = 5;
  EXPECT_EQ(QUORV_SEC_DB_FAILED, QUORVCheckAccess::isValidToken("some-token"));
  EXPECT_EQ(QUORV_SEC_DB_FAILED, QUORVCheckAccess::getUserIDfromToken("some-token", user));
  // Failing calls leave their outputs untouched: user stays 5 and token stays kept.
  EXPECT_EQ(5u, user);
  EXPECT_FALSE(QUORVsm::SMInfoCheckMgr::verifyTokenACL("some-token", ""));
  EXPECT_EQ(QUORV_SEC_DB_FAILED, QUORVCheckAccess::issueToken(1, "", 60, token));
  EXPECT_EQ("kept", token);
  QuorvLogInfo r = Record(1, 1, "x");
  EXPECT_EQ(QUORV_SEC_DB_FAILED, QuorvCommonDBUtility::QuorvWriteLog(&r, 0));
  std::vector<QuorvLogRow> rows;
  std::string error;
  EXPECT_EQ(QUORV_SEC_DB_FAILED, QuorvCommonDBUtility::QuorvReadLog(QuorvLogQuery(), rows, error));
  // The read reports its failure in error as well as in the code.
  EXPECT_FALSE(error.empty());
}

// cleanup first makes the check independent of earlier tests. instance starts the client on first
// use and cleanup ends it, and TraceClient starts in the same way on Instance and ends on Destroy.
TEST(SecurityClient, StartsOnFirstUseAndEndsAtCleanup) {
  QUORVsac::QUORVInstance::cleanup();
  EXPECT_FALSE(QUORVsac::QUORVInstance::started());
  ASSERT_NE(nullptr, QUORVsac::QUORVInstance::instance());
  EXPECT_TRUE(QUORVsac::QUORVInstance::started());
  QUORVsac::QUORVInstance::cleanup();
  EXPECT_FALSE(QUORVsac::QUORVInstance::started());

  ASSERT_NE(nullptr, QUORVcommon::TraceClient::Instance());
  EXPECT_TRUE(QUORVcommon::TraceClient::Started());
  QUORVcommon::TraceClient::Destroy();
  EXPECT_FALSE(QUORVcommon::TraceClient::Started());
}

}  // namespace
