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

// A throw-away cluster of its own with TLS on a free port of the loopback
// (scripts/pg_cluster.sh start DIR --tls PORT), stopped and removed with
// the object.  TCP sessions log in as "tessel" with `password` over
// verified TLS only; the cluster's socket folder stays trusted.
class TlsCluster {
 public:
  // `sourceDir`: the source tree, whose scripts/ holds the script.
  explicit TlsCluster(const std::string& sourceDir);
  ~TlsCluster();
  TlsCluster(const TlsCluster&) = delete;
  TlsCluster& operator=(const TlsCluster&) = delete;

  // Empty when the cluster runs; otherwise why it does not.
  const std::string& error() const { return error_; }
  // The connection string of a verified TCP session (without the password).
  const std::string& connection() const { return connection_; }
  const std::string& password() const { return password_; }
  int port() const { return port_; }
  std::string ca() const { return dir_ + "/tls/ca.crt"; }
  // A CA that signed nothing of this cluster.
  std::string otherCa() const { return dir_ + "/tls/other-ca.crt"; }

 private:
  std::string script_, dir_, connection_, password_, error_;
  int port_ = 0;
};

// A throw-away cluster of scripts/pg_cluster.sh in `dir` (directly under
// /tmp, so that the server's own user reaches it), stopped and removed
// with the object.  Each step returns "" or what went wrong.
class ScratchCluster {
 public:
  ScratchCluster(const std::string& sourceDir, const std::string& dir);
  ~ScratchCluster();
  ScratchCluster(const ScratchCluster&) = delete;
  ScratchCluster& operator=(const ScratchCluster&) = delete;

  const std::string& dir() const { return dir_; }
  std::string Start();
  // A synchronous streaming standby of `primary`.
  std::string StartStandbyOf(const ScratchCluster& primary);
  std::string Kill();
  std::string Promote();

 private:
  std::string Step(const std::string& args);

  std::string script_, dir_;
};

}  // namespace tessel_test

#endif  // TESSEL_TESTS_SUPPORT_PG_SERVER_H_
