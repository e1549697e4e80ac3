// Faults on the PostgreSQL server: a client process killed inside its
// transaction, and a writer held up by another session's lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/rwdb/db_fixture.h"

namespace {

const char kRoleEnv[] = "TESSEL_PG_CHILD_ROLE";
const char kServerEnv[] = "TESSEL_PG_CHILD_SERVER";
const char kUpEnv[] = "TESSEL_PG_CHILD_UP";

// The child: commits 20 rows, then inserts 30 more in a transaction it
// leaves open, says so and waits to be killed.
TEST(PostgresChild, DISABLED_WritesAndWaits) {
  const char* role = std::getenv(kRoleEnv);
  if (role == nullptr) GTEST_SKIP();
  RWDBConnection conn =
      RWDBManager::database("postgres", std::getenv(kServerEnv), "", "", "MCDB").connection();
  if (!conn.isValid()) _exit(2);
  for (int i = 0; i < 20; ++i)
    conn.executeSql("insert into t values (?, 'committed')", {RWDBValue(i)});
  conn.beginTransaction();
  for (int i = 0; i < 30; ++i)
    conn.executeSql("insert into t values (?, 'open')", {RWDBValue(1000 + i)});
  conn.executeSql("update t set who = 'changed' where id < 10");
  char c = 'r';
  (void)!write(std::atoi(std::getenv(kUpEnv)), &c, 1);
  pause();
  _exit(0);
}

class PostgresFaults : public ::testing::Test, protected DbSession {
 protected:
  void SetUp() override {
    Open(PostgresDriverCase());
    Exec("create table t(id integer primary key, who text)");
  }
};

TEST_F(PostgresFaults, KilledClientLeavesNothingOfItsOpenTransaction) {
  int up[2];
  ASSERT_EQ(pipe(up), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
    setenv(kRoleEnv, "write", 1);
    setenv(kServerEnv, server_.c_str(), 1);
    setenv(kUpEnv, std::to_string(up[1]).c_str(), 1);
    execl("/proc/self/exe", "child", "--gtest_filter=PostgresChild.DISABLED_WritesAndWaits",
          "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(up[1]);
  char c;
  const bool ready = read(up[0], &c, 1) == 1;
  close(up[0]);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(ready) << "the child ended before its transaction was open";

  // The server ends the dead client's session and rolls its work back; its
  // row locks go with it, so a writer of the same rows is not held up.
  db_.environmentHandle()->busyTimeout(5000);
  RWDBConnection fresh = db_.connection();
  RWDBResult w = fresh.executeSql("update t set who = 'after' where id = 1");
  ASSERT_TRUE(w.isValid()) << w.status().message();
  EXPECT_EQ(1, w.rowCount());
  EXPECT_EQ("20", Scalar("select count(*) from t"));
  EXPECT_EQ("0", Scalar("select count(*) from t where who in ('open', 'changed')"));
  RWDBResult again = fresh.executeSql("insert into t values (1000, 'after')");
  EXPECT_TRUE(again.isValid()) << again.status().message();
}

TEST_F(PostgresFaults, LockWaitEndsAfterTheBusyTimeWithAClearStatus) {
  Exec("insert into t values (1, 'first')");
  RWDBConnection holder = db_.connection();
  ASSERT_TRUE(holder.beginTransaction().isValid());
  ASSERT_TRUE(holder.executeSql("update t set who = 'holder' where id = 1").isValid());

  db_.environmentHandle()->busyTimeout(300);
  RWDBConnection writer = db_.connection();
  const auto start = std::chrono::steady_clock::now();
  RWDBResult r = writer.executeSql("update t set who = 'writer' where id = 1");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(RWDBStatus::busyTimeout, r.status().errorCode());
  EXPECT_NE(std::string::npos, r.status().message().std().find("database is locked"))
      << r.status().message();
  EXPECT_NE(std::string::npos, r.status().message().std().find("300 ms"));
  EXPECT_EQ("55P03", r.status().vendorMessage1());  // lock_not_available
  EXPECT_GE(waited, std::chrono::milliseconds(250));

  // A procedure meeting the lock fails the same way, and undoes its work.
  RWDBRegisterProcedure("MCDB.ip_Test_PgLocked", [](RWDBProcContext& c) {
    c.exec("insert into t values (2, 'proc')");
    if (!c.exec("update t set who = 'proc' where id = 1").isValid()) c.fail("locked");
    return 0;
  });
  RWDBResult p = writer.executeSql("exec MCDB..ip_Test_PgLocked");
  EXPECT_EQ(RWDBStatus::busyTimeout, p.status().errorCode()) << p.status().message();
  EXPECT_EQ("55P03", p.status().vendorMessage1());
  RWDBUnregisterProcedure("MCDB.ip_Test_PgLocked");

  ASSERT_TRUE(holder.commitTransaction().isValid());
  EXPECT_TRUE(writer.executeSql("insert into t values (2, 'writer')").isValid());
  EXPECT_EQ("holder,writer", Scalar("select string_agg(who, ',' order by id) from t"));
}

TEST_F(PostgresFaults, SessionEndedByTheServerIsReportedLost) {
  RWDBConnection other = db_.connection();
  RWDBReader spid = other.executeSql("select @@SPID").table().reader();
  ASSERT_TRUE(spid());
  long otherPid = 0;
  spid >> otherPid;
  Exec("select pg_terminate_backend(" + std::to_string(otherPid) + ")");
  // The session is seen as lost between statements, or by the next one.
  for (int i = 0; i < 50 && other.isAlive(); ++i) usleep(10000);
  EXPECT_FALSE(other.isAlive());
  EXPECT_FALSE(other.isValid());
  RWDBResult r = other.executeSql("select 1");
  EXPECT_FALSE(r.isValid());
  EXPECT_EQ(RWDBStatus::notConnected, r.status().errorCode()) << r.status().message();
}

}  // namespace
