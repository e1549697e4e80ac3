/*
 * Supplies the SQLite and PostgreSQL driver cases and picks one from the environment; each case's
 * server maker prepares an empty server holding MCDB and smdb.
 */
#include "db_fixture.h"

#include "support/pg_server.h"

namespace {

// The server name is the folder holding one empty file per database.
std::string SqliteServer(const tessel_test::TempDir& dir) {
  dir.write("db/MCDB.db", "");
  dir.write("db/smdb.db", "");
  return dir.file("db");
}

std::string PostgresServer(const tessel_test::TempDir&) {
  std::string error;
  const std::string server = tessel_test::FreshPgServer(true, error);
  if (server.empty()) ADD_FAILURE() << error;
  return server;
}

}  // namespace

const DriverCase& SqliteDriverCase() {
  static const DriverCase sqlite{"sqlite", "sqlite", SqliteServer};
  return sqlite;
}

const DriverCase& PostgresDriverCase() {
  static const DriverCase postgres{"postgres", "postgres", PostgresServer};
  return postgres;
}

const DriverCase& SelectedDriverCase() {
  return tessel_test::PostgresSelected() ? PostgresDriverCase() : SqliteDriverCase();
}
