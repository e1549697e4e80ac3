// CVrelCommDBEngine: device properties from the registry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <list>
#include <string>

#include <tessel/platform/config/installation.h>
#include <tessel/platform/config/server_path.h>
#include <tessel/platform/dbengine/comm_db_engine.h>
#include <tessel/platform/dbengine/db_engine.h>
#include <tessel/platform/log/log_process.h>
#include <tessel/platform/rwdb/rwdb.h>
#include "support/pg_server.h"
#include "support/temp_dir.h"

namespace {

// Each test builds a full installation against the server `SelectedServer` picks, failing setup
// with that server's error text when none is available.
class CommEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORVcommon::InstallationOptions opts;
    opts.password = "Pa55-word";
    const tessel_test::TestServer server = tessel_test::SelectedServer(dir_.file("db"));
    ASSERT_FALSE(server.server.empty()) << server.error;
    opts.lib = server.lib;
    opts.serviceName = server.server;
    std::string error;
    ASSERT_EQ(0, QUORVcommon::CreateInstallation(dir_.path(), opts, &error)) << error;
    setenv(kQuorvServerPathEnv, dir_.path().c_str(), 1);
  }
  // Destroying the engine and clearing the connection environment makes the next test's first use
  // read its own installation again.
  void TearDown() override {
    CVrelCommDBEngine::Destroy();
    VrelClearDBEngineEnv();
    unsetenv(kQuorvServerPathEnv);
  }
  // Inserts one property row with both values bound as parameters, through a pooled connection the
  // guard returns when the method exits.
  void Store(unsigned int devId, const std::string& charset) {
    RWDBConnection* conn = nullptr;
    GuardConn guard(conn, CVrelDBConnPoolMgr::Instance()->GetDBConnMgr());
    ASSERT_NE(conn, nullptr);
    ASSERT_TRUE(conn->executeSql("insert into MCDB.tbl_DevProperty (iDevID, strCharset) "
                                 "values (?, ?)",
                                 {RWDBValue(devId), RWDBValue(charset)})
                    .isValid());
  }
  // Engines are keyed by module name; this is the one the engine names itself.
  CVrelCommDBEngine* Engine() {
    return CVrelCommDBEngine::Instance(CVrelCommDBEngine::GetModuleName());
  }
  tessel_test::TempDir dir_;
};

// The same name yields the same pointer, and any other name yields a different engine.
TEST_F(CommEngine, OneEnginePerModuleName) {
  EXPECT_STREQ(CVrelCommDBEngine::GetModuleName(), "VrelCommDB");
  EXPECT_EQ(Engine(), CVrelCommDBEngine::Instance("VrelCommDB"));
  EXPECT_NE(Engine(), CVrelCommDBEngine::Instance("other"));
}

// The result is the number of records found. Ids without a row are skipped, and records follow the
// order of the requested list: {4, 2, 1, 3} gives rows 4, 1, 3. An empty list returns 0 yet still
// counts as one query.
TEST_F(CommEngine, RecordsOfTheDevicesThatHaveOneInListOrder) {
  Store(3, "gbk");
  Store(1, "UTF-8");
  Store(4, "it's quoted");  // bound, not spliced into the statement
  const struct {
    std::list<unsigned int> ids;
    int result;
    std::list<std::string> charsets;
  } cases[] = {
      {{3}, 1, {"gbk"}},
      {{4, 2, 1, 3}, 3, {"it's quoted", "UTF-8", "gbk"}},
      {{2}, 0, {}},
      {{}, 0, {}},
  };
  for (const auto& c : cases) {
    std::list<unsigned int> ids = c.ids;
    std::list<SDevProperty> props;
    const unsigned long before = CVrelCommDBEngine::QueryCount();
    EXPECT_EQ(Engine()->GetDevProperty(ids, props), c.result);
    EXPECT_EQ(CVrelCommDBEngine::QueryCount(), before + 1);
    std::list<std::string> got;
    for (const SDevProperty& p : props) got.push_back(p.strCharset);
    EXPECT_EQ(got, c.charsets);
  }
}

// The server path is repointed at an empty directory after setup, so no registry can be opened.
// The call returns -1, adds nothing and logs its method name.
TEST_F(CommEngine, NoRegistryIsAFailure) {
  tessel_test::TempDir empty;
  setenv(kQuorvServerPathEnv, empty.path().c_str(), 1);
  LogCapture capture;
  std::list<unsigned int> ids{1};
  std::list<SDevProperty> props;
  EXPECT_EQ(Engine()->GetDevProperty(ids, props), -1);
  EXPECT_TRUE(props.empty());
  EXPECT_TRUE(capture.contains("[CVrelCommDBEngine::GetDevProperty] no database connection"));
}

// The hook fires once per read while set, and clearing it with an empty function stops it. The two
// reads each append one record to the same list, giving size 2.
TEST_F(CommEngine, QueryHookRunsAfterTheRead) {
  Store(9, "big5");
  int calls = 0;
  CVrelCommDBEngine::SetQueryHook([&calls] { ++calls; });
  std::list<unsigned int> ids{9};
  std::list<SDevProperty> props;
  EXPECT_EQ(Engine()->GetDevProperty(ids, props), 1);
  CVrelCommDBEngine::SetQueryHook({});
  EXPECT_EQ(Engine()->GetDevProperty(ids, props), 1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(props.size(), 2u);
}

}  // namespace
