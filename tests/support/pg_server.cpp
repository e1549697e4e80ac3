/*
 * Finds and prepares the PostgreSQL database a test process works in, and runs
 * scripts/pg_cluster.sh for clusters a test starts itself. Base turns TESSEL_PG_SERVICE into a
 * base connection string. SlotDatabase claims a slot database under an advisory lock held by a
 * connection kept for the rest of the process. PgServerName, FreshPgServer and SelectedServer each
 * build on the one before. The slot is cached in statics, so later calls reuse it without touching
 * the server. TlsCluster and ScratchCluster run the script through Output and turn its exit status
 * and combined output into error text.
 */
#include "support/pg_server.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <tessel/platform/bus/nats/server.h>
#include <tessel/platform/rwdb/rwdb.h>

namespace tessel_test {

namespace {

// A value without '=' is taken as a host, for example a socket folder: "/tmp/pg" becomes
// "host=/tmp/pg user=tessel". A full string keeps its own user if it names one. The result is
// empty when the variable is unset or empty, and callers read that as no server.
std::string Base() {
  const char* service = std::getenv("TESSEL_PG_SERVICE");
  if (service == nullptr || *service == '\0') return "";
  std::string base = service;
  if (base.find('=') == std::string::npos) base = "host=" + base;
  if (base.find("user=") == std::string::npos) base += " user=tessel";
  return base;
}

// Opens a fresh connection for one executeSql batch. It returns the status of whichever step
// failed first (database, connection or execution), so the caller's message says where it stopped.
RWDBStatus Run(const std::string& server, const std::string& sql) {
  RWDBDatabase db = RWDBManager::database("postgres", server, "", "", "MCDB");
  if (!db.isValid()) return db.status();
  RWDBConnection conn = db.connection();
  if (!conn.isValid()) return conn.status();
  return conn.executeSql(sql).status();
}

// Slot k uses advisory lock key kSlotLockBase + k and database tessel_slotk, so up to 64 test
// processes can run at once.
const int kSlots = 64;
const long kSlotLockBase = 736500;

// The database this process works in: one of a fixed set, held through an
// advisory lock of a session that lasts as long as the process, so that
// test processes reuse databases instead of creating one each.
std::string SlotDatabase(const std::string& base, std::string& error) {
  // Once a slot is taken, every later call returns it at once.
  static std::string name;
  static std::unique_ptr<RWDBConnection> holder;  // kept to the end of the process
  if (!name.empty()) return name;
  // Connects to the postgres database, because the slot database may not exist yet.
  RWDBDatabase db = RWDBManager::database("postgres", base + " dbname=postgres", "", "", "MCDB");
  if (!db.isValid()) {
    error = "cannot reach the PostgreSQL test server: " + db.status().message().std();
    return "";
  }
  auto conn = std::make_unique<RWDBConnection>(db.connection());
  // pg_try_advisory_lock does not wait: a key held by another session returns false, and the loop
  // moves on to the next slot.
  for (int k = 0; k < kSlots; ++k) {
    RWDBResult r =
        conn->executeSql("select pg_try_advisory_lock(" + std::to_string(kSlotLockBase + k) + ")");
    RWDBReader reader = r.table().reader();
    int locked = 0;
    // A missing row or a false result leaves locked at 0.
    if (reader()) reader >> locked;
    if (locked == 0) continue;
    const std::string candidate = "tessel_slot" + std::to_string(k);
    RWDBResult found =
        conn->executeSql("select count(*) from pg_database where datname = '" + candidate + "'");
    RWDBReader f = found.table().reader();
    int exists = 0;
    if (f()) f >> exists;
    // A database left by an earlier process that held the same slot is reused, not recreated.
    if (exists == 0) {
      RWDBStatus st = conn->executeSql("create database " + candidate).status();
      if (!st.isValid() && st.vendorMessage1() != "42P04") {  // 42P04: made meanwhile
        error = "cannot create the test database: " + st.message().std();
        return "";
      }
    }
    // Moving the connection into the static keeps its session, and with it the advisory lock,
    // alive until the process ends. If conn were destroyed here, the slot would be released to
    // other processes.
    holder = std::move(conn);
    name = candidate;
    return name;
  }
  // Reached only when every lock attempt returned false.
  error = "all " + std::to_string(kSlots) + " test databases are in use";
  return "";
}

}  // namespace

bool PostgresSelected() {
  const char* driver = std::getenv("TESSEL_TEST_DRIVER");
  return driver != nullptr && std::string(driver) == "postgres";
}

std::string PgServerName(std::string& error) {
  const std::string base = Base();
  if (base.empty()) {
    error =
        "TESSEL_PG_SERVICE is not set: start a throw-away server with "
        "'scripts/pg_cluster.sh start DIR' and export TESSEL_PG_SERVICE=DIR";
    return "";
  }
  const std::string db = SlotDatabase(base, error);
  // For example "host=/tmp/pg user=tessel dbname=tessel_slot3".
  return db.empty() ? "" : base + " dbname=" + db;
}

// Cascade removes every object an earlier test left in the schemas. With createSchemas the schemas
// are made again, empty, in the same batch.
std::string FreshPgServer(bool createSchemas, std::string& error) {
  const std::string server = PgServerName(error);
  if (server.empty()) return "";
  std::string sql = "drop schema if exists mcdb cascade; drop schema if exists smdb cascade";
  if (createSchemas) sql += "; create schema mcdb; create schema smdb";
  RWDBStatus st = Run(server, sql);
  if (!st.isValid()) {
    error = "cannot empty the test database: " + st.message().std();
    return "";
  }
  return server;
}

// SQLite needs no preparation: the folder is the server name. For PostgreSQL the schemas are
// dropped but not recreated, and an empty server comes with t.error saying why.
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

namespace {

// Only the first line is read, at most 127 characters, with trailing newlines removed. The result
// is empty when the file cannot be opened.
std::string ReadPassword(const std::string& path) {
  std::string text;
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return text;
  char buf[128];
  if (std::fgets(buf, sizeof buf, f) != nullptr) text = buf;
  std::fclose(f);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The output of `command`, "" when it fails.
std::string Output(const std::string& command, int* status) {
  std::string out;
  // popen runs the command through the shell, which is why callers add "2>&1" to capture error
  // text as well.
  FILE* p = popen(command.c_str(), "r");
  // On this early return status is not written, so callers set it first.
  if (p == nullptr) return out;
  char buf[512];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

}  // namespace

TlsCluster::TlsCluster(const std::string& sourceDir)
    : script_(sourceDir + "/scripts/pg_cluster.sh") {
  // Directly under /tmp: the server's own user must reach the folder.
  dir_ = "/tmp/tessel-tls-" + std::to_string(getpid());
  // The port is chosen here and passed to the script, so the test knows it before the cluster
  // starts.
  port_ = QuorvBusServer::FreePort();
  int status = -1;
  const std::string out =
      Output(script_ + " start " + dir_ + " --tls " +
                 std::to_string(port_) + " 2>&1",
             &status);
  // The script's first output line is skipped; the rest is the connection string.
  const std::size_t line = out.find('\n');
  // A nonzero exit, or output with no newline, leaves connection_ and password_ empty. dir_ is
  // already set, so the destructor still runs stop.
  if (status != 0 || line == std::string::npos) {
    error_ = "cannot start a TLS cluster with scripts/pg_cluster.sh: " + out;
    return;
  }
  connection_ = out.substr(line + 1);
  while (!connection_.empty() && connection_.back() == '\n') connection_.pop_back();
  password_ = ReadPassword(dir_ + "/tls/password");
}

TlsCluster::~TlsCluster() {
  int status = 0;
  // dir_ is set before the script runs, so stop is attempted even after a failed start. The status
  // is ignored.
  if (!dir_.empty()) Output(script_ + " stop " + dir_ + " 2>&1", &status);
}

ScratchCluster::ScratchCluster(const std::string& sourceDir, const std::string& dir)
    : script_(sourceDir + "/scripts/pg_cluster.sh"), dir_(dir) {}

ScratchCluster::~ScratchCluster() { Step("stop " + dir_); }

// Returns "" when the script exits with 0, else the arguments and the script's combined output.
std::string ScratchCluster::Step(const std::string& args) {
  int status = -1;
  const std::string out = Output(script_ + " " + args + " 2>&1", &status);
  return status == 0 ? "" : "pg_cluster.sh " + args + " failed: " + out;
}

std::string ScratchCluster::Start() { return Step("start " + dir_); }
std::string ScratchCluster::StartStandbyOf(const ScratchCluster& primary) {
  // Both folders are passed so the script can base this cluster on the primary's.
  return Step("standby " + dir_ + " " + primary.dir_);
}
std::string ScratchCluster::Kill() { return Step("kill " + dir_); }
std::string ScratchCluster::Promote() { return Step("promote " + dir_); }

}  // namespace tessel_test
