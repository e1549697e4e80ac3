// The connection engine over a PostgreSQL server that goes down and comes
// back: failing statuses while it is down, working connections afterwards,
// never a dead connection handed out.
#include <tessel/db.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/engine.h"
#include "support/install_fixture.h"
#include <tessel/platform/dbengine/db_engine.h>

namespace db_test {
namespace {

// A cluster of the test's own, so that stopping it disturbs no other test.
class PoolRestart : public InstallFixture {
 protected:
  void SetUp() override {
    TESSEL_SKIP_UNLESS_ENGINE(postgres, "stops and starts a PostgreSQL cluster of its own");
    InstallFixture::SetUp();
    if (HasFatalFailure()) return;
    chmod(dir_.path().c_str(), 0755);  // the server's own user reaches its socket
    cluster_ = dir_.file("pg");
    ASSERT_EQ(0, Cluster("start")) << "cannot start a private PostgreSQL cluster";
    started_ = true;
    ResetAll();
    server_.server = "host=" + cluster_ + " user=tessel dbname=postgres";
    WriteConfig(config_);
  }
  void TearDown() override {
    InstallFixture::TearDown();
    if (started_) Cluster("stop");
  }

  int Cluster(const std::string& cmd) {
    const std::string line = std::string("'") + TESSEL_SOURCE_DIR + "/scripts/pg_cluster.sh' " +
                             cmd + " '" + cluster_ + "' >/dev/null";
    return std::system(line.c_str());
  }

  static CVrelDBConnMgr* Engine() { return CVrelDBConnPoolMgr::Instance()->GetDBConnMgr(); }

  // The status of "select 1" on a connection of the engine (a placeholder's
  // when none is to be had).
  static RWDBStatus SelectOne() {
    Tessel::CDBConnectionGuard g;
    return g.Connection().executeSql("select 1").status();
  }

  std::string cluster_;
  bool started_ = false;
};

TEST_F(PoolRestart, FailsWhileTheServerIsDownAndWorksAfterwards) {
  // Fill the pool with sessions of the first server run.
  {
    std::vector<std::unique_ptr<Tessel::CDBConnectionGuard>> guards;
    for (int i = 0; i < config_.poolSize; ++i) {
      guards.push_back(std::make_unique<Tessel::CDBConnectionGuard>());
      ASSERT_TRUE(guards.back()->Connection().executeSql("select 1").isValid());
    }
  }
  ASSERT_EQ(Engine()->NumOfIdle(), static_cast<std::size_t>(config_.poolSize));
  RWDBConnection* held = nullptr;
  auto holding = std::make_unique<GuardConn>(held, Engine());
  ASSERT_NE(held, nullptr);

  ASSERT_EQ(0, Cluster("pause"));
  // A session held across the stop fails; the idle ones are not handed out.
  RWDBResult lost = held->executeSql("select 1");
  EXPECT_FALSE(lost.isValid());
  EXPECT_EQ(lost.status().errorCode(), RWDBStatus::notConnected) << lost.status().message();
  holding.reset();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(SelectOne().isValid());
  EXPECT_EQ(Engine()->NumOfIdle(), 0u);
  EXPECT_EQ(Engine()->NumOfBusy(), 0u);

  ASSERT_EQ(0, Cluster("resume"));
  std::vector<std::unique_ptr<Tessel::CDBConnectionGuard>> guards;
  for (int i = 0; i < config_.poolSize; ++i) {
    guards.push_back(std::make_unique<Tessel::CDBConnectionGuard>());
    RWDBResult r = guards.back()->Connection().executeSql("select count(*) from MCDB..tbl_NE");
    EXPECT_TRUE(r.isValid()) << r.status().message();
  }
}

}  // namespace
}  // namespace db_test
