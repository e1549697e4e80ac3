// Tessel::Malloc/Free against glibc malloc/free, and the cost of a trace.
#include <tessel/trace.h>

#include "platform/log/log_process.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

namespace {

const int kBatch = 64;  // blocks held at once, so the free lists are exercised

void RunPooled(benchmark::State& state, unsigned int size) {
  void* blocks[kBatch];
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) blocks[i] = Tessel::Malloc(size);
    benchmark::DoNotOptimize(blocks);
    for (int i = 0; i < kBatch; ++i) Tessel::Free(blocks[i], size);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_TesselMallocFree(benchmark::State& state) {
  RunPooled(state, static_cast<unsigned int>(state.range(0)));
}

void BM_GlibcMallocFree(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  void* blocks[kBatch];
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) blocks[i] = std::malloc(size);
    benchmark::DoNotOptimize(blocks);
    for (int i = 0; i < kBatch; ++i) std::free(blocks[i]);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// Each thread in its own size class: pools do not share locks.
void BM_TesselMallocFreeOwnClass(benchmark::State& state) {
  RunPooled(state, 16u * static_cast<unsigned int>(state.thread_index() + 1));
}
BENCHMARK(BM_TesselMallocFreeOwnClass)->Threads(2)->UseRealTime();

// One block kept out so the pool is not released on every round.
struct KeepPoolsAlive {
  KeepPoolsAlive() {
    for (unsigned int s = 4; s <= 128; s += 4) Tessel::Malloc(s);
  }
} g_keep;

BENCHMARK(BM_TesselMallocFree)->Arg(16)->Arg(64)->Arg(128)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_GlibcMallocFree)->Arg(16)->Arg(64)->Arg(128)->ThreadRange(1, 8)->UseRealTime();

// Sizes of every class in turn, as a server's mixed traffic has them.
const unsigned int kMixedSizes[] = {8, 16, 24, 40, 64, 100, 128, 12};

void BM_TesselMallocFreeMixed(benchmark::State& state) {
  void* blocks[kBatch];
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) blocks[i] = Tessel::Malloc(kMixedSizes[i % 8]);
    benchmark::DoNotOptimize(blocks);
    for (int i = 0; i < kBatch; ++i) Tessel::Free(blocks[i], kMixedSizes[i % 8]);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_GlibcMallocFreeMixed(benchmark::State& state) {
  void* blocks[kBatch];
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) blocks[i] = std::malloc(kMixedSizes[i % 8]);
    benchmark::DoNotOptimize(blocks);
    for (int i = 0; i < kBatch; ++i) std::free(blocks[i]);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_TesselMallocFreeMixed)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_GlibcMallocFreeMixed)->ThreadRange(1, 8)->UseRealTime();

void BM_TraceToCapture(benchmark::State& state) {
  LogCapture cap;
  const int level = LogProcess::GetLevel();
  LogProcess::SetLevel(LOG_LEVEL_ERROR + 1);  // the capture only
  int n = 0;
  for (auto _ : state) {
    Tessel::TraceError(17, "[Bench] value %d of %s.", ++n, "trace");
    if ((n & 1023) == 0) cap.clear();
  }
  LogProcess::SetLevel(level);
}
BENCHMARK(BM_TraceToCapture);

void BM_TraceToFile(benchmark::State& state) {
  char path[] = "/tmp/tessel-bench-XXXXXX";
  int fd = ::mkstemp(path);
  if (fd >= 0) ::close(fd);
  LogProcess::SetFile(path);
  int n = 0;
  for (auto _ : state) Tessel::TraceError(17, "[Bench] value %d of %s.", ++n, "trace");
  LogProcess::SetFile("");
  for (int i = 0; i <= 5; ++i) {
    std::string f = i == 0 ? std::string(path) : std::string(path) + "." + std::to_string(i);
    std::remove(f.c_str());
  }
}
BENCHMARK(BM_TraceToFile);

// Prints tessel/glibc time ratios per case: BM_Tessel<X>/... against
// BM_Glibc<X>/... of the same arguments and thread count.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration && r.aggregate_name != "median") continue;
      std::string name = r.benchmark_name();
      double t = r.GetAdjustedRealTime();
      if (name.rfind("BM_TesselMallocFree", 0) == 0) {
        tessel_[name.substr(std::string("BM_Tessel").size())] = t;
      } else if (name.rfind("BM_GlibcMallocFree", 0) == 0) {
        glibc_[name.substr(std::string("BM_Glibc").size())] = t;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nTessel::Malloc+Free / glibc malloc+free (time ratio, < 1 is faster):\n");
    for (const auto& kv : tessel_) {
      auto g = glibc_.find(kv.first);
      if (g != glibc_.end() && g->second > 0)
        std::printf("  %-48s %.2f\n", kv.first.c_str(), kv.second / g->second);
    }
  }

 private:
  std::map<std::string, double> tessel_, glibc_;
};

}  // namespace

int main(int argc, char** argv) {
  LogProcess::SetLevel(LOG_LEVEL_DEBUG);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
