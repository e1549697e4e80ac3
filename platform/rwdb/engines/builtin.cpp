/*
 * Maps the built-in access library names to their drivers. A service name that contains '=' picks
 * postgres; any other picks sqlite.
 */
#include <tessel/platform/rwdb/engines.h>

#include <tessel/platform/rwdb/postgres/driver.h>
#include <tessel/platform/rwdb/sqlite/driver.h>

namespace rwdb {

std::map<std::string, std::shared_ptr<Driver>> BuiltinDrivers() {
  return {{"sqlite", MakeSqliteDriver()}, {"postgres", MakePostgresDriver()}};
}

std::string AccessLibOfService(const std::string& service) {
  return service.find('=') != std::string::npos ? "postgres" : "sqlite";
}

}  // namespace rwdb
