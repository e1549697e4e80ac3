// GetAllNEMgrInfo over 2000 device-type registrations, read in pages of 10 on
// worker threads, against one plain select of the same rows on one
// connection in the same run.
#include <tessel/db.h>
#include <tessel/storeproc.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/scratch_install.h"

namespace {

// Both benchmarks require exactly this many rows back, so changing it changes the expected count
// and the items-per-second figure.
const int kRegistrations = 2000;
std::string g_root;

bool Setup() {
  QUORVcommon::InstallationOptions options;
  options.poolSize = 8;
  // Setup must run after benchmark::Initialize and before any benchmark, since both read the rows
  // it inserts.
  if (!tessel_bench::CreateScratchInstallation("paged_read", options, &g_root)) return false;
  Tessel::CDBConnectionGuard guard;
  std::string sql =
      "insert into MCDB.tbl_RegDevTypeTable (EMProcType, EMProcHandle, strName, strDBName,"
      " strDevType) values ";
  // Row i gets EMProcType 1 + i/100 and handle i%100; for example, i = 250 gives type 3, handle 50
  // and name 't250'.
  for (int i = 0; i < kRegistrations; ++i) {
    sql += (i > 0 ? ",(" : "(") + std::to_string(1 + i / 100) + ", " + std::to_string(i % 100) +
           ", 't" + std::to_string(i) + "', 'nedb', '77')";
  }
  // All rows go in through one multi-row insert, and only an error code of 0 counts as success.
  return Tessel::GetDBErrCode(guard.Connection().executeSql(sql), nullptr) == 0;
}

void BM_GetAllNEMgrInfo_Paged(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::vector<RWDBRow>> tables;
    // A skipped run is marked as errored, and RatioReporter leaves errored runs out of its table.
    if (CFrameStoreProc::GetAllNEMgrInfo(tables) != 0) state.SkipWithError("read failed");
    std::size_t rows = 0;
    // The rows come back spread over several tables, so their sizes are summed.
    for (const auto& t : tables) rows += t.size();
    if (rows != kRegistrations) state.SkipWithError("rows lost");
  }
  state.SetItemsProcessed(state.iterations() * kRegistrations);
}
// Process CPU time: the workers' time counts too.
BENCHMARK(BM_GetAllNEMgrInfo_Paged)->MeasureProcessCPUTime()->UseRealTime();

// The same rows in the same order through one statement.
void BM_PlainSelect(benchmark::State& state) {
  const std::string sql =
      "select EMProcType, EMProcHandle, strName, strDBName, strDevType, strOption from "
      "MCDB..tbl_RegDevTypeTable order by EMProcType, EMProcHandle, strName, strDBName";
  for (auto _ : state) {
    // The connection is taken inside the loop, so its acquisition is timed with each select.
    Tessel::CDBConnectionGuard guard;
    RWDBResult r = guard.Connection().executeSql(sql);
    std::vector<RWDBRow> rows;
    RWDBReader reader = r.table().reader();
    while (reader()) {
      RWDBRow row;
      reader >> row;
      rows.push_back(std::move(row));
    }
    if (rows.size() != kRegistrations) state.SkipWithError("rows lost");
  }
  state.SetItemsProcessed(state.iterations() * kRegistrations);
}
BENCHMARK(BM_PlainSelect)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!Setup()) return 1;
  // Both runs are compared by CPU time despite their real_time names, with a target ratio of 5.
  tessel_bench::RatioReporter reporter({
      {"paged read / plain select", "BM_GetAllNEMgrInfo_Paged/process_time/real_time",
       "BM_PlainSelect/process_time/real_time", 5, tessel_bench::Clock::kCpu},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  tessel_bench::RemoveScratchInstallation(g_root);
  return 0;
}
