// Sessions over TLS to a cluster of their own: the server's certificate is
// verified, a failure names its cause, plain TCP is refused; the installer
// writes such a connection and its check finds it working or not.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <tessel/platform/rwdb/rwdb.h>
#include "support/pg_server.h"
#include "support/temp_dir.h"

namespace {

class PostgresTls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { cluster_ = new tessel_test::TlsCluster(TESSEL_SOURCE_DIR); }
  static void TearDownTestSuite() {
    delete cluster_;
    cluster_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(cluster_->error(), ""); }

  // The cluster's verified connection string with `extra` keywords after it
  // (a later keyword wins).
  static std::string Conn(const std::string& extra) {
    return cluster_->connection() + " " + extra;
  }
  static RWDBDatabase Open(const std::string& server) {
    return RWDBManager::database("postgres", server, "tessel", cluster_->password(), "MCDB");
  }

  static tessel_test::TlsCluster* cluster_;
};

tessel_test::TlsCluster* PostgresTls::cluster_ = nullptr;

TEST_F(PostgresTls, RightCaConnectsOverTls) {
  RWDBDatabase db = Open(Conn(""));
  ASSERT_TRUE(db.isValid()) << db.status().message().std();
  RWDBConnection conn = db.connection();
  ASSERT_TRUE(conn.isValid()) << conn.status().message().std();
  RWDBResult r = conn.executeSql("select version from pg_stat_ssl where pid = pg_backend_pid()");
  ASSERT_TRUE(r.isValid()) << r.status().message().std();
  RWDBReader reader = r.table().reader();
  ASSERT_TRUE(reader());
  RWCString version;
  reader >> version;
  EXPECT_EQ(version.std().compare(0, 5, "TLSv1"), 0) << version.std();
}

// Each refusal fails the open with its cause; none goes on in plain text.
TEST_F(PostgresTls, UnverifiedOrPlainIsRefused) {
  struct Case {
    std::string extra;
    std::string message;
    std::string cause;
  };
  const std::string tls =
      "cannot connect to the database server: its TLS certificate does not verify: ";
  const Case cases[] = {
      {"sslrootcert=" + cluster_->otherCa(), tls, "certificate verify failed"},
      {"host=wrong.example hostaddr=127.0.0.1", tls, "does not match host name \"wrong.example\""},
      {"sslmode=disable", "cannot connect to the database server: ",
       "no pg_hba.conf entry for host \"127.0.0.1\", user \"tessel\", database \"postgres\", "
       "no encryption"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    RWDBDatabase db = Open(Conn(c.extra));
    ASSERT_FALSE(db.isValid());
    const std::string message = db.status().message().std();
    EXPECT_EQ(message.compare(0, c.message.size(), c.message), 0) << message;
    EXPECT_NE(message.find(c.cause), std::string::npos) << message;
    EXPECT_EQ(db.status().vendorMessage1().std(), "08001");
    EXPECT_EQ(message.find(cluster_->password()), std::string::npos);
  }
}

struct ToolRun {
  int status;
  std::string out;
};

ToolRun Tessel(const std::string& args) {
  tessel_test::TempDir out;
  const std::string file = out.file("out");
  const int raw = std::system((std::string("'") + TESSEL_BINARY_DIR + "/tessel' " + args + " > '" +
                               file + "' 2>&1")
                                  .c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, tessel_test::ReadFile(file)};
}

// tessel install --ca writes a verified connection; --check opens it, and
// fails once the installation's CA is not the server's.
TEST_F(PostgresTls, InstalledConnectionIsChecked) {
  tessel_test::TempDir dir;
  const std::string root = dir.file("inst");
  ToolRun r = Tessel("install '" + root + "' --lib postgres --service localhost:" +
                 std::to_string(cluster_->port()) + "/postgres --user tessel --password '" +
                 cluster_->password() + "' --ca '" + cluster_->ca() + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  r = Tessel("install --check '" + root + "'");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("TLS            ok    sslmode=verify-full"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("TLS in use     ok    yes TLSv1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("the installation works"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(cluster_->password()), std::string::npos);

  r = Tessel("install '" + root + "' --ca '" + cluster_->otherCa() + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  r = Tessel("install --check '" + root + "'");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("server         FAIL  cannot connect to the database server: its TLS "
                       "certificate does not verify"),
            std::string::npos)
      << r.out;
}

}  // namespace
