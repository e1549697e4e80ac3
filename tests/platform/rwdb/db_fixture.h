// A throw-away folder with empty MCDB and smdb database files, opened
// through the SQLite driver.
#ifndef TESSEL_TESTS_PLATFORM_RWDB_DB_FIXTURE_H_
#define TESSEL_TESTS_PLATFORM_RWDB_DB_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>

#include "platform/rwdb/rwdb.h"
#include "support/temp_dir.h"

class DbFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("db/MCDB.db", "");
    dir_.write("db/smdb.db", "");
    db_ = RWDBManager::database("sqlite", folder(), "user", "secret", "MCDB");
    ASSERT_TRUE(db_.isValid()) << db_.status().message();
    conn_ = db_.connection();
    ASSERT_TRUE(conn_.isValid()) << conn_.status().message();
  }

  std::string folder() const { return dir_.file("db"); }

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
  RWDBDatabase db_;
  RWDBConnection conn_;
};

#endif  // TESSEL_TESTS_PLATFORM_RWDB_DB_FIXTURE_H_
