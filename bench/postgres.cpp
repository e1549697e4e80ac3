// The PostgreSQL driver on the server TESSEL_PG_SERVICE names
// (scripts/pg_cluster.sh): a one-row select by key through the database
// client against the same select through libpq with a statement prepared
// once, GetDevOwnerByDevID through the frame against its two selects on
// libpq, and AllocDevID calls per second from 1 and 8 concurrent clients on
// PostgreSQL and on SQLite, in the same run.  Times are wall-clock: the
// work is round trips to a server.  Each figure is the best of several
// rounds, the rounds of the two sides alternating, so that a busy machine
// disturbs both alike.  With TESSEL_PG_TLS_SERVICE (a verified TLS
// connection string with its password, as scripts/bench.sh makes it) the
// select is measured over that TLS connection too.
#include <tessel/db.h>
#include <tessel/storeproc.h>

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/scratch_install.h"
#include <tessel/platform/rwdb/rwdb.h>

namespace {

using Clock = std::chrono::steady_clock;

tessel_bench::RatioReporter g_table;

const int kDevices = 1000;
const long kLookedUp = 421;
const char kSelect[] = "select EMProcType, EMProcHandle from MCDB.tbl_NE where iNEID = ?";
const char kRawSelect[] = "select EMProcType, EMProcHandle from mcdb.tbl_NE where iNEID = $1";
const double kSeconds = 0.5;
const int kRounds = 5;

std::string Base(const char* variable = "TESSEL_PG_SERVICE") {
  std::string base = std::getenv(variable);
  if (base.find('=') == std::string::npos) base = "host=" + base;
  if (base.find("user=") == std::string::npos) base += " user=tessel";
  return base;
}

bool Run(PGconn* c, const std::string& sql) {
  PGresult* r = PQexec(c, sql.c_str());
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
  if (!ok) std::fprintf(stderr, "%s: %s", sql.c_str(), PQerrorMessage(c));
  PQclear(r);
  return ok;
}

// An empty database of the benchmark's own on the server `base` names.
bool FreshDatabase(const std::string& base, const std::string& name) {
  PGconn* c = PQconnectdb((base + " dbname=postgres").c_str());
  const bool ok = PQstatus(c) == CONNECTION_OK && Run(c, "drop database if exists " + name) &&
                  Run(c, "create database " + name);
  if (PQstatus(c) != CONNECTION_OK) std::fprintf(stderr, "%s", PQerrorMessage(c));
  PQfinish(c);
  return ok;
}

// Devices 1..kDevices in the registry the engine has open.
bool Seed() {
  Tessel::CDBConnectionGuard guard;
  std::string sql =
      "insert into MCDB.tbl_NE (iNEID, iDevType, EMProcType, EMProcHandle, strName) values ";
  for (int i = 1; i <= kDevices; ++i) {
    sql += (i > 1 ? ",(" : "(") + std::to_string(i) + ", 7, " + std::to_string(i % 50) +
           ", 1, 'ne-" + std::to_string(i) + "')";
  }
  sql += "; update MCDB.tbl_IDCounter set iLast = " + std::to_string(kDevices) +
         " where strName = 'DevID'";
  return Tessel::GetDBErrCode(guard.Connection().executeSql(sql), nullptr) == 0;
}

// Microseconds per call of `fn`, run for kSeconds after a short warm-up.
template <typename Fn>
double MicrosPerCall(Fn fn) {
  for (int i = 0; i < 200; ++i) fn();
  long n = 0;
  const auto start = Clock::now();
  auto now = start;
  do {
    for (int i = 0; i < 100; ++i) fn();
    n += 100;
    now = Clock::now();
  } while (std::chrono::duration<double>(now - start).count() < kSeconds);
  return std::chrono::duration<double, std::micro>(now - start).count() / static_cast<double>(n);
}

bool SelectByKey(const std::string& server, const std::string& how) {
  RWDBConnection conn = RWDBManager::database("postgres", server, "", "", "MCDB").connection();
  PGconn* raw = PQconnectdb(server.c_str());
  if (!conn.isValid() || PQstatus(raw) != CONNECTION_OK) {
    std::fprintf(stderr, "cannot connect\n");
    PQfinish(raw);
    return false;
  }
  bool ok = true;
  auto viaClient = [&] {
    RWDBReader r = conn.executeSql(kSelect, {RWDBValue(kLookedUp)}).table().reader();
    int type = 0, handle = 0;
    if (!r() || !(r >> type >> handle).isValid() || handle != 1) ok = false;
  };
  PGresult* prep = PQprepare(raw, "by_key", kRawSelect, 1, nullptr);
  PQclear(prep);
  auto viaLibpq = [&] {
    const std::string key = std::to_string(kLookedUp);
    const char* values[] = {key.c_str()};
    PGresult* r = PQexecPrepared(raw, "by_key", 1, values, nullptr, nullptr, 0);
    if (PQntuples(r) != 1 || std::atoi(PQgetvalue(r, 0, 1)) != 1) ok = false;
    int type = std::atoi(PQgetvalue(r, 0, 0));
    (void)type;
    PQclear(r);
  };
  // The registry lookup through the frame, against the procedure's two
  // selects (owner, then the device) prepared once on libpq.
  auto viaFrame = [&] {
    unsigned short type = 0, handle = 0;
    if (CFrameStoreProc::GetDevOwnerByDevID(kLookedUp, type, handle) != 0 || handle != 1) {
      ok = false;
    }
  };
  PQclear(PQprepare(raw, "device", "select iNEID from mcdb.tbl_NE where iNEID = $1", 1, nullptr));
  auto viaLibpqBoth = [&] {
    const std::string key = std::to_string(kLookedUp);
    const char* values[] = {key.c_str()};
    PGresult* r = PQexecPrepared(raw, "by_key", 1, values, nullptr, nullptr, 0);
    if (PQntuples(r) != 1 || std::atoi(PQgetvalue(r, 0, 1)) != 1) ok = false;
    PQclear(r);
    r = PQexecPrepared(raw, "device", 1, values, nullptr, nullptr, 0);
    if (PQntuples(r) != 1) ok = false;
    PQclear(r);
  };
  double client = 1e9, libpq = 1e9, frame = 1e9, both = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    client = std::min(client, MicrosPerCall(viaClient));
    libpq = std::min(libpq, MicrosPerCall(viaLibpq));
    frame = std::min(frame, MicrosPerCall(viaFrame));
    both = std::min(both, MicrosPerCall(viaLibpqBoth));
  }
  PQfinish(raw);
  std::printf("GetDevOwnerByDevID (PostgreSQL%s)\n", how.c_str());
  std::printf("  frame           %8.1f us\n", frame);
  std::printf("  raw libpq       %8.1f us (its two selects prepared once)\n", both);
  g_table.Add(tessel_bench::Figure{"owner lookup" + how + ": frame / its two selects on libpq",
                                   frame * 1e-6, both * 1e-6, 1.5});
  std::printf("one-row select by key (PostgreSQL%s)\n", how.c_str());
  std::printf("  client          %8.1f us\n", client);
  std::printf("  raw libpq       %8.1f us (prepared once)\n", libpq);
  std::printf("  client / libpq  %8.3f\n", client / libpq);
  g_table.Add(tessel_bench::Figure{"select by key" + how + ": client / raw libpq prepared",
                                   client * 1e-6, libpq * 1e-6, 1.25});
  return ok;
}

// AllocDevID calls per second from `clients` threads, each its own caller.
double AllocPerSecond(int clients, bool& ok) {
  std::atomic<long> calls{0};
  std::atomic<bool> failed{false};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < clients; ++t) {
    threads.emplace_back([&] {
      while (!stop.load()) {
        unsigned long id = 0;
        if (CFrameStoreProc::AllocDevID(id) != 0) failed = true;
        ++calls;
      }
    });
  }
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
  stop = true;
  for (std::thread& t : threads) t.join();
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  if (failed) ok = false;
  return static_cast<double>(calls.load()) / took;
}

bool AllocRates(const char* lib, const std::string& service) {
  QUORVcommon::InstallationOptions options;
  options.lib = lib;
  if (!service.empty()) options.serviceName = service;
  options.poolSize = 8;
  std::string root;
  if (!tessel_bench::CreateScratchInstallation(lib, options, &root)) return false;
  bool ok = Seed();
  double one = 0, eight = 0;
  for (int round = 0; round < kRounds; ++round) {
    one = std::max(one, AllocPerSecond(1, ok));
    eight = std::max(eight, AllocPerSecond(8, ok));
  }
  std::printf("AllocDevID per second (%s)\n", lib);
  std::printf("  1 client        %8.0f\n", one);
  std::printf("  8 clients       %8.0f  (x%.2f)\n", eight, eight / one);
  // Time per call of all 8 clients together against one client alone.
  g_table.Add(tessel_bench::Figure{std::string("AllocDevID ") + lib + ": 8 clients / 1 client",
                                   1 / eight, 1 / one});
  tessel_bench::RemoveScratchInstallation(root);
  return ok;
}

}  // namespace

int main() {
  if (std::getenv("TESSEL_PG_SERVICE") == nullptr) {
    std::fprintf(stderr,
                 "TESSEL_PG_SERVICE is not set: start a server with "
                 "'scripts/pg_cluster.sh start DIR' and export TESSEL_PG_SERVICE=DIR\n");
    return 1;
  }
  const std::string db = "tessel_bench";
  if (!FreshDatabase(Base(), db)) return 1;
  const std::string server = Base() + " dbname=" + db;
  bool ok = AllocRates("postgres", server);
  {
    // The engine of the SQLite run is gone; the registry on PostgreSQL stays.
    QUORVcommon::InstallationOptions options;
    options.lib = "postgres";
    options.serviceName = server;
    std::string root;
    if (!tessel_bench::CreateScratchInstallation("pgselect", options, &root)) return 1;
    ok = SelectByKey(server, "") && ok;
    tessel_bench::RemoveScratchInstallation(root);
  }
  if (std::getenv("TESSEL_PG_TLS_SERVICE") != nullptr) {
    // The same select over verified TLS, both sides on one such session each.
    const std::string tls = Base("TESSEL_PG_TLS_SERVICE");
    if (!FreshDatabase(tls, db)) return 1;
    QUORVcommon::InstallationOptions options;
    options.lib = "postgres";
    options.serviceName = tls + " dbname=" + db;
    std::string root;
    if (!tessel_bench::CreateScratchInstallation("pgtls", options, &root)) return 1;
    ok = Seed() && SelectByKey(options.serviceName, " over TLS") && ok;
    tessel_bench::RemoveScratchInstallation(root);
  }
  ok = AllocRates("sqlite", "") && ok;
  g_table.PrintTable();
  if (!ok) std::fprintf(stderr, "a call failed\n");
  return ok ? 0 : 1;
}
