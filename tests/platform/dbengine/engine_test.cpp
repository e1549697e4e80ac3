/*
 * Tests the shared connection-pool engine over the default SQLite installation: one engine per
 * process, the registry opened with the security database attached, a bounded pool whose takers
 * give up after the wait time, reuse and rollback of returned connections, forced closing,
 * rebuilding after the environment is cleared, the init hook, and concurrent use. `SetUp` installs
 * a pool of 2 with a 200 ms wait, and several tests clear the engine and reinstall with other
 * sizes. `GuardConn` writes a connection, or nullptr, into the pointer it is given and returns
 * that connection to the pool when destroyed.
 */
#include <ace/Thread_Manager.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <tessel/platform/config/installation.h>
#include <tessel/platform/config/server_path.h>
#include <tessel/platform/dbengine/db_engine.h>
#include <tessel/platform/log/log_process.h>
#include <tessel/platform/rwdb/rwdb.h>
#include "support/engine.h"
#include "support/temp_dir.h"

namespace {

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    TESSEL_SKIP_UNLESS_ENGINE(sqlite, "the SQLite files and pool of the default installation");
    Install(dir_, 2, 200);
  }
  // Resetting the hook and clearing the engine keeps one test's engine and hook from serving the
  // next test's installation.
  void TearDown() override {
    VrelSetDBEngineInitHook(nullptr);
    VrelClearDBEngineEnv();
    unsetenv(kQuorvServerPathEnv);
  }

  // The pool size and wait reach `Capacity()` and `WaitTime()`, and the 1000 ms busy timeout
  // reaches the environment handle, as the first test checks.
  static void Install(const tessel_test::TempDir& dir, int pool, int waitMs) {
    QUORVcommon::InstallationOptions opts;
    opts.password = "Pa55-word";
    opts.poolSize = pool;
    opts.waitTimeMs = waitMs;
    opts.busyTimeoutMs = 1000;
    std::string error;
    ASSERT_EQ(0, QUORVcommon::CreateInstallation(dir.path(), opts, &error)) << error;
    setenv(kQuorvServerPathEnv, dir.path().c_str(), 1);
  }

  CVrelDBConnMgr* Mgr() { return CVrelDBConnPoolMgr::Instance()->GetDBConnMgr(); }

  tessel_test::TempDir dir_;
};

TEST_F(Engine, OpensTheRegistryWithTheSecurityDatabaseAttached) {
  CVrelDBConnPoolMgr* engine = CVrelDBConnPoolMgr::Instance();
  ASSERT_NE(nullptr, engine);
  EXPECT_EQ(engine, CVrelDBConnPoolMgr::Instance());
  RWDBDatabase* db = engine->GetDatabase();
  ASSERT_TRUE(db->isValid()) << db->status().message();
  EXPECT_EQ("MCDB", db->dbName());
  EXPECT_EQ(1000, db->environmentHandle()->busyTimeout());
  EXPECT_EQ(2u, Mgr()->Capacity());
  EXPECT_EQ(200, Mgr()->WaitTime());

  RWDBConnection* conn = nullptr;
  GuardConn guard(conn, engine->GetDBConnMgr());
  ASSERT_NE(nullptr, conn);
  EXPECT_EQ(conn, guard.connection());
  // `smdb.` and `smdb..` name the attached security database from an `MCDB` connection; two
  // statements in one call yield two result tables.
  ASSERT_TRUE(conn->executeSql("create table smdb.tbl_Probe(id integer)").isValid());
  RWDBResult r = conn->executeSql("select count(*) from smdb..tbl_Probe; select @@SPID");
  ASSERT_TRUE(r.isValid()) << r.status().message();
  EXPECT_EQ(2u, r.numberOfTables());
}

TEST_F(Engine, BoundedPoolYieldsNoneWhenTheWaitRunsOut) {
  RWDBConnection* a = nullptr;
  RWDBConnection* b = nullptr;
  // Pre-set to a non-null value so the test proves the guard writes nullptr after timing out.
  RWDBConnection* c = reinterpret_cast<RWDBConnection*>(1);
  {
    GuardConn ga(a, Mgr());
    GuardConn gb(b, Mgr());
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_NE(a, b);
    EXPECT_EQ(2u, Mgr()->NumOfBusy());
    GuardConn gc(c, Mgr());  // waits 200 ms, then gives up
    EXPECT_EQ(nullptr, c);
    EXPECT_EQ(2u, Mgr()->NumOfBusy());
  }
  // Leaving the scope returns both connections to the pool as idle.
  EXPECT_EQ(0u, Mgr()->NumOfBusy());
  EXPECT_EQ(2u, Mgr()->NumOfIdle());
  GuardConn again(c, Mgr());
  EXPECT_TRUE(c == a || c == b);  // connections are reused

  RWDBConnection* none = reinterpret_cast<RWDBConnection*>(1);
  // A null manager yields a null connection instead of failing.
  GuardConn nullMgr(none, nullptr);
  EXPECT_EQ(nullptr, none);
  Mgr()->Release(nullptr);
  Mgr()->Release(reinterpret_cast<RWDBConnection*>(16));  // not ours: ignored
  // The one busy connection is `again`; releasing null or an unknown pointer changed no counts.
  EXPECT_EQ(1u, Mgr()->NumOfBusy());
}

TEST_F(Engine, TransactionLeftOpenIsRolledBackWhenTheConnectionReturns) {
  RWDBConnection* conn = nullptr;
  {
    GuardConn g(conn, Mgr());
    ASSERT_TRUE(conn->executeSql("create table t(id integer)").isValid());
    ASSERT_TRUE(conn->beginTransaction().isValid());
    ASSERT_TRUE(conn->executeSql("insert into t values (1)").isValid());
  }
  RWDBConnection* a = nullptr;
  RWDBConnection* b = nullptr;
  GuardConn ga(a, Mgr());
  GuardConn gb(b, Mgr());
  // Both pool connections are checked, since either one could be the connection returned above.
  // Each must be out of its transaction and see no rows.
  for (RWDBConnection* x : {a, b}) {
    EXPECT_FALSE(x->inTransaction());
    RWDBReader r = x->executeSql("select count(*) from MCDB..t").table().reader();
    int n = -1;
    ASSERT_TRUE(r());
    r >> n;
    EXPECT_EQ(0, n);
  }
}

TEST_F(Engine, ForcedReleaseClosesIdleNowAndBusyOnReturn) {
  RWDBConnection* held = nullptr;
  auto g = std::make_unique<GuardConn>(held, Mgr());
  {
    RWDBConnection* other = nullptr;
    GuardConn returned(other, Mgr());
  }
  EXPECT_EQ(1u, Mgr()->NumOfIdle());
  // Closes the one idle connection at once. The held one stays busy and usable, is closed rather
  // than pooled when returned, and a later take opens a fresh connection.
  EXPECT_EQ(0, CVrelDBConnPoolMgr::Instance()->ForceReleaseConnection(1));
  EXPECT_EQ(0u, Mgr()->NumOfIdle());
  EXPECT_EQ(1u, Mgr()->NumOfBusy());
  EXPECT_TRUE(held->executeSql("select 1").isValid());  // still usable while held
  g.reset();
  EXPECT_EQ(0u, Mgr()->NumOfIdle());
  EXPECT_EQ(0u, Mgr()->NumOfBusy());
  RWDBConnection* fresh = nullptr;
  GuardConn again(fresh, Mgr());
  EXPECT_NE(nullptr, fresh);
}

TEST_F(Engine, GuardOutlivingTheEngineStaysSafe) {
  RWDBConnection* conn = nullptr;
  GuardConn g(conn, Mgr());
  ASSERT_NE(nullptr, conn);
  // The held connection stays valid after the engine is cleared. `Install` then points the next
  // `Instance()` at a second installation whose capacity of 1 proves the configuration was reread.
  VrelClearDBEngineEnv();
  EXPECT_TRUE(conn->executeSql("select 1").isValid());
  // A new engine reads the configuration again: another installation.
  tessel_test::TempDir other;
  Install(other, 1, 0);
  ASSERT_TRUE(CVrelDBConnPoolMgr::Instance()->GetDatabase()->isValid());
  EXPECT_EQ(1u, Mgr()->Capacity());
  RWDBConnection* c2 = nullptr;
  GuardConn g2(c2, Mgr());
  EXPECT_NE(nullptr, c2);
}

TEST_F(Engine, MissingConfigurationGivesNoConnectionAndNoPasswordInLogs) {
  LogCapture cap;
  tessel_test::TempDir empty;
  setenv(kQuorvServerPathEnv, empty.path().c_str(), 1);
  // Without configuration the engine is still built, but its database is invalid, with a status
  // naming sysconfigure.xml.
  CVrelDBConnPoolMgr* engine = CVrelDBConnPoolMgr::Instance();
  ASSERT_NE(nullptr, engine);
  EXPECT_FALSE(engine->GetDatabase()->isValid());
  EXPECT_NE(std::string::npos,
            engine->GetDatabase()->status().message().std().find("sysconfigure.xml"));
  RWDBConnection* conn = reinterpret_cast<RWDBConnection*>(1);
  GuardConn g(conn, engine->GetDBConnMgr());
  EXPECT_EQ(nullptr, conn);
  bool logged = false;
  for (const LogRecord& r : cap.records()) {
    if (r.text.find("[DBEngine] database MCDB cannot be opened") == 0) logged = true;
  }
  EXPECT_TRUE(logged);

  // Configured but the database folder is gone.
  VrelClearDBEngineEnv();
  // The engine is cleared first so that `Instance()` rebuilds it after `MCDB.db` is removed.
  Install(dir_, 2, 100);
  std::remove(dir_.file("db/MCDB.db").c_str());
  EXPECT_FALSE(CVrelDBConnPoolMgr::Instance()->GetDatabase()->isValid());
  for (const LogRecord& r : cap.records())
    EXPECT_EQ(std::string::npos, r.text.find("Pa55-word")) << r.text;
}

TEST_F(Engine, InitHookRunsOncePerEngineBeforeConnectionsAreHandedOut) {
  int calls = 0;
  // Two `Instance()` calls must run the hook once. The table it creates must be visible to the
  // first connection handed out.
  VrelSetDBEngineInitHook([&calls](const RWDBConnection& conn) {
    ++calls;
    conn.executeSql("create table if not exists MCDB.installed(v integer)");
  });
  CVrelDBConnPoolMgr::Instance();
  CVrelDBConnPoolMgr::Instance();
  EXPECT_EQ(1, calls);
  RWDBConnection* conn = nullptr;
  GuardConn g(conn, Mgr());
  EXPECT_TRUE(conn->executeSql("select * from MCDB..installed").isValid());
}

// 8 threads each take a connection, run a statement and give it back 1000
// times against a pool of 4.  How many connections the pool opens depends on
// how the threads overlap; it never holds more than 4, and keeps each.
struct LoadRun {
  // Workers share these counters: `holding` is how many guards hold a connection right now, `peak`
  // is its highest value, and `seen` collects every distinct connection handed out.
  CVrelDBConnMgr* mgr;
  std::atomic<int> failures{0};
  std::atomic<int> done{0};
  std::atomic<int> holding{0};
  std::atomic<int> peak{0};
  std::mutex seenMutex;
  std::set<RWDBConnection*> seen;
};

ACE_THR_FUNC_RETURN LoadWorker(void* arg) {
  auto* run = static_cast<LoadRun*>(arg);
  for (int i = 0; i < 1000; ++i) {
    RWDBConnection* conn = nullptr;
    GuardConn g(conn, run->mgr);
    // With a 10000 ms wait, a null connection here means the pool timed out and counts as a
    // failure.
    if (conn == nullptr) {
      ++run->failures;
      continue;
    }
    const int now = ++run->holding;
    // Raises `peak` to `now` without a lock. On failure `compare_exchange_weak` reloads `peak`,
    // and the loop ends once the store succeeds or another thread has stored a value at least as
    // high.
    for (int peak = run->peak.load(); now > peak && !run->peak.compare_exchange_weak(peak, now);) {
    }
    {
      std::lock_guard<std::mutex> lock(run->seenMutex);
      run->seen.insert(conn);
    }
    if (!conn->executeSql("select count(*) from MCDB..t").isValid())
      ++run->failures;
    else
      ++run->done;
    // Decremented before the guard returns the connection, so `holding` never counts a connection
    // that is already back in the pool.
    --run->holding;
  }
  return 0;
}

TEST_F(Engine, ManyThreadsShareASmallPool) {
  VrelClearDBEngineEnv();
  // Pool 4 with a 10000 ms wait. The table is created first because every worker queries it.
  Install(dir_, 4, 10000);
  {
    RWDBConnection* conn = nullptr;
    GuardConn g(conn, Mgr());
    ASSERT_TRUE(conn->executeSql("create table t(id integer)").isValid());
  }
  LoadRun run;
  run.mgr = Mgr();
  ACE_Thread_Manager threads;
  ASSERT_NE(-1, threads.spawn_n(8, LoadWorker, &run));
  threads.wait();
  EXPECT_EQ(0, run.failures.load());
  EXPECT_EQ(8000, run.done.load());
  EXPECT_LE(run.peak.load(), 4);
  EXPECT_LE(run.seen.size(), 4u);
  EXPECT_EQ(0u, Mgr()->NumOfBusy());
  // Every connection the pool opened is kept: all are idle at the end and match the distinct ones
  // seen.
  EXPECT_EQ(run.seen.size(), Mgr()->NumOfIdle());
}

// Threads that all reach for the engine first at the same moment get the
// one engine, whole (each takes a connection from it).
struct FirstUse {
  std::atomic<int> waiting{0};
  std::atomic<int> usable{0};
  std::atomic<CVrelDBConnPoolMgr*> seen[8];
};

ACE_THR_FUNC_RETURN FirstUseWorker(void* arg) {
  FirstUse* use = static_cast<FirstUse*>(arg);
  // Each thread takes its own slot index 0 to 7, then spins until all 8 have arrived so their
  // first `Instance()` calls overlap.
  const int me = use->waiting.fetch_add(1);
  while (use->waiting.load() < 8) {
  }
  CVrelDBConnPoolMgr* engine = CVrelDBConnPoolMgr::Instance();
  use->seen[me].store(engine);
  RWDBConnection* conn = nullptr;
  // A null engine passes a null manager, which yields a null connection and is counted as not
  // usable.
  GuardConn guard(conn, engine != nullptr ? engine->GetDBConnMgr() : nullptr);
  if (conn != nullptr) ++use->usable;
  return 0;
}

TEST_F(Engine, FirstUseFromManyThreadsBuildsOneEngine) {
  VrelClearDBEngineEnv();
  // Pool 8 lets all 8 threads hold a connection at once, so each one must get one.
  Install(dir_, 8, 10000);
  FirstUse use;
  ACE_Thread_Manager threads;
  ASSERT_NE(-1, threads.spawn_n(8, FirstUseWorker, &use));
  threads.wait();
  EXPECT_EQ(8, use.usable.load());
  for (auto& seen : use.seen) EXPECT_EQ(CVrelDBConnPoolMgr::Instance(), seen.load());
}

}  // namespace
