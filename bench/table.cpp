// Table sort by two key columns: CBMSTableObject::Sort against the exchange
// sort it replaces (1 000 rows) and std::stable_sort of the same rows.
#include <tessel/table.h>

#include "table/row_sort.h"

#include <benchmark/benchmark.h>

#include "ratio_reporter.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Tessel::tablesort::Row;
using Tessel::tablesort::Rows;

// Columns: device id (int, 200 values), name (text), state (int), note (text).
// Keys: device id, then name.
const std::vector<int> kKeys = {0, 1};

const Rows& SampleRows(int count) {
  static std::map<int, Rows> cache;
  Rows& rows = cache[count];
  if (rows.empty()) {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> device(0, 199);
    std::uniform_int_distribution<int> name(0, count);
    for (int i = 0; i < count; ++i) {
      char text[32];
      std::snprintf(text, sizeof text, "port-%06d", name(rng));
      rows.push_back({TEValue(device(rng)), TEValue(RWCString(text), false), TEValue(i % 3),
                      TEValue(RWCString("some note"), false)});
    }
  }
  return rows;
}

// Times `sort` on a fresh copy of the sample rows in each iteration.
template <typename SortFn>
void RunSort(benchmark::State& state, SortFn sort) {
  const int count = static_cast<int>(state.range(0));
  Rows rows;
  for (auto _ : state) {
    state.PauseTiming();
    rows = SampleRows(count);
    state.ResumeTiming();
    sort(rows);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_TableSort(benchmark::State& state) {
  Tessel::CBMSTableObject table({"dev", "name", "state", "note"});
  std::vector<int> keys = kKeys;
  RunSort(state, [&](Rows& rows) {
    table.GetTable()->swap(rows);
    table.Sort(keys, 1);
  });
}
BENCHMARK(BM_TableSort)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ExchangeSort(benchmark::State& state) {
  RunSort(state, [](Rows& rows) { Tessel::tablesort::ExchangeSort(rows, kKeys); });
}
BENCHMARK(BM_ExchangeSort)->Arg(1000)->Unit(benchmark::kMillisecond);

// The natural reference: std::stable_sort of the rows with the same value
// comparison on the two keys.
void BM_StdStableSort(benchmark::State& state) {
  RunSort(state, [](Rows& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) {
      return Tessel::tablesort::CompareByKeys(x, y, kKeys) < 0;
    });
  });
}
BENCHMARK(BM_StdStableSort)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return tessel_bench::RunWithRatios(
      argc, argv,
      {{"Sort / exchange sort, 1000 rows", "BM_TableSort/1000", "BM_ExchangeSort/1000"},
       {"Sort / std::stable_sort, 1000", "BM_TableSort/1000", "BM_StdStableSort/1000"},
       {"Sort / std::stable_sort, 100000", "BM_TableSort/100000", "BM_StdStableSort/100000"}});
}
