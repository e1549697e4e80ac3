// Cost of the database access layer against raw SQLite calls in the same
// run: a one-row select by key through DBOperator, through a connection guard
// with executeSql and a reader, through the database client alone, and
// through the SQLite C API (statement prepared per select, and prepared once);
// and checkout + checkin pairs of the pool on one and two threads.  Prints the
// ratios of the selects to each reference at the end.
#include <tessel/db_guard.h>
#include <tessel/db_pool.h>
#include <tessel/db_status.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/scratch_install.h"
#include "platform/config/installation.h"
#include "platform/config/server_path.h"
#include "platform/rwdb/rwdb.h"

namespace {

const int kRows = 1000;
const char kSelectQualified[] = "select name from MCDB..tbl_item where id = 421";
const char kSelectRaw[] = "select name from tbl_item where id = 421";
const char kExpected[] = "item-421";

std::string g_root;

bool Setup() {
  QUORVcommon::InstallationOptions options;
  options.poolSize = 4;
  if (!tessel_bench::CreateScratchInstallation("db", options, &g_root)) return false;
  Tessel::CDBConnectionGuard guard;
  std::string sql = "create table MCDB.tbl_item (id integer primary key, name text);";
  sql += "insert into MCDB.tbl_item (id, name) values ";
  for (int i = 0; i < kRows; ++i) {
    sql += (i ? ",(" : "(") + std::to_string(i) + ",'item-" + std::to_string(i) + "')";
  }
  return Tessel::GetDBErrCode(guard.Connection().executeSql(sql), nullptr) == 0;
}

void Teardown() {
  Tessel::DBOperatorMgr::Destroy();
  tessel_bench::RemoveScratchInstallation(g_root);
}

void Check(benchmark::State& state, const std::string& name) {
  if (name != kExpected) state.SkipWithError("wrong row");
}

// --- raw SQLite -------------------------------------------------------------

void BM_Select_RawSqlite(benchmark::State& state) {
  sqlite3* db = nullptr;
  const std::string file = g_root + "/db/MCDB.db";
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    state.SkipWithError("open failed");
    sqlite3_close(db);
    return;
  }
  std::string name;
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, kSelectRaw, -1, &stmt, nullptr);
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      name.assign(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                  static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
    }
    sqlite3_finalize(stmt);
    benchmark::DoNotOptimize(name);
  }
  Check(state, name);
  sqlite3_close(db);
}
BENCHMARK(BM_Select_RawSqlite);

// The same select on a statement prepared once and reset between runs.
void BM_Select_RawSqlitePrepared(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  const std::string file = g_root + "/db/MCDB.db";
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, kSelectRaw, -1, &stmt, nullptr) != SQLITE_OK) {
    state.SkipWithError("open failed");
    sqlite3_close(db);
    return;
  }
  std::string name;
  for (auto _ : state) {
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      name.assign(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                  static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
    }
    sqlite3_reset(stmt);
    benchmark::DoNotOptimize(name);
  }
  Check(state, name);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}
BENCHMARK(BM_Select_RawSqlitePrepared);

// --- the database client alone (no tessel code) ----------------------------

// A connection of the engine kept for the whole run: the client's statement,
// result and reader, the floor under the layer's selects.
void BM_Select_ClientOnly(benchmark::State& state) {
  RWDBConnection* conn = nullptr;
  GuardConn guard(conn, CVrelDBConnPoolMgr::Instance()->GetDBConnMgr());
  if (conn == nullptr) {
    state.SkipWithError("no connection");
    return;
  }
  const RWCString sql(kSelectQualified);
  std::string name;
  for (auto _ : state) {
    RWDBResult result = conn->executeSql(sql);
    if (result.isValid()) {
      RWDBReader reader = result.table().reader();
      if (reader()) reader >> name;
    }
    benchmark::DoNotOptimize(name);
  }
  Check(state, name);
}
BENCHMARK(BM_Select_ClientOnly);

// --- the layer --------------------------------------------------------------

// One operator kept for the whole run: statement, result and reader only.
void BM_Select_DBOperator(benchmark::State& state) {
  Tessel::DBOperator op(CMCDBPool::Instance());
  const RWCString sql(kSelectQualified);
  std::string name;
  for (auto _ : state) {
    RWDBResult result;
    if (op.ExecSql(sql, result) == 0) {
      RWDBReader reader = result.table().reader();
      if (reader()) reader >> name;
    }
    benchmark::DoNotOptimize(name);
  }
  Check(state, name);
}
BENCHMARK(BM_Select_DBOperator);

// An operator per select: checkout and checkin included.
void BM_Select_DBOperatorPerQuery(benchmark::State& state) {
  Tessel::DBOperatorMgr* mgr = Tessel::DBOperatorMgr::Instance();
  mgr->Init(CMCDBPool::Instance());
  const RWCString sql(kSelectQualified);
  std::string name;
  for (auto _ : state) {
    Tessel::DBOperator* op = mgr->AcqireDBOperator();
    RWDBResult result;
    if (op != nullptr && op->ExecSql(sql, result) == 0) {
      RWDBReader reader = result.table().reader();
      if (reader()) reader >> name;
    }
    mgr->ReleaseDBOperator(op);
    benchmark::DoNotOptimize(name);
  }
  Check(state, name);
}
BENCHMARK(BM_Select_DBOperatorPerQuery);

// A guard per select: checkout and checkin included.
void BM_Select_Guard(benchmark::State& state) {
  const RWCString sql(kSelectQualified);
  std::string name;
  for (auto _ : state) {
    Tessel::CDBConnectionGuard guard;
    RWDBResult result = guard.Connection().executeSql(sql);
    RWDBReader reader = result.table().reader();
    if (reader()) reader >> name;
    benchmark::DoNotOptimize(name);
  }
  Check(state, name);
}
BENCHMARK(BM_Select_Guard);

void BM_CheckoutCheckin(benchmark::State& state) {
  CMCDBPool* pool = CMCDBPool::Instance();
  for (auto _ : state) {
    RWDBConnection* conn = pool->CheckOut();
    if (conn == nullptr) {
      state.SkipWithError("no connection");
      break;
    }
    pool->Checkin(conn);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckoutCheckin)->Threads(1)->Threads(2)->UseRealTime();

// The engine's own take and give-back, the floor under the pool's pair.
void BM_EngineGuardConn(benchmark::State& state) {
  CVrelDBConnMgr* engine = CVrelDBConnPoolMgr::Instance()->GetDBConnMgr();
  for (auto _ : state) {
    RWDBConnection* conn = nullptr;
    GuardConn guard(conn, engine);
    benchmark::DoNotOptimize(conn);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EngineGuardConn)->Threads(1)->Threads(2)->UseRealTime();

// Keeps the times per iteration of every run for the closing ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred) {
        times_[run.benchmark_name()] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    for (const char* reference :
         {"BM_Select_RawSqlite", "BM_Select_RawSqlitePrepared", "BM_Select_ClientOnly"}) {
      auto raw = times_.find(reference);
      if (raw == times_.end() || raw->second.real <= 0 || raw->second.cpu <= 0) continue;
      std::printf("\nlayer / %s (target <= 1.25):   real    cpu\n", reference);
      for (const auto& entry : times_) {
        if (entry.first.rfind("BM_Select_", 0) != 0 || entry.first == reference ||
            entry.first.rfind("BM_Select_Raw", 0) == 0) {
          continue;
        }
        std::printf("  %-40s %6.3f %6.3f\n", entry.first.c_str(),
                    entry.second.real / raw->second.real, entry.second.cpu / raw->second.cpu);
      }
    }
    std::printf("\n");
    for (const auto& entry : times_) {
      if (entry.first.find("threads:") == std::string::npos || entry.second.real <= 0) continue;
      // Wall time per pair, all threads together.
      std::printf("  %-40s %10.0f pairs/s\n", entry.first.c_str(), 1e9 / entry.second.real);
    }
  }

 private:
  struct Times {
    double real;
    double cpu;
  };
  std::map<std::string, Times> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!Setup()) {
    Teardown();
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  Teardown();
  benchmark::Shutdown();
  return 0;
}
