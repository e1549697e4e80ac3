// Console output followed by time ratios between named runs.
//
// Every program in bench/ ends with the same table: work, tessel's time,
// the reference's time, their ratio and the target where there is one.
// Each row is also printed as a tab-separated line starting with "@ratio"
// (label, tessel seconds, reference seconds, ratio, target), which
// scripts/bench.sh gathers from all programs into one table.
//
// With --benchmark_repetitions the median of the repetitions is used.
// Runs registered with UseRealTime() are compared by wall-clock time, the
// others by CPU time, unless the ratio says otherwise.
#ifndef TESSEL_BENCH_RATIO_REPORTER_H_
#define TESSEL_BENCH_RATIO_REPORTER_H_

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tessel_bench {

enum class Clock { kAuto, kCpu, kReal };

struct Ratio {
  std::string label;      // the work, e.g. "table sort 1000 rows"
  std::string run;        // tessel's run, e.g. "BM_TableSort/1000"
  std::string reference;  // the run it is divided by
  double target = 0;      // the ratio to stay at or under; 0: none
  Clock clock = Clock::kAuto;
};

// A row computed by the program itself (e.g. octets per leaf): printed in
// the same table and gathered the same way.
struct Figure {
  std::string label;
  double tessel = 0;
  double reference = 0;
  double target = 0;
  std::string unit = {};  // of tessel and reference; empty: seconds
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<Ratio> ratios = {}) : ratios_(std::move(ratios)) {}

  void Add(Ratio ratio) { ratios_.push_back(std::move(ratio)); }
  void Add(Figure figure) { figures_.push_back(std::move(figure)); }

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const bool median = r.run_type == Run::RT_Aggregate;
      if (median && r.aggregate_name != "median") continue;
      const std::string name = r.run_name.str();
      Times& t = times_[name];
      if (t.median && !median) continue;  // a later repetition after the median
      const double unit = benchmark::GetTimeUnitMultiplier(r.time_unit);
      t.cpu = r.GetAdjustedCPUTime() / unit;
      t.real = r.GetAdjustedRealTime() / unit;
      t.median = median;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    PrintTable();
  }

  // Seconds per iteration of a run, or a negative value if it did not run.
  double Seconds(const std::string& run, Clock clock = Clock::kAuto) const {
    auto it = times_.find(run);
    if (it == times_.end()) return -1;
    const bool real = clock == Clock::kReal ||
                      (clock == Clock::kAuto && run.find("/real_time") != std::string::npos);
    return real ? it->second.real : it->second.cpu;
  }

  void PrintTable() const {
    std::vector<Figure> rows;
    for (const Ratio& ratio : ratios_) {
      const double x = Seconds(ratio.run, ratio.clock);
      const double y = Seconds(ratio.reference, ratio.clock);
      if (x < 0 || y <= 0) continue;
      rows.push_back({ratio.label, x, y, ratio.target, {}});
    }
    rows.insert(rows.end(), figures_.begin(), figures_.end());
    if (rows.empty()) return;
    std::printf("\n%-44s %12s %12s %8s %8s\n", "work", "tessel", "reference", "ratio", "target");
    for (const Figure& f : rows) {
      const double ratio = f.reference > 0 ? f.tessel / f.reference : 0;
      std::printf("%-44s %12s %12s %8.3f %8s\n", f.label.c_str(), Format(f.tessel, f.unit).c_str(),
                  Format(f.reference, f.unit).c_str(), ratio,
                  f.target > 0 ? Target(f.target).c_str() : "");
    }
    for (const Figure& f : rows) {
      const double ratio = f.reference > 0 ? f.tessel / f.reference : 0;
      std::printf("@ratio\t%s\t%s\t%s\t%.4f\t%s\n", f.label.c_str(), Format(f.tessel, f.unit).c_str(),
                  Format(f.reference, f.unit).c_str(), ratio,
                  f.target > 0 ? Target(f.target).c_str() : "");
    }
    std::fflush(stdout);
  }

  // "12.3 us", or the value with its own unit.
  static std::string Format(double v, const std::string& unit) {
    char buf[48];
    if (!unit.empty()) {
      std::snprintf(buf, sizeof buf, "%.4g %s", v, unit.c_str());
    } else if (v >= 1) {
      std::snprintf(buf, sizeof buf, "%.3g s", v);
    } else if (v >= 1e-3) {
      std::snprintf(buf, sizeof buf, "%.3g ms", v * 1e3);
    } else if (v >= 1e-6) {
      std::snprintf(buf, sizeof buf, "%.3g us", v * 1e6);
    } else {
      std::snprintf(buf, sizeof buf, "%.3g ns", v * 1e9);
    }
    return buf;
  }

  static std::string Target(double t) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "<= %.3g", t);
    return buf;
  }

 private:
  struct Times {
    double cpu = 0;
    double real = 0;
    bool median = false;
  };

  std::vector<Ratio> ratios_;
  std::vector<Figure> figures_;
  std::map<std::string, Times> times_;
};

// Runs the registered benchmarks with a RatioReporter.
inline int RunWithRatios(int argc, char** argv, std::vector<Ratio> ratios) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(std::move(ratios));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace tessel_bench

#endif  // TESSEL_BENCH_RATIO_REPORTER_H_
