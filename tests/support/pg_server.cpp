#include "support/pg_server.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/rwdb/rwdb.h"

namespace tessel_test {

namespace {

std::string Base() {
  const char* service = std::getenv("TESSEL_PG_SERVICE");
  if (service == nullptr || *service == '\0') return "";
  std::string base = service;
  if (base.find('=') == std::string::npos) base = "host=" + base;
  if (base.find("user=") == std::string::npos) base += " user=tessel";
  return base;
}

std::string DatabaseName() { return "tessel_t" + std::to_string(::getpid()); }

RWDBStatus Run(const std::string& server, const std::string& sql) {
  RWDBDatabase db = RWDBManager::database("postgres", server, "", "", "MCDB");
  if (!db.isValid()) return db.status();
  RWDBConnection conn = db.connection();
  if (!conn.isValid()) return conn.status();
  return conn.executeSql(sql).status();
}

}  // namespace

bool PostgresSelected() {
  const char* driver = std::getenv("TESSEL_TEST_DRIVER");
  return driver != nullptr && std::string(driver) == "postgres";
}

std::string PgServerName() {
  const std::string base = Base();
  return base.empty() ? "" : base + " dbname=" + DatabaseName();
}

std::string FreshPgServer(bool createSchemas, std::string& error) {
  const std::string base = Base();
  if (base.empty()) {
    error =
        "TESSEL_PG_SERVICE is not set: start a throw-away server with "
        "'scripts/pg_cluster.sh start DIR' and export TESSEL_PG_SERVICE=DIR";
    return "";
  }
  static bool created = false;
  if (!created) {
    RWDBStatus st = Run(base + " dbname=postgres", "create database " + DatabaseName());
    if (!st.isValid() && st.vendorMessage1() != "42P04") {  // 42P04: it exists already
      error = "cannot create the test database: " + st.message().std();
      return "";
    }
    created = true;
  }
  const std::string server = PgServerName();
  std::string sql = "drop schema if exists mcdb cascade; drop schema if exists smdb cascade";
  if (createSchemas) sql += "; create schema mcdb; create schema smdb";
  RWDBStatus st = Run(server, sql);
  if (!st.isValid()) {
    error = "cannot empty the test database: " + st.message().std();
    return "";
  }
  return server;
}

TestServer SelectedServer(const std::string& sqliteFolder) {
  TestServer t;
  if (!PostgresSelected()) {
    t.lib = "sqlite";
    t.server = sqliteFolder;
    return t;
  }
  t.lib = "postgres";
  t.server = FreshPgServer(false, t.error);
  return t;
}

}  // namespace tessel_test
