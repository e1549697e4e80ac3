// Cost of the registry operations: AllocDevID calls on one and four threads,
// and GetDevOwnerByDevID against the same lookup as one raw SQLite select
// (prepared per call, and prepared once) and as the procedure's two selects
// prepared once, in the same run.
#include <tessel/db.h>
#include <tessel/storeproc.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/ratio_reporter.h"
#include "bench/raw_sqlite.h"
#include "bench/scratch_install.h"
#include <tessel/platform/config/installation.h>
#include <tessel/platform/config/server_path.h>

namespace {

// Devices seeded by Setup, with ids 1 through 1000.
const int kDevices = 1000;
// Device read by every lookup benchmark; Setup gives it EMProcHandle 1, which each benchmark
// checks.
const unsigned long kLookedUp = 421;
// Column 1 of the result is the handle that the raw benchmarks compare with 1.
const char kRawSelect[] = "select EMProcType, EMProcHandle from tbl_NE where iNEID = ?";

std::string g_root;

bool Setup() {
  QUORVcommon::InstallationOptions options;
  // Four pooled connections, matching the four threads of the BM_AllocDevID run.
  options.poolSize = 4;
  if (!tessel_bench::CreateScratchInstallation("storeproc", options, &g_root)) return false;
  Tessel::CDBConnectionGuard guard;
  std::string sql =
      "insert into MCDB.tbl_NE (iNEID, iDevType, EMProcType, EMProcHandle, strName) values ";
  for (int i = 1; i <= kDevices; ++i) {
    // One multi-row insert; for example device 421 becomes (421, 7, 21, 1, 'ne-421'), since
    // EMProcType is the id modulo 50 and every handle is 1.
    sql += (i > 1 ? ",(" : "(") + std::to_string(i) + ", 7, " + std::to_string(i % 50) +
           ", 1, 'ne-" + std::to_string(i) + "')";
  }
  // The DevID counter is set to kDevices, the highest id seeded.
  sql += "; update MCDB.tbl_IDCounter set iLast = " + std::to_string(kDevices) +
         " where strName = 'DevID'";
  return Tessel::GetDBErrCode(guard.Connection().executeSql(sql), nullptr) == 0;
}

void Teardown() { tessel_bench::RemoveScratchInstallation(g_root); }

void BM_AllocDevID(benchmark::State& state) {
  for (auto _ : state) {
    unsigned long id = 0;
    if (CFrameStoreProc::AllocDevID(id) != 0) state.SkipWithError("AllocDevID failed");
    benchmark::DoNotOptimize(id);
  }
  state.SetItemsProcessed(state.iterations());
}
// Registers two runs, one with one thread and one with four, both measured in wall time.
BENCHMARK(BM_AllocDevID)->Threads(1)->Threads(4)->UseRealTime();

void BM_GetDevOwnerByDevID(benchmark::State& state) {
  for (auto _ : state) {
    unsigned short type = 0, handle = 0;
    // Both the return code and the seeded handle are checked, so a lookup that finds no row still
    // skips the run.
    if (CFrameStoreProc::GetDevOwnerByDevID(kLookedUp, type, handle) != 0 || handle != 1)
      state.SkipWithError("lookup failed");
    benchmark::DoNotOptimize(type);
  }
}
BENCHMARK(BM_GetDevOwnerByDevID);

// The same row through the SQLite C API; `once` keeps the statement.
void RawLookup(benchmark::State& state, bool once) {
  // The statement is prepared here, outside the timing.
  tessel_bench::RawSqlite raw(state, g_root, {kRawSelect});
  if (!raw.ok()) return;
  for (auto _ : state) {
    sqlite3_stmt* stmt = raw.statement(0);
    // In the per-call form a fresh statement replaces the local pointer; the one from the
    // constructor stays unused until RawSqlite's destructor finalizes it.
    if (!once) sqlite3_prepare_v2(raw.db(), kRawSelect, -1, &stmt, nullptr);
    sqlite3_bind_int64(stmt, 1, static_cast<sqlite3_int64>(kLookedUp));
    int handle = -1;
    // Only the first row is read; a missing row leaves handle at -1 and skips the run.
    if (sqlite3_step(stmt) == SQLITE_ROW) handle = sqlite3_column_int(stmt, 1);
    if (handle != 1) state.SkipWithError("lookup failed");
    if (once) {
      // Reset lets the kept statement run again; the next iteration's bind replaces the parameter.
      sqlite3_reset(stmt);
    } else {
      // The per-call statement is finalized each iteration, so both preparing and finalizing are
      // timed.
      sqlite3_finalize(stmt);
    }
  }
}
// The procedure's own work on the exec form: its two selects (owner, then
// the device), each prepared once.
void BM_Lookup_RawSqliteBothPrepared(benchmark::State& state) {
  tessel_bench::RawSqlite raw(state, g_root,
                              {kRawSelect, "select iNEID from tbl_NE where iNEID = ?"});
  if (!raw.ok()) return;
  sqlite3_stmt* owner = raw.statement(0);
  sqlite3_stmt* device = raw.statement(1);
  for (auto _ : state) {
    int handle = -1;
    sqlite3_int64 id = 0;
    sqlite3_bind_int64(owner, 1, static_cast<sqlite3_int64>(kLookedUp));
    while (sqlite3_step(owner) == SQLITE_ROW) handle = sqlite3_column_int(owner, 1);
    sqlite3_reset(owner);
    sqlite3_bind_int64(device, 1, static_cast<sqlite3_int64>(kLookedUp));
    while (sqlite3_step(device) == SQLITE_ROW) id = sqlite3_column_int64(device, 0);
    sqlite3_reset(device);
    // Both results must match the seeded row: handle 1 and id 421.
    if (handle != 1 || id != static_cast<sqlite3_int64>(kLookedUp)) {
      state.SkipWithError("lookup failed");
    }
  }
}
BENCHMARK(BM_Lookup_RawSqliteBothPrepared);

void BM_Lookup_RawSqlite(benchmark::State& state) { RawLookup(state, false); }
void BM_Lookup_RawSqlitePrepared(benchmark::State& state) { RawLookup(state, true); }
BENCHMARK(BM_Lookup_RawSqlite);
BENCHMARK(BM_Lookup_RawSqlitePrepared);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!Setup()) return 1;
  tessel_bench::RatioReporter reporter({
      {"owner lookup / raw select", "BM_GetDevOwnerByDevID", "BM_Lookup_RawSqlite"},
      {"owner lookup / prepared select", "BM_GetDevOwnerByDevID",
       "BM_Lookup_RawSqlitePrepared"},
      {"owner lookup / its two selects prepared", "BM_GetDevOwnerByDevID",
       "BM_Lookup_RawSqliteBothPrepared", 1.5},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Runs after Shutdown; it ends the pool and removes the scratch folder.
  Teardown();
  return 0;
}
