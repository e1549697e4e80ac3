// Sessions on a throw-away server with empty MCDB and smdb databases.
//
// DriverTest runs a case against the driver the environment selects (the
// engine-independent suites, listed once per driver by ctest); DbFixture
// runs it against the SQLite driver alone (cases about that engine's files,
// texts and codes).
#ifndef TESSEL_TESTS_PLATFORM_RWDB_DB_FIXTURE_H_
#define TESSEL_TESTS_PLATFORM_RWDB_DB_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>

#include <tessel/platform/rwdb/rwdb.h>
#include "support/temp_dir.h"

// How the suites reach one driver.
struct DriverCase {
  const char* name;
  const char* accessLib;  // the access library RWDBManager::database is given
  // Prepares an empty server holding MCDB and smdb (inside `dir` where the
  // driver keeps files); returns the server name to open, or "" with a
  // failure added.
  std::string (*makeServer)(const tessel_test::TempDir& dir);
};

const DriverCase& SqliteDriverCase();
// The PostgreSQL server TESSEL_PG_SERVICE names; its cases fail, naming the
// setting, when it is not set.
const DriverCase& PostgresDriverCase();
// PostgresDriverCase() when TESSEL_TEST_DRIVER asks for PostgreSQL
// (tessel_test::PostgresSelected()), SqliteDriverCase() otherwise.
const DriverCase& SelectedDriverCase();

class DbSession {
 protected:
  // Opens MCDB on a fresh server of `driver` and one connection to it.
  void Open(const DriverCase& driver) {
    server_ = driver.makeServer(dir_);
    ASSERT_FALSE(server_.empty());
    db_ = RWDBManager::database(driver.accessLib, server_, "user", "secret", "MCDB");
    ASSERT_TRUE(db_.isValid()) << db_.status().message();
    conn_ = db_.connection();
    ASSERT_TRUE(conn_.isValid()) << conn_.status().message();
  }

  // Runs `sql` and expects success.
  RWDBResult Exec(const std::string& sql) {
    RWDBResult r = conn_.executeSql(sql);
    EXPECT_TRUE(r.isValid()) << sql << ": " << r.status().message();
    return r;
  }

  // The first column of the first row of the first table, as text.
  std::string Scalar(const std::string& sql) {
    RWDBResult r = conn_.executeSql(sql);
    EXPECT_TRUE(r.isValid()) << sql << ": " << r.status().message();
    RWDBReader reader = r.table().reader();
    RWCString out;
    if (reader()) reader >> out;
    return out.std();
  }

  tessel_test::TempDir dir_;
  std::string server_;
  RWDBDatabase db_;
  RWDBConnection conn_;
};

// A case on the selected driver; `Base` is ::testing::Test, or
// ::testing::TestWithParam<Case> for a table of cases.
template <typename Base = ::testing::Test>
class DriverTestT : public Base, protected DbSession {
 protected:
  void SetUp() override { Open(SelectedDriverCase()); }
};
using DriverTest = DriverTestT<>;

// A case of the SQLite driver alone.
class DbFixture : public ::testing::Test, protected DbSession {
 protected:
  void SetUp() override { Open(SqliteDriverCase()); }
  // The folder of the database files.
  const std::string& folder() const { return server_; }
};

#endif  // TESSEL_TESTS_PLATFORM_RWDB_DB_FIXTURE_H_
