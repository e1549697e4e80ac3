// Console output followed by CPU-time ratios between named runs.
#ifndef TESSEL_BENCH_RATIO_REPORTER_H_
#define TESSEL_BENCH_RATIO_REPORTER_H_

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace tessel_bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Ratio {
    const char* label;
    std::string run;        // benchmark name, e.g. "BM_TableSort/1000"
    std::string reference;  // the run it is divided by
  };

  explicit RatioReporter(std::vector<Ratio> ratios) : ratios_(std::move(ratios)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) times_[r.benchmark_name()] = r.GetAdjustedCPUTime();
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nCPU time ratios (< 1 is faster than the reference):\n");
    for (const Ratio& ratio : ratios_) {
      auto x = times_.find(ratio.run);
      auto y = times_.find(ratio.reference);
      if (x != times_.end() && y != times_.end() && y->second > 0) {
        std::printf("  %-34s %.4f\n", ratio.label, x->second / y->second);
      }
    }
  }

 private:
  std::vector<Ratio> ratios_;
  std::map<std::string, double> times_;
};

// Runs the registered benchmarks with a RatioReporter.
inline int RunWithRatios(int argc, char** argv, std::vector<RatioReporter::Ratio> ratios) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(std::move(ratios));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace tessel_bench

#endif  // TESSEL_BENCH_RATIO_REPORTER_H_
