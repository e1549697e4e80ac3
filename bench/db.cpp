// Cost of the database access layer against raw SQLite calls in the same
// run: a one-row select by key through DBOperator, through a connection guard
// with executeSql and a reader, through the database client alone, and
// through the SQLite C API (statement prepared per select, and prepared once);
// and checkout + checkin pairs of the pool on one and two threads.  Ends with
// the ratio table of bench/ratio_reporter.h.
#include <tessel/db_guard.h>
#include <tessel/db_pool.h>
#include <tessel/db_status.h>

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
#include <tessel/platform/rwdb/rwdb.h>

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
  tessel_bench::RawSqlite raw(state, g_root);
  if (!raw.ok()) return;
  std::string name;
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(raw.db(), kSelectRaw, -1, &stmt, nullptr);
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      name.assign(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                  static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
    }
    sqlite3_finalize(stmt);
    benchmark::DoNotOptimize(name);
  }
  Check(state, name);
}
BENCHMARK(BM_Select_RawSqlite);

// The same select on a statement prepared once and reset between runs.
void BM_Select_RawSqlitePrepared(benchmark::State& state) {
  tessel_bench::RawSqlite raw(state, g_root, {kSelectRaw});
  if (!raw.ok()) return;
  sqlite3_stmt* stmt = raw.statement(0);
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

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!Setup()) {
    Teardown();
    return 1;
  }
  // The selects run on one thread and compare CPU time (the machine is
  // shared); the pool's pairs run with UseRealTime and compare wall time.
  tessel_bench::RatioReporter reporter({
      {"select by key: client / raw SQLite prepared", "BM_Select_ClientOnly",
       "BM_Select_RawSqlitePrepared", 1.15},
      {"select by key: guard + reader / raw prepared", "BM_Select_Guard",
       "BM_Select_RawSqlitePrepared", 1.25},
      {"select by key: DBOperator / raw prepared", "BM_Select_DBOperator",
       "BM_Select_RawSqlitePrepared", 1.25},
  });
  const struct {
    const char* label;
    const char* run;
  } kLayers[] = {{"client", "BM_Select_ClientOnly"},
                 {"guard + reader", "BM_Select_Guard"},
                 {"DBOperator", "BM_Select_DBOperator"},
                 {"DBOperator per query", "BM_Select_DBOperatorPerQuery"}};
  const struct {
    const char* label;
    const char* run;
  } kReferences[] = {{"raw prepared", "BM_Select_RawSqlitePrepared"},
                     {"raw SQLite", "BM_Select_RawSqlite"},
                     {"client", "BM_Select_ClientOnly"}};
  for (const auto& ref : kReferences) {
    for (const auto& layer : kLayers) {
      if (std::string(layer.run) == ref.run) continue;
      if (std::string(ref.run) == "BM_Select_RawSqlitePrepared" &&
          std::string(layer.run) != "BM_Select_DBOperatorPerQuery")
        continue;  // the rows with targets above
      reporter.Add(tessel_bench::Ratio{
          std::string("select by key: ") + layer.label + " / " + ref.label, layer.run, ref.run});
    }
  }
  for (const char* threads : {"1", "2"}) {
    reporter.Add(tessel_bench::Ratio{
        std::string("pool checkout + checkin / engine, threads: ") + threads,
        std::string("BM_CheckoutCheckin/real_time/threads:") + threads,
        std::string("BM_EngineGuardConn/real_time/threads:") + threads});
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Wall time per pair, all threads together.
  for (const char* run :
       {"BM_CheckoutCheckin/real_time/threads:1", "BM_CheckoutCheckin/real_time/threads:2",
        "BM_EngineGuardConn/real_time/threads:1", "BM_EngineGuardConn/real_time/threads:2"}) {
    const double seconds = reporter.Seconds(run);
    if (seconds > 0) std::printf("  %-40s %10.0f pairs/s\n", run, 1 / seconds);
  }
  Teardown();
  benchmark::Shutdown();
  return 0;
}
