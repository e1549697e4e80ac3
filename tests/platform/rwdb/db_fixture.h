// Sessions on a throw-away server with empty MCDB and smdb databases.
//
// DriverTest runs a case against every driver Drivers() lists (the
// engine-independent suites); DbFixture runs it against the SQLite driver
// alone (cases about that engine's files, texts and codes).
#ifndef TESSEL_TESTS_PLATFORM_RWDB_DB_FIXTURE_H_
#define TESSEL_TESTS_PLATFORM_RWDB_DB_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include <tessel/platform/rwdb/rwdb.h>
#include "support/temp_dir.h"

// How the suites reach one driver.
struct DriverCase {
  const char* name;       // label of the instantiation
  const char* accessLib;  // the access library RWDBManager::database is given
  // Prepares an empty server holding MCDB and smdb (inside `dir` where the
  // driver keeps files); returns the server name to open, or "" with a
  // failure added.
  std::string (*makeServer)(const tessel_test::TempDir& dir);
};

// Every driver the engine-independent suites run against.
std::vector<DriverCase> Drivers();
const DriverCase& SqliteDriverCase();
// The PostgreSQL server TESSEL_PG_SERVICE names; its cases fail, naming the
// setting, when it is not set.
const DriverCase& PostgresDriverCase();
// Names instantiations by driver: "Drivers/Statements.X/sqlite".
std::string DriverName(const ::testing::TestParamInfo<DriverCase>& info);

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

// A case run once per driver; `Param` is DriverCase or a tuple whose first
// element is one (a driver crossed with a table of cases).
template <typename Param = DriverCase>
class DriverTestT : public ::testing::TestWithParam<Param>, protected DbSession {
 protected:
  void SetUp() override { Open(Driver(this->GetParam())); }

 private:
  static const DriverCase& Driver(const DriverCase& d) { return d; }
  template <typename... Rest>
  static const DriverCase& Driver(const std::tuple<DriverCase, Rest...>& p) {
    return std::get<0>(p);
  }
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
