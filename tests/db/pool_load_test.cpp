/*
 * Drives the connection pool and the operator manager from eight threads at once and checks that
 * no call fails, no result is lost and every connection comes back. The fixture configures a pool
 * of four with one-minute wait and busy timeouts. It then seeds MCDB.tbl_load with ids 0 to 7,
 * whose v is ten times the id. Each test runs its work through RunThreads, which joins the workers
 * on a watcher thread so that a two-minute deadline can be enforced. Afterwards the tests inspect
 * the pool's owner records and held connections and the engine's busy and idle counts.
 */
#include <tessel/db_guard.h>
#include <tessel/db_pool.h>
#include <tessel/db_status.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/install_fixture.h"
#include <tessel/platform/log/log_process.h>
#include <tessel/platform/rwdb/rwdb.h>

namespace {

using db_test::InstallFixture;

const int kThreads = 8;
const int kRounds = 1000;
const int kPoolSize = 4;

class PoolLoadTest : public InstallFixture {
 protected:
  void SetUp() override {
    config_.poolSize = kPoolSize;
    config_.waitTimeMs = 60000;  // contention must never look like exhaustion
    config_.busyTimeoutMs = 60000;
    InstallFixture::SetUp();
    RWDBConnection* conn = nullptr;
    // The seeding connection comes straight from the engine and goes back when g leaves scope at
    // the end of SetUp.
    GuardConn g(conn, CVrelDBConnPoolMgr::Instance()->GetDBConnMgr());
    ASSERT_NE(conn, nullptr);
    ASSERT_TRUE(conn->executeSql("create table MCDB.tbl_load (id integer primary key, v integer);"
                                 "insert into MCDB.tbl_load values (0, 0), (1, 10), (2, 20),"
                                 "(3, 30), (4, 40), (5, 50), (6, 60), (7, 70)")
                    .isValid());
  }

  // Runs `work(thread index)` on kThreads threads; fails (and ends the
  // program, since the threads cannot be joined) when they do not finish
  // within two minutes.
  template <typename Work>
  void RunThreads(Work work) {
    std::vector<std::thread> threads;
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    for (int i = 0; i < kThreads; ++i) threads.emplace_back(work, i);
    // Joining on a separate thread lets the main thread wait with a timeout, where a plain join
    // would block forever on a deadlock.
    std::thread watcher([&] {
      for (auto& t : threads) t.join();
      done.set_value();
    });
    if (finished.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
      ADD_FAILURE() << "threads did not finish: deadlock";
      std::_Exit(1);
    }
    watcher.join();
  }
};

TEST_F(PoolLoadTest, EightThreadsShareFourConnectionsAndGiveEveryOneBack) {
  Tessel::DBConnectionPool pool("MCDB", kPoolSize, kPoolSize);
  CVrelDBConnMgr* engine = CVrelDBConnPoolMgr::Instance()->GetDBConnMgr();
  std::atomic<int> failures{0};
  std::atomic<long> sum{0};
  LogCapture cap;
  // Thread i reads only the row with id i, whose v is 10 times i, and returns the connection after
  // every round.
  RunThreads([&](int index) {
    for (int round = 0; round < kRounds; ++round) {
      RWDBConnection* conn = pool.CheckOut();
      if (conn == nullptr) {
        ++failures;
        continue;
      }
      RWDBResult r = conn->executeSql("select v from MCDB..tbl_load where id = " +
                                      std::to_string(index));
      RWDBReader reader = r.table().reader();
      int v = -1;
      if (Tessel::GetDBErrCode(r, nullptr) != 0 || !reader()) {
        ++failures;
      } else {
        reader >> v;
        sum += v;
      }
      pool.Checkin(conn);
    }
  });
  EXPECT_EQ(failures.load(), 0);
  // Each round threads 0 to 7 read 0, 10, …, 70, which sum to 280, so 1000 rounds give 280000.
  EXPECT_EQ(sum.load(), 280L * kRounds);
  EXPECT_EQ(pool.Impl()->NumOfOwnerRecords(), 0u);
  EXPECT_EQ(pool.Impl()->NumOfHeldConnections(), 0u);
  EXPECT_EQ(engine->NumOfBusy(), 0u);
  EXPECT_LE(engine->NumOfIdle(), static_cast<std::size_t>(kPoolSize));
  // The text after << is evaluated only when the expectation fails, so front() is never called on
  // an empty list.
  EXPECT_TRUE(cap.texts().empty()) << cap.texts().front();
}

TEST_F(PoolLoadTest, OperatorsOfTheManagerUnderTheSameLoad) {
  Tessel::DBOperatorMgr* mgr = Tessel::DBOperatorMgr::Instance();
  mgr->Init(CMCDBPool::Instance());
  std::atomic<int> failures{0};
  RunThreads([&](int index) {
    // Each thread adds 1 to its own row 250 times, each time through an operator of the manager.
    for (int round = 0; round < kRounds / 4; ++round) {
      const std::string sql = "update MCDB..tbl_load set v = v + 1 where id = " +
                              std::to_string(index);
      if (mgr->ExecSql(sql.c_str()) != 0) ++failures;
    }
  });
  EXPECT_EQ(failures.load(), 0);
  // Operators must be released once their statements finish, leaving none behind after the load.
  EXPECT_EQ(mgr->NumOfOperators(), 0u);
  EXPECT_EQ(CMCDBPool::Instance()->Impl()->NumOfOwnerRecords(), 0u);
  EXPECT_EQ(CVrelDBConnPoolMgr::Instance()->GetDBConnMgr()->NumOfBusy(), 0u);

  Tessel::CDBConnectionGuard guard;
  RWDBResult r = guard.Connection().executeSql("select sum(v) from MCDB..tbl_load");
  RWDBReader reader = r.table().reader();
  ASSERT_TRUE(reader());
  long total = 0;
  reader >> total;
  // The seed sum of 280 plus 8 threads times 250 increments gives 2280.
  EXPECT_EQ(total, 280L + kThreads * (kRounds / 4));
}

}  // namespace
