// SQL helpers against their natural references in the same run:
//  - ExcBulkInsert of 100 000 rows of 4 columns against the same rows through
//    raw SQLite (one prepared insert in one transaction);
//  - execSqlFile of a 10 000-statement script against the sqlite3 shell
//    reading the same file (GO separators, which the shell also reads).
// Both are measured in wall time: they write to disk.  Prints the ratios.
#include <tessel/db_guard.h>
#include <tessel/db_pool.h>
#include <tessel/db_sql.h>
#include <tessel/db_status.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/scratch_install.h"
#include <tessel/platform/config/installation.h>
#include <tessel/platform/config/server_path.h>
#include <tessel/platform/rwdb/rwdb.h>

namespace {

// Row count for both bulk-insert benchmarks; Reset checks the table against it at the start of
// each later iteration.
const int kBulkRows = 100000;
// Number of insert statements in the generated script, which is also the number of rows the script
// leaves in tbl_script.
const int kScriptStatements = 10000;

std::string g_root;
std::string g_script;
// Column values kept as plain vectors for the raw SQLite side; the RWDBBuffer columns below hold
// the same values in the same order for ExcBulkInsert.
std::vector<long> g_ids;
std::vector<std::string> g_names;
std::vector<double> g_values;
std::vector<long> g_counts;
// One buffer per column of tbl_bulk, filled once in Setup and passed by pointer to every
// ExcBulkInsert call, so the timed loop builds no buffers.
RWDBBuffer g_columns[4];

std::string DbFile() { return g_root + "/db/MCDB.db"; }

// Runs one SQL text on a pooled connection and succeeds only when GetDBErrCode returns 0; the
// guard gives the connection up when the function returns.
bool Run(const std::string& sql) {
  Tessel::CDBConnectionGuard guard;
  return Tessel::GetDBErrCode(guard.Connection().executeSql(sql), sql.c_str()) == 0;
}

bool Setup() {
  QUORVcommon::InstallationOptions options;
  options.dbType = "SQLServer";
  if (!tessel_bench::CreateScratchInstallation("sql", options, &g_root)) return false;
  // Both tables must exist before any benchmark runs, because Reset counts their rows at the start
  // of every iteration.
  if (!Run("create table MCDB.tbl_bulk (id integer, name text, v real, n integer);"
           "create table MCDB.tbl_script (id integer, name text)")) {
    return false;
  }
  for (int i = 0; i < kBulkRows; ++i) {
    g_ids.push_back(i);
    g_names.push_back("name-" + std::to_string(i));
    g_values.push_back(i * 0.5);
    // Counts run downwards: row 0 gets 100000 and row 99999 gets 1.
    g_counts.push_back(kBulkRows - i);
    g_columns[0] << RWDBValue(g_ids.back());
    g_columns[1] << RWDBValue(g_names.back());
    g_columns[2] << RWDBValue(g_values.back());
    g_columns[3] << RWDBValue(g_counts.back());
  }
  g_script = g_root + "/script.sql";
  std::ofstream out(g_script);
  // All inserts sit in one transaction with GO after each statement, so both the shell and
  // execSqlFile commit only once per run.
  out << "begin transaction\nGO\n";
  for (int i = 0; i < kScriptStatements; ++i) {
    out << "insert into tbl_script (id, name)\n  values (" << i << ", 'script-" << i << "')\nGO\n";
  }
  out << "commit\nGO\n";
  // A failed write of the script file shows in the stream's state after the last insertion and
  // fails the setup.
  return static_cast<bool>(out);
}

void Teardown() { tessel_bench::RemoveScratchInstallation(g_root); }

// Empties `table` outside the timing and checks the rows of the last run.
void Reset(benchmark::State& state, const char* table, long expected) {
  // Counting and emptying the table happen while timing is paused, so only the insert work is
  // measured.
  state.PauseTiming();
  Tessel::CDBConnectionGuard guard;
  RWDBResult r = guard.Connection().executeSql(std::string("select count(*) from MCDB..") + table);
  RWDBReader reader = r.table().reader();
  long rows = -1;
  if (reader()) reader >> rows;
  // The first iteration finds 0 rows; each later one must find exactly `expected`, for example
  // 100000 after a bulk insert, or the run is skipped.
  if (rows != 0 && rows != expected) state.SkipWithError("wrong row count");
  guard.Connection().executeSql(std::string("delete from MCDB..") + table);
  state.ResumeTiming();
}

// --- bulk insert -------------------------------------------------------------

void BM_BulkInsert_RawSqlite(benchmark::State& state) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(DbFile().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    state.SkipWithError("open failed");
    sqlite3_close(db);
    return;
  }
  // Waits up to 5000 ms for a lock held by another connection instead of failing at once with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(db, 5000);
  for (auto _ : state) {
    Reset(state, "tbl_bulk", kBulkRows);
    // IMMEDIATE takes the write lock at the start, so the 100000 inserts share one transaction and
    // one commit.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    // Prepared inside the loop, so each timed iteration includes one preparation and one finalize.
    sqlite3_prepare_v2(db, "insert into tbl_bulk values (?,?,?,?)", -1, &st, nullptr);
    for (int i = 0; i < kBulkRows; ++i) {
      sqlite3_bind_int64(st, 1, g_ids[i]);
      // SQLITE_STATIC lets SQLite read the string in g_names without copying it; the globals keep
      // the strings alive for the whole run.
      sqlite3_bind_text(st, 2, g_names[i].data(), static_cast<int>(g_names[i].size()),
                        SQLITE_STATIC);
      sqlite3_bind_double(st, 3, g_values[i]);
      sqlite3_bind_int64(st, 4, g_counts[i]);
      if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("insert failed");
      // Reset returns the statement to its start for the next row, whose binds then replace all
      // four values.
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
      state.SkipWithError("commit failed");
  }
  sqlite3_close(db);
  // For example, 5 iterations report 500000 items.
  state.SetItemsProcessed(state.iterations() * kBulkRows);
}
BENCHMARK(BM_BulkInsert_RawSqlite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_BulkInsert_ExcBulkInsert(benchmark::State& state) {
  std::vector<RWDBBuffer*> buffers = {&g_columns[0], &g_columns[1], &g_columns[2], &g_columns[3]};
  for (auto _ : state) {
    Reset(state, "tbl_bulk", kBulkRows);
    // A non-zero result skips the run; the next Reset still counts and empties the table.
    if (Tessel::ExcBulkInsert("MCDB..tbl_bulk", nullptr, buffers, kBulkRows) != 0)
      state.SkipWithError("insert failed");
  }
  state.SetItemsProcessed(state.iterations() * kBulkRows);
}
BENCHMARK(BM_BulkInsert_ExcBulkInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// --- script files --------------------------------------------------------------

void BM_Script_Sqlite3Shell(benchmark::State& state) {
  // The shell reads the script on standard input and its output is discarded; the quotes keep each
  // path a single shell word.
  const std::string command = "sqlite3 -batch '" + DbFile() + "' < '" + g_script + "' > /dev/null";
  for (auto _ : state) {
    Reset(state, "tbl_script", kScriptStatements);
    // std::system returns the shell's status, so any non-zero exit, whether from the script or
    // from starting sqlite3, skips the run.
    if (std::system(command.c_str()) != 0) state.SkipWithError("sqlite3 failed");
  }
}
BENCHMARK(BM_Script_Sqlite3Shell)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Script_ExecSqlFile(benchmark::State& state) {
  for (auto _ : state) {
    Reset(state, "tbl_script", kScriptStatements);
    // The connection is taken inside the timed part, so its checkout is counted in each iteration.
    Tessel::CDBConnectionGuard guard;
    if (Tessel::execSqlFile(guard.Connection(), g_script.c_str()) != 0)
      state.SkipWithError("script failed");
  }
}
BENCHMARK(BM_Script_ExecSqlFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // On a failed setup the partial folder is still removed; RemoveScratchInstallation skips an
  // empty root.
  if (!Setup()) {
    Teardown();
    return 1;
  }
  // Wall time: the CPU figures leave out the shell's process.
  tessel_bench::RatioReporter reporter(
      {{"ExcBulkInsert / raw SQLite", "BM_BulkInsert_ExcBulkInsert/iterations:5/real_time",
        "BM_BulkInsert_RawSqlite/iterations:5/real_time", 1.25},
       {"execSqlFile / sqlite3 shell", "BM_Script_ExecSqlFile/iterations:5/real_time",
        "BM_Script_Sqlite3Shell/iterations:5/real_time", 1.0}});
  // The reporter matches the names given above, including the /iterations:5/real_time suffixes
  // that Iterations(5) and UseRealTime() add to the reported names.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Runs after every benchmark has finished, ending the pool and removing the scratch folder.
  Teardown();
  benchmark::Shutdown();
  return 0;
}
