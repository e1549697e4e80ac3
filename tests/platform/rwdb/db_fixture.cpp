#include "db_fixture.h"

namespace {

std::string SqliteServer(const tessel_test::TempDir& dir) {
  dir.write("db/MCDB.db", "");
  dir.write("db/smdb.db", "");
  return dir.file("db");
}

}  // namespace

const DriverCase& SqliteDriverCase() {
  static const DriverCase sqlite{"sqlite", "sqlite", SqliteServer};
  return sqlite;
}

std::vector<DriverCase> Drivers() { return {SqliteDriverCase()}; }

std::string DriverName(const ::testing::TestParamInfo<DriverCase>& info) {
  return info.param.name;
}
