// Faults between OS processes sharing the database files.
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

// Roles a child process plays.  The child is this test program started
// again (fork and exec, so that it shares no engine state with the parent)
// running the disabled test below with the role in its environment.
void RunRole(const std::string& role, const std::string& folder, int up, int down) {
  // Tells the parent the role has reached its waiting point, by writing one byte that WaitReady
  // reads.
  auto ready = [up] {
    char c = 'r';
    (void)!write(up, &c, 1);
  };
  // Blocks until Stop writes a byte or the parent's write end closes.
  auto wait = [down] {
    char c;
    (void)!read(down, &c, 1);
  };
  RWDBConnection conn = RWDBManager::database("sqlite", folder, "u", "p", "MCDB").connection();
  if (role == "hold") {
    // hold takes the write lock with an open transaction and an insert, then keeps it until the
    // parent calls Stop.
    if (!conn.beginTransaction().isValid()) return;
    conn.executeSql("insert into MCDB..t values (1, 'child')");
    ready();
    wait();
    conn.commitTransaction();
  } else if (role == "die") {
    // die commits 50 rows, ids 0 to 49, in five batches of ten, then leaves 30 rows, ids 1000 to
    // 1029, in an open transaction.
    for (int batch = 0; batch < 5; ++batch) {
      conn.beginTransaction();
      for (int i = 0; i < 10; ++i) {
        conn.executeSql("insert into t values (?, 'committed')", {RWDBValue(batch * 10 + i)});
      }
      conn.commitTransaction();
    }
    conn.beginTransaction();
    for (int i = 0; i < 30; ++i) {
      conn.executeSql("insert into t values (?, 'open')", {RWDBValue(1000 + i)});
    }
    ready();
    wait();  // killed here
  }
}

// Skipped in a normal run; reached only through the filter and flag Child passes, and skipped too
// when the role variable is unset.
TEST(ProcessChild, DISABLED_Role) {
  const char* role = getenv("TESSEL_CHILD_ROLE");
  if (role == nullptr) GTEST_SKIP();
  RunRole(role, getenv("TESSEL_CHILD_FOLDER"), atoi(getenv("TESSEL_CHILD_UP")),
          atoi(getenv("TESSEL_CHILD_DOWN")));
  // _exit ends the child at once, without running gtest's remaining work, static destructors or
  // atexit handlers.
  _exit(0);
}

class Child {
 public:
  Child(const std::string& role, const std::string& folder) {
    // With SIGPIPE ignored, a write to a pipe whose reader has gone fails instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
    // If a pipe can't be made, pid_ stays -1, so started() is false and Stop and Kill do nothing.
    if (pipe(up_) != 0 || pipe(down_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // The child's stdout goes to /dev/null so its gtest output stays out of the parent's.
      int quiet = open("/dev/null", O_WRONLY);
      if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
      setenv("TESSEL_CHILD_ROLE", role.c_str(), 1);
      setenv("TESSEL_CHILD_FOLDER", folder.c_str(), 1);
      // The pipe descriptors survive exec, so passing their numbers in the environment is enough
      // for the child to use them.
      setenv("TESSEL_CHILD_UP", std::to_string(up_[1]).c_str(), 1);
      setenv("TESSEL_CHILD_DOWN", std::to_string(down_[0]).c_str(), 1);
      execl("/proc/self/exe", "child", "--gtest_filter=ProcessChild.DISABLED_Role",
            "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
      // Reached only if exec fails; the parent's WaitReady then sees end of file and returns
      // false.
      _exit(127);
    }
    // The parent closes the child's ends so that reading up_[0] gives end of file once the child
    // exits.
    close(up_[1]);
    close(down_[0]);
  }
  ~Child() {
    // Lets a child still running finish before its pipes are closed.
    Stop();
    close(up_[0]);
    close(down_[1]);
  }
  // Blocks until the child is ready; false when it ended first.
  bool WaitReady() {
    char c;
    return read(up_[0], &c, 1) == 1;
  }
  // Lets the child finish and waits for it.
  void Stop() {
    if (pid_ <= 0) return;
    char c = 'c';
    (void)!write(down_[1], &c, 1);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  // SIGKILL ends the child with no chance to commit or clean up; waitpid reaps it.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int up_[2] = {-1, -1};
  int down_[2] = {-1, -1};
};

class ProcessFaults : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    Exec("create table t(id integer primary key, who text)");
  }
};

TEST_F(ProcessFaults, WriterWaitsItsBusyTimeThenFailsWhileAnotherProcessWrites) {
  Child child("hold", folder());
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.WaitReady());

  // The writer retries for 300 ms while the child holds the lock, then fails; the 250 ms lower
  // bound below leaves room for clock granularity.
  db_.environmentHandle()->busyTimeout(300);
  RWDBConnection writer = db_.connection();
  ASSERT_TRUE(writer.isValid()) << writer.status().message();
  const auto start = std::chrono::steady_clock::now();
  RWDBResult r = writer.executeSql("insert into MCDB..t values (2, 'parent')");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(RWDBStatus::busyTimeout, r.status().errorCode());
  EXPECT_NE(std::string::npos, r.status().message().std().find("database is locked"))
      << r.status().message();
  EXPECT_NE(std::string::npos, r.status().message().std().find("300 ms"));
  EXPECT_EQ(5, r.status().vendorError2());  // the engine's own busy code
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  // A transaction cannot begin either, and readers are not held up.
  EXPECT_EQ(RWDBStatus::busyTimeout, writer.beginTransaction().errorCode());
  // Counts 0 because the child's insert is not committed yet.
  EXPECT_EQ("0", Scalar("select count(*) from t"));

  child.Stop();
  // Stop lets the child commit its row, so the same insert now succeeds and the count becomes 2.
  RWDBResult after = writer.executeSql("insert into MCDB..t values (2, 'parent')");
  EXPECT_TRUE(after.isValid()) << after.status().message();
  EXPECT_EQ("2", Scalar("select count(*) from t"));
}

TEST_F(ProcessFaults, KilledWriterKeepsItsCommitsAndLosesItsOpenTransaction) {
  Child child("die", folder());
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.WaitReady());
  child.Kill();

  RWDBConnection fresh = db_.connection();
  RWDBReader r = fresh.executeSql("select count(*), sum(who = 'open'), min(id), max(id) from t")
                     .table()
                     .reader();
  ASSERT_TRUE(r());
  long count = -1, open = -1, low = -1, high = -1;
  r >> count >> open >> low >> high;
  // Only the 50 committed rows, ids 0 to 49, remain; none of the 30 open ones survived the kill.
  EXPECT_EQ(50, count);
  EXPECT_EQ(0, open);
  EXPECT_EQ(0, low);
  EXPECT_EQ(49, high);
  // The dead writer's lock is gone: writing goes straight through.
  RWDBResult w = fresh.executeSql("insert into t values (1000, 'after')");
  EXPECT_TRUE(w.isValid()) << w.status().message();
}

}  // namespace
