// The registry on a primary with a synchronous standby: the primary is
// killed and the standby promoted while a thread allocates device ids; the
// connection engine drops the dead sessions and the thread goes on on the
// new primary, without a restart.  Every id acknowledged is kept there and
// none is handed out twice.
#include <tessel/storeproc.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <tessel/platform/log/log_process.h>
#include <tessel/platform/rwdb/rwdb.h>
#include "support/install_fixture.h"
#include "support/pg_server.h"

namespace {

using Clock = std::chrono::steady_clock;

class Failover : public db_test::InstallFixture {
 protected:
  void SetUp() override {
    // One run, on clusters of its own, whichever engine the entry selects.
    if (tessel_test::PostgresSelected()) GTEST_SKIP() << "runs in the default entry";
    InstallFixture::SetUp();
  }
};

TEST_F(Failover, RegistryGoesOnOnThePromotedStandby) {
  const std::string base = "/tmp/tessel-failover-" + std::to_string(getpid());
  tessel_test::ScratchCluster primary(TESSEL_SOURCE_DIR, base + "-a");
  tessel_test::ScratchCluster standby(TESSEL_SOURCE_DIR, base + "-b");
  ASSERT_EQ(primary.Start(), "");
  ASSERT_EQ(standby.StartStandbyOf(primary), "");

  server_.lib = "postgres";
  server_.server = "host=" + primary.dir() + "," + standby.dir() +
                   " dbname=postgres user=tessel target_session_attrs=read-write";
  config_.waitTimeMs = 1000;
  WriteConfig(config_);
  const int level = LogProcess::GetLevel();
  LogProcess::SetLevel(6);  // silent: the outage logs every failed attempt

  std::vector<unsigned long> acked;  // written by the worker only
  std::atomic<std::size_t> count{0};
  std::atomic<int> failures{0};
  std::atomic<bool> killed{false}, stop{false};
  std::atomic<long long> recoveredAt{0};  // ns since epoch of the first success after the kill
  std::thread worker([&] {
    while (!stop.load()) {
      unsigned long id = 0;
      const bool afterKill = killed.load();
      if (CFrameStoreProc::AllocDevID(id) == 0) {
        acked.push_back(id);
        ++count;
        if (afterKill && recoveredAt.load() == 0)
          recoveredAt = Clock::now().time_since_epoch().count();
      } else {
        ++failures;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  });
  auto waitFor = [&](std::size_t n) {
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (count.load() < n && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return count.load() >= n;
  };

  const bool before = waitFor(50);
  // Timed from the moment the primary is gone: a success after it is the
  // new primary's.
  const std::string killError = primary.Kill();
  const Clock::time_point killAt = Clock::now();
  killed = true;
  const std::string promoteError = standby.Promote();
  const std::size_t atKill = count.load();
  const bool after = waitFor(atKill + 50);
  stop = true;
  worker.join();
  LogProcess::SetLevel(level);
  ASSERT_TRUE(before) << "no ids before the failover";
  ASSERT_EQ(killError, "");
  ASSERT_EQ(promoteError, "");
  ASSERT_TRUE(after) << "no ids after the failover; " << failures.load() << " failures";

  const double seconds =
      std::chrono::duration<double>(Clock::duration(recoveredAt.load()) - killAt.time_since_epoch())
          .count();
  std::printf("failover: first id on the new primary %.2f s after the kill, %d failed calls\n",
              seconds, failures.load());
  RecordProperty("recovery_ms", static_cast<int>(seconds * 1000));
  EXPECT_LT(seconds, 30.0);

  const std::set<unsigned long> distinct(acked.begin(), acked.end());
  EXPECT_EQ(distinct.size(), acked.size()) << "an id was handed out twice";

  // The new primary's counter is past every acknowledged id.
  RWDBConnection conn = RWDBManager::database("postgres",
                                              "host=" + standby.dir() +
                                                  " dbname=postgres user=tessel",
                                              "", "", "MCDB")
                            .connection();
  ASSERT_TRUE(conn.isValid()) << conn.status().message().std();
  RWDBResult r = conn.executeSql("select iLast from mcdb.tbl_IDCounter where strName = 'DevID'");
  ASSERT_TRUE(r.isValid()) << r.status().message().std();
  RWDBReader reader = r.table().reader();
  ASSERT_TRUE(reader());
  long last = 0;
  reader >> last;
  EXPECT_GE(last, static_cast<long>(*distinct.rbegin()));
  ResetAll();  // the engine's sessions end before the clusters do
}

}  // namespace
