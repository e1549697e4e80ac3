// tessel oplog: the operation log of an installation, newest first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include <tessel/platform/config/installation.h>
#include <tessel/platform/config/server_path.h>
#include <tessel/platform/dbengine/db_engine.h>
#include <tessel/platform/security/security.h>
#include "support/pg_server.h"
#include "tests/tools/tool_run.h"

namespace {

using tool_test::Has;
using tool_test::Result;

class TesselOplog : public tool_test::TesselTool {
 protected:
  // Each test gets a fresh installation under its temporary folder. When Postgres is selected, the
  // installation uses a newly started server's service name instead of the default engine. The
  // path variable is set last, so the tool run without --root reads this installation.
  void SetUp() override {
    VrelClearDBEngineEnv();
    root_ = dir_.file("inst");
    QUORVcommon::InstallationOptions options;
    if (tessel_test::PostgresSelected()) {
      std::string error;
      options.lib = "postgres";
      options.serviceName = tessel_test::FreshPgServer(false, error);
      ASSERT_FALSE(options.serviceName.empty()) << error;
    }
    ASSERT_EQ(0, QUORVcommon::CreateInstallation(root_, options));
    ::setenv(kQuorvServerPathEnv, root_.c_str(), 1);
  }
  // Clearing the engine variables and the path keeps the next test from inheriting this
  // installation.
  void TearDown() override {
    VrelClearDBEngineEnv();
    ::unsetenv(kQuorvServerPathEnv);
  }

  // Writes one record straight through the library rather than the tool. A nonzero result gets
  // status 2 and shows as "failed"; zero gets status 0 and shows as "ok".
  static void Write(unsigned int user, unsigned int cmd, const char* name, unsigned long result) {
    QuorvLogInfo r;
    r.m_uiUserID = user;
    r.m_uiCmdCode = cmd;
    r.m_ulResult = result;
    r.m_iStatus = result != 0 ? 2 : 0;
    std::strncpy(r.m_szCmdName, name, QuorvLogInfo::kCmdNameSize - 1);
    ASSERT_EQ(0, QuorvCommonDBUtility::QuorvWriteLog(&r, 0));
  }

  std::string root_;
};

TEST_F(TesselOplog, ListsNewestFirstAndFilters) {
  // The records get ids 1, 2 and 3 in write order. 57601 is 0xE101, and 4193193 is 0x3FFBA9, which
  // is why --cmd accepts either form below.
  Write(12, 57601, "Add NE", 0);
  Write(7, 4193193, "Deployment", 0x42000030);
  Write(12, 4193193, "Deployment", 0);

  Result r = Run("oplog");
  ASSERT_EQ(0, r.status) << r.err;
  // Each row starts on a new line with its id and a space, so "\n3 " finds row 3.
  const std::size_t third = r.out.find("\n3 "), second = r.out.find("\n2 "),
                    first = r.out.find("\n1 ");
  ASSERT_NE(std::string::npos, first) << r.out;
  // Newest first means row 3 appears before row 2, which appears before row 1.
  EXPECT_LT(third, second);
  EXPECT_LT(second, first);
  EXPECT_TRUE(Has(r.out, "0x42000030 failed Deployment")) << r.out;
  EXPECT_TRUE(Has(r.out, "0x0000E101 0x00000000 ok     Add NE")) << r.out;
  EXPECT_EQ("", r.err);  // no information lines without --verbose

  const struct {
    const char* args;
    std::vector<const char*> ids;  // rows listed, in order
  } cases[] = {
      {"oplog --user 12", {"3", "1"}},
      {"oplog --cmd 4193193", {"3", "2"}},
      {"oplog --cmd 0x3FFBA9 --user 7", {"2"}},
      {"oplog --limit 1", {"3"}},
  };
  for (const auto& c : cases) {
    r = Run(c.args);
    ASSERT_EQ(0, r.status) << c.args << r.err;
    // The output is one header line plus one line per row, each ending in a newline.
    std::size_t lines = 0;
    for (std::size_t at = r.out.find('\n'); at != std::string::npos;
         at = r.out.find('\n', at + 1)) {
      ++lines;
    }
    EXPECT_EQ(c.ids.size() + 1, lines) << c.args << "\n" << r.out;
    std::size_t at = 0;
    for (const char* id : c.ids) {
      // Searching from the previous match checks the rows' order as well as their presence.
      at = r.out.find(std::string("\n") + id + " ", at);
      EXPECT_NE(std::string::npos, at) << c.args << " " << id << "\n" << r.out;
    }
  }
  // --root names the installation instead of the environment.
  ::setenv(kQuorvServerPathEnv, dir_.file("nowhere").c_str(), 1);
  // The environment now points at a missing folder, so success here comes only from --root, in
  // both its separate and its joined "=" form.
  for (const std::string& args : {"oplog --root " + root_, "oplog --root=" + root_ + " --limit 1"}) {
    r = Run(args);
    EXPECT_EQ(0, r.status) << args << r.err;
    EXPECT_TRUE(Has(r.out, "Deployment")) << args << r.out;
  }
  ::setenv(kQuorvServerPathEnv, root_.c_str(), 1);
  // A filter that matches nothing still succeeds, printing only "no records".
  r = Run("oplog --user 99");
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("no records\n", r.out);
}

TEST_F(TesselOplog, BadCommandLines) {
  // Each of these is a usage error with status 2. 4294967296 is 2^32, one past the 32-bit range.
  // "0x" has no digits, and a limit of 0 is refused.
  for (const char* args : {"oplog --user", "oplog --user x", "oplog --cmd 0x", "oplog --limit 0",
                           "oplog --cmd 4294967296", "oplog extra", "oplog --root",
                           "oplog --root=", "oplog --bogus"}) {
    const Result r = Run(args);
    EXPECT_EQ(2, r.status) << args;
    EXPECT_TRUE(Has(r.err, "Try 'tessel oplog --help'")) << args << r.err;
  }
  EXPECT_TRUE(Has(Run("oplog --bogus").err, "tessel: unknown option '--bogus'"));
  const Result help = Run("oplog --help");
  EXPECT_EQ(0, help.status);
  EXPECT_TRUE(Has(help.out, "usage: tessel oplog")) << help.out;
}

TEST_F(TesselOplog, WithoutAnInstallationFails) {
  ::setenv(kQuorvServerPathEnv, dir_.file("nowhere").c_str(), 1);
  const Result r = Run("oplog");
  EXPECT_EQ(1, r.status);
  EXPECT_TRUE(Has(r.err, "tessel: cannot read the operation log: the installation folder " +
                            dir_.file("nowhere") + "/ does not exist: set QUORV_SERVER_PATH"))
      << r.err;
  // The failure is one line of stderr, so no partial listing is printed.
  EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;  // one line, no log records
}

}  // namespace
