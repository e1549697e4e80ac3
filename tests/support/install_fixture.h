// A throw-away server installation for one test, made by the library's
// installer in a temporary folder named by the installation-path setting;
// the library's singletons and the database engine reset when the test ends.
// With TESSEL_TEST_DRIVER=postgres its databases are schemas of the
// PostgreSQL test server (support/pg_server.h), emptied for each test.
#ifndef TESSEL_TESTS_SUPPORT_INSTALL_FIXTURE_H_
#define TESSEL_TESTS_SUPPORT_INSTALL_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>

#include "support/pg_server.h"
#include "support/temp_dir.h"

namespace db_test {

// What goes into etc/conf/sysconfigure.xml.
struct ServerConfig {
  std::string type = "Microsoft SQLServer 2005";  // dialect family of MCDB
  std::string user = "mcdbuser";
  std::string password = "Pw-mcdb-1";
  std::string superUser = "sa";
  std::string superPassword = "Super-Pw-9";
  int poolSize = 4;
  int waitTimeMs = 2000;
  int busyTimeoutMs = 2000;
};

class InstallFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the configuration (replacing any earlier one); the database files
  // are created once and then kept.
  void WriteConfig(const ServerConfig& config);
  // Writes `xml` as the whole configuration file.
  void WriteConfigText(const std::string& xml);
  // Folder of the SQLite files.
  std::string DataDir() const;
  // Empties the databases (removes the SQLite files, or drops the
  // PostgreSQL schemas); the next engine installs the registry afresh.
  void EmptyDatabases();
  // True when the registry is on the PostgreSQL test server
  // (TESSEL_TEST_DRIVER=postgres) rather than in SQLite files.
  bool OnPostgres() const { return server_.lib == "postgres"; }

  // Ends the library's singletons and the engine.
  static void ResetAll();

  tessel_test::TempDir dir_;
  ServerConfig config_;
  tessel_test::TestServer server_;  // where the registry is kept
};

}  // namespace db_test

#endif  // TESSEL_TESTS_SUPPORT_INSTALL_FIXTURE_H_
