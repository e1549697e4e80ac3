// Parameter tree against nlohmann::json doing the same work: build a tree
// of 100 000 leaves through dotted paths, look every leaf up, deep-copy the
// tree, and add 10 000 rows of five columns to a table.  Prints the time of
// each tree relative to nlohmann::json (CPU time; below 1.0: faster), and
// the heap octets per leaf that each tree holds.
#include <tessel/paraset.h>

#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include <algorithm>
#include <cstdio>
#include <malloc.h>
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

// Heap octets in use by the process: the arenas and the chunks glibc maps
// on their own.
std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Heap octets per leaf that a tree of kLeaves leaves holds while it lives.
template <typename Build>
double OctetsPerLeaf(Build build) {
  const std::size_t before = HeapInUse();
  auto tree = build();
  const std::size_t after = HeapInUse();
  benchmark::DoNotOptimize(tree.get());
  return static_cast<double>(after - before) / kLeaves;
}

}  // namespace

int main(int argc, char** argv) {
  // Keep freed heap memory in the process: otherwise each task pays for
  // the kernel's page faults of the previous task's trimmed heap, and
  // whichever side runs first pays the most.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  LeafPaths();  // the paths are shared input, not part of either tree
  tessel_bench::RatioReporter reporter({
      {"paraset build 100000 leaves / json", "BM_Build_ParaSet", "BM_Build_Json", 1.0},
      {"paraset find 100000 leaves / json", "BM_Find_ParaSet", "BM_Find_Json", 1.0},
      {"paraset deep copy 100000 leaves / json", "BM_Copy_ParaSet", "BM_Copy_Json", 1.0},
      {"paraset AddRow 10000 rows / json", "BM_AddRow_ParaSet", "BM_AddRow_Json", 1.0},
  });
#ifdef TESSEL_HAVE_NLOHMANN_JSON
  const double tree_octets = OctetsPerLeaf(BuildParaSet);
  const double json_octets = OctetsPerLeaf(BuildJson);
  reporter.Add(tessel_bench::Figure{"paraset heap per leaf, 100000 leaves / json", tree_octets,
                                    json_octets, 1.0, "octets"});
#endif
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
