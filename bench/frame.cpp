// Tessel::Malloc/Free against glibc malloc/free, and the cost of a trace.
#include <tessel/trace.h>

#include "bench/ratio_reporter.h"
#include <tessel/platform/log/log_process.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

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

// The least a pool with one exact outstanding count per size class pays:
// every Malloc and every Free changes one word that all threads of the class
// share, so with two threads on two cores the cache line moves on each call.
// glibc's per-thread cache touches no shared word for these sizes.
std::atomic<long> g_shared_count{0};

void BM_SharedCountFloor(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) g_shared_count.fetch_add(1, std::memory_order_acq_rel);
    for (int i = 0; i < kBatch; ++i) g_shared_count.fetch_sub(1, std::memory_order_acq_rel);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_SharedCountFloor)->ThreadRange(1, 8)->UseRealTime();

std::vector<tessel_bench::Ratio> Ratios() {
  std::vector<tessel_bench::Ratio> ratios;
  const char* threads[] = {"1", "2", "4", "8"};
  for (const char* size : {"16", "64", "128"}) {
    for (const char* t : threads) {
      ratios.push_back({std::string("Malloc+Free ") + size + " B, " + t + " thr / glibc",
                        std::string("BM_TesselMallocFree/") + size + "/real_time/threads:" + t,
                        std::string("BM_GlibcMallocFree/") + size + "/real_time/threads:" + t, 1.0});
    }
  }
  for (const char* t : threads) {
    ratios.push_back({std::string("Malloc+Free mixed sizes, ") + t + " thr / glibc",
                      std::string("BM_TesselMallocFreeMixed/real_time/threads:") + t,
                      std::string("BM_GlibcMallocFreeMixed/real_time/threads:") + t, 1.0});
  }
  for (const char* t : threads) {
    ratios.push_back({std::string("shared-count floor, ") + t + " thr / glibc 16 B",
                      std::string("BM_SharedCountFloor/real_time/threads:") + t,
                      std::string("BM_GlibcMallocFree/16/real_time/threads:") + t});
  }
  // The same floor against the mixed-size reference: what an exact count
  // costs before any allocator work.
  for (const char* t : threads) {
    ratios.push_back({std::string("shared-count floor, ") + t + " thr / glibc mixed",
                      std::string("BM_SharedCountFloor/real_time/threads:") + t,
                      std::string("BM_GlibcMallocFreeMixed/real_time/threads:") + t});
  }
  return ratios;
}

}  // namespace

int main(int argc, char** argv) {
  LogProcess::SetLevel(LOG_LEVEL_DEBUG);
  return tessel_bench::RunWithRatios(argc, argv, Ratios());
}
