// A throw-away installation whose registry speaks one dialect family, with
// a connection of the test's own for seeding and checking tables.
#ifndef TESSEL_TESTS_SUPPORT_STOREPROC_FIXTURE_H_
#define TESSEL_TESTS_SUPPORT_STOREPROC_FIXTURE_H_

#include <tessel/db.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/install_fixture.h"
#include <tessel/platform/log/log_process.h>

namespace storeproc_test {

struct Family {
  const char* name;
  const char* type;  // server type of the configuration
  bool oracle;
};

inline const Family kFamilies[] = {
    {"SQLServer", "Microsoft SQLServer 2005", false},
    {"Sybase", "Sybase ASE 15", false},
    {"Oracle", "Oracle 10g", true},
};

inline void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

inline std::string FamilyName(const ::testing::TestParamInfo<Family>& info) {
  return info.param.name;
}

class FamilyFixture : public db_test::InstallFixture,
                      public ::testing::WithParamInterface<Family> {
 protected:
  void SetUp() override {
    config_.type = GetParam().type;
    InstallFixture::SetUp();
    Sql("select 1");  // the first connection installs the registry and its procedures
  }

  // The qualified name as the family writes it.
  std::string Q(const std::string& object) const {
    return std::string("MCDB") + (GetParam().oracle ? "." : "..") + object;
  }

  // Runs `sql` on a connection of its own; fails the test when it fails.
  void Sql(const std::string& sql) {
    Tessel::CDBConnectionGuard g;
    RWDBResult r = g.Connection().executeSql(sql);
    ASSERT_TRUE(r.isValid()) << sql << ": " << r.status().message().std();
  }

  // The first column of the first row of `sql`, as text ("" without a row,
  // "NULL" for a null cell).
  std::string One(const std::string& sql) {
    Tessel::CDBConnectionGuard g;
    RWDBResult r = g.Connection().executeSql(sql);
    EXPECT_TRUE(r.isValid()) << sql << ": " << r.status().message().std();
    RWDBReader reader = r.table().reader();
    if (!reader()) return "";
    RWDBValue v;
    reader >> v;
    return v.isNull() ? "NULL" : v.asString().std();
  }

  LogCapture log_;
};

// DB_ERR_GENERAL in decimal, as the frame's log lines print it.
const char kGeneral[] = "184549395";

}  // namespace storeproc_test

#endif  // TESSEL_TESTS_SUPPORT_STOREPROC_FIXTURE_H_
