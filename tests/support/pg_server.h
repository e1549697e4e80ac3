// The throw-away PostgreSQL server the suites run against: its socket
// folder (or a libpq connection string) comes from TESSEL_PG_SERVICE, which
// scripts/pg_cluster.sh prints and scripts/test.sh sets.  Each test process
// works in a database of its own on it, taken from a fixed set for as long
// as the process lives (programs a test starts get the server name from
// their parent).
#ifndef TESSEL_TESTS_SUPPORT_PG_SERVER_H_
#define TESSEL_TESTS_SUPPORT_PG_SERVER_H_

#include <string>

namespace tessel_test {

// True when TESSEL_TEST_DRIVER asks the install-based suites for the
// PostgreSQL driver (a ctest entry per driver sets it).
bool PostgresSelected();

// The server name of this process's database on the test server, with
// schemas MCDB and smdb dropped (and, with `createSchemas`, made again
// empty).  Empty, with the reason in `error`, when no server is set or
// it cannot be reached.
std::string FreshPgServer(bool createSchemas, std::string& error);

// The server name of this process's database as it is; "" with the
// reason in `error` when no server is set or it cannot be reached.
std::string PgServerName(std::string& error);

// Where an install-based suite keeps its registry: the access library and
// server name of the SQLite folder `sqliteFolder`, or, when
// PostgresSelected(), of this process's PostgreSQL database with its
// schemas dropped.  `error` says why `server` is empty.
struct TestServer {
  std::string lib;
  std::string server;
  std::string error;
};
TestServer SelectedServer(const std::string& sqliteFolder);

}  // namespace tessel_test

#endif  // TESSEL_TESTS_SUPPORT_PG_SERVER_H_
