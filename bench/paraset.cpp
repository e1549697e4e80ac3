// Parameter tree against nlohmann::json doing the same work: build a tree
// of 100 000 leaves through dotted paths, look every leaf up, deep-copy the
// tree, and add 10 000 rows of five columns to a table.  Prints the time of
// each tree relative to nlohmann::json (CPU time; below 1.0: faster).
#include <tessel/paraset.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#ifdef TESSEL_HAVE_NLOHMANN_JSON
#include <nlohmann/json.hpp>
#endif

namespace {

using Tessel::CParaSet;

constexpr int kLeaves = 100000;
constexpr int kRows = 10000;

// "ne17.port42.attr3": 100 x 100 x 10 leaves.
const std::vector<std::string>& LeafPaths() {
  static const std::vector<std::string> paths = [] {
    std::vector<std::string> p;
    p.reserve(kLeaves);
    for (int i = 0; i < kLeaves; ++i) {
      p.push_back("ne" + std::to_string(i / 1000) + ".port" + std::to_string(i / 10 % 100) +
                  ".attr" + std::to_string(i % 10));
    }
    return p;
  }();
  return paths;
}

std::unique_ptr<CParaSet> BuildParaSet() {
  auto root = std::make_unique<CParaSet>();
  int i = 0;
  for (const std::string& path : LeafPaths()) (*root)[path] = i++;
  return root;
}

void BM_Build_ParaSet(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<CParaSet> root = BuildParaSet();
    benchmark::DoNotOptimize(root.get());
    state.PauseTiming();
    root.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLeaves);
}

void BM_Find_ParaSet(benchmark::State& state) {
  std::unique_ptr<CParaSet> root = BuildParaSet();
  long sum = 0;
  for (auto _ : state) {
    for (const std::string& path : LeafPaths()) sum += root->find(path.c_str())->asInt();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kLeaves);
}

void BM_Copy_ParaSet(benchmark::State& state) {
  std::unique_ptr<CParaSet> root = BuildParaSet();
  for (auto _ : state) {
    auto copy = std::make_unique<CParaSet>(*root);
    benchmark::DoNotOptimize(copy.get());
    state.PauseTiming();
    copy.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLeaves);
}

void BM_AddRow_ParaSet(benchmark::State& state) {
  for (auto _ : state) {
    auto table = std::make_unique<CParaSet>("tbl");
    CParaSet row("row");
    for (int r = 0; r < kRows; ++r) {
      row["id"] = r;
      row["name"] = "port name";
      row["speed"] = 1000.5;
      row["state"] = r & 3;
      row["desc"] = "a description of the port";
      table->AddRow(r, row);
    }
    benchmark::DoNotOptimize(table.get());
    state.PauseTiming();
    table.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// With repetitions the fastest run is reported too: on a shared machine it
// is the closest to the work's own cost.
double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

#define TESSEL_BENCH(fn) \
  BENCHMARK(fn)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest)

TESSEL_BENCH(BM_Build_ParaSet);
TESSEL_BENCH(BM_Find_ParaSet);
TESSEL_BENCH(BM_Copy_ParaSet);
TESSEL_BENCH(BM_AddRow_ParaSet);

#ifdef TESSEL_HAVE_NLOHMANN_JSON
using nlohmann::json;

// The reference walks the same dotted paths, one key at a time.
json& JsonCreate(json& root, std::string_view path) {
  json* node = &root;
  for (;;) {
    const std::size_t dot = path.find('.');
    node = &(*node)[std::string(path.substr(0, dot))];
    if (dot == std::string_view::npos) return *node;
    path.remove_prefix(dot + 1);
  }
}

const json* JsonFind(const json& root, std::string_view path) {
  const json* node = &root;
  for (;;) {
    const std::size_t dot = path.find('.');
    auto it = node->find(path.substr(0, dot));
    if (it == node->end()) return nullptr;
    node = &*it;
    if (dot == std::string_view::npos) return node;
    path.remove_prefix(dot + 1);
  }
}

std::unique_ptr<json> BuildJson() {
  auto root = std::make_unique<json>(json::object());
  int i = 0;
  for (const std::string& path : LeafPaths()) JsonCreate(*root, path) = i++;
  return root;
}

void BM_Build_Json(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<json> root = BuildJson();
    benchmark::DoNotOptimize(root.get());
    state.PauseTiming();
    root.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLeaves);
}

void BM_Find_Json(benchmark::State& state) {
  std::unique_ptr<json> root = BuildJson();
  long sum = 0;
  for (auto _ : state) {
    for (const std::string& path : LeafPaths()) sum += JsonFind(*root, path)->get<int>();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kLeaves);
}

void BM_Copy_Json(benchmark::State& state) {
  std::unique_ptr<json> root = BuildJson();
  for (auto _ : state) {
    auto copy = std::make_unique<json>(*root);
    benchmark::DoNotOptimize(copy.get());
    state.PauseTiming();
    copy.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLeaves);
}

// Each column is an array; row r goes to element r of every column, and the
// row count is stored beside them, as the tree's table does.
void BM_AddRow_Json(benchmark::State& state) {
  for (auto _ : state) {
    auto table = std::make_unique<json>(json::object());
    json row = json::object();
    int rows = 0;
    for (int r = 0; r < kRows; ++r) {
      row["id"] = r;
      row["name"] = "port name";
      row["speed"] = 1000.5;
      row["state"] = r & 3;
      row["desc"] = "a description of the port";
      for (auto& [column, value] : row.items()) (*table)[column][r] = value;
      (*table)["##RowCount"] = ++rows;
    }
    benchmark::DoNotOptimize(table.get());
    state.PauseTiming();
    table.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

TESSEL_BENCH(BM_Build_Json);
TESSEL_BENCH(BM_Find_Json);
TESSEL_BENCH(BM_Copy_Json);
TESSEL_BENCH(BM_AddRow_Json);
#endif

// Prints, per task, the tree's time over nlohmann::json's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // With --benchmark_repetitions the fastest repetition is taken (run with
  // --benchmark_enable_random_interleaving=true on a busy machine).
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool fastest = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
      if (run.run_type != Run::RT_Iteration && !fastest) continue;
      const std::string& name = run.run_name.function_name;  // "BM_Build_ParaSet"
      const std::size_t last = name.rfind('_');
      if (name.compare(0, 3, "BM_") != 0 || last == std::string::npos || last < 3) continue;
      double& slot = times_[name.substr(3, last - 3)][name.substr(last + 1)];
      if (fastest || slot == 0.0) slot = run.GetAdjustedCPUTime();
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-8s %14s %14s %16s\n", "task", "ParaSet cpu ms", "json cpu ms", "ParaSet / json");
    for (auto& [task, t] : times_) {
      const double json_time = t.count("Json") ? t["Json"] : 0.0;
      std::printf("%-8s %14.3f %14.3f %16.3f\n", task.c_str(), t["ParaSet"], json_time,
                  json_time > 0 ? t["ParaSet"] / json_time : 0.0);
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // Keep freed heap memory in the process: otherwise each task pays for
  // the kernel's page faults of the previous task's trimmed heap, and
  // whichever side runs first pays the most.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
