// BER encode and decode of a common response holding one table of five
// columns (integer, 12-octet text, real, integer, text) with 1, 100 and
// 10 000 rows, against memcpy of the same octets in the same run.  Rates
// are of CPU time; the summary at the end gives MB/s and the ratios.
#include <tessel/commasn.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Tessel::AsnCommonResponse;
using Tessel::AsnDataRow;
using Tessel::AsnSchemaItem;
using Tessel::AsnTable;
using Tessel::AsnValue;

AsnCommonResponse MakeResponse(int rows) {
  AsnCommonResponse r;
  r.retCode = 0;
  r.database = new Tessel::AsnCommonResponseSeqOf;
  AsnTable* t = r.database->Append();
  t->name = new AsnOcts("tbl_device");
  t->schema = new Tessel::AsnSchemaDef;
  const char* names[] = {"id", "code", "load", "state", "label"};
  const int types[] = {2, 4, 3, 2, 4};
  for (int c = 0; c < 5; ++c) {
    AsnSchemaItem* item = t->schema->Append();
    item->name = names[c];
    item->type = types[c];
  }
  for (int i = 0; i < rows; ++i) {
    AsnDataRow* row = t->rows.Append();
    row->Append()->iVal = new AsnInt(100000 + i);
    char code[16];
    std::snprintf(code, sizeof code, "DEV%09d", i % 1000000000);
    row->Append()->sVal = new AsnOcts(code, 12);
    row->Append()->dVal = new AsnReal(i * 0.37 + 1.0 / 3);
    row->Append()->iVal = new AsnInt(i % 7);
    row->Append()->sVal = new AsnOcts("board " + std::to_string(i) + " slot " + std::to_string(i % 16));
  }
  return r;
}

std::string EncodeOnce(AsnCommonResponse& r) {
  AsnBuf b;
  AsnLen len = 0;
  if (r.BEncPdu(b, len) != 1) std::abort();
  return b.str();
}

void BM_Encode(benchmark::State& state) {
  AsnCommonResponse r = MakeResponse(static_cast<int>(state.range(0)));
  const size_t size = EncodeOnce(r).size();
  AsnBuf b;
  for (auto _ : state) {
    b.Reset();
    AsnLen len = 0;
    if (r.BEncPdu(b, len) != 1) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(b.Data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["octets"] = static_cast<double>(size);
}

// Decoding alone: the decoded objects are kept and released in batches
// outside the timed part.
void BM_Decode(benchmark::State& state) {
  AsnCommonResponse r = MakeResponse(static_cast<int>(state.range(0)));
  const std::string octets = EncodeOnce(r);
  const size_t batch = std::max<size_t>(1, (256 * 1024) / octets.size());
  std::vector<AsnCommonResponse> out;
  size_t next = 0;
  for (auto _ : state) {
    if (next == out.size()) {
      state.PauseTiming();
      out.clear();
      out.resize(batch);
      next = 0;
      state.ResumeTiming();
    }
    AsnBuf b(octets.data(), octets.size());
    AsnLen len = 0;
    if (out[next++].BDecPdu(b, len) != 1) state.SkipWithError("decode failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * octets.size()));
  state.counters["octets"] = static_cast<double>(octets.size());
}

// Decoding into a fresh object and releasing it, as a receiver does.
void BM_DecodeAndFree(benchmark::State& state) {
  AsnCommonResponse r = MakeResponse(static_cast<int>(state.range(0)));
  const std::string octets = EncodeOnce(r);
  for (auto _ : state) {
    AsnCommonResponse out;
    AsnBuf b(octets.data(), octets.size());
    AsnLen len = 0;
    if (out.BDecPdu(b, len) != 1) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.database);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * octets.size()));
  state.counters["octets"] = static_cast<double>(octets.size());
}

void BM_Memcpy(benchmark::State& state) {
  AsnCommonResponse r = MakeResponse(static_cast<int>(state.range(0)));
  const std::string octets = EncodeOnce(r);
  std::vector<char> dst(octets.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), octets.data(), octets.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * octets.size()));
  state.counters["octets"] = static_cast<double>(octets.size());
}

BENCHMARK(BM_Encode)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(BM_Decode)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(BM_DecodeAndFree)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(BM_Memcpy)->Arg(1)->Arg(100)->Arg(10000);

// Prints MB/s per row count and the ratio of each codec to memcpy.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Single runs, or the median of repetitions.
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end() || run.run_name.args.empty()) continue;
      const std::string fn = run.run_name.function_name.substr(3);  // "BM_Encode" -> "Encode"
      rates_[std::stoi(run.run_name.args)][fn] = it->second.value / 1e6;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nMB/s (10^6 octets per second of CPU time) and ratio to memcpy:\n");
    std::printf("%8s %10s %10s %10s %10s %10s %10s %10s\n", "rows", "encode", "decode",
                "dec+free", "memcpy", "enc/mcpy", "dec/mcpy", "d+f/mcpy");
    for (auto& [rows, rate] : rates_) {
      const double mem = rate["Memcpy"];
      auto ratio = [mem](double v) { return mem > 0 ? v / mem : 0.0; };
      std::printf("%8d %10.1f %10.1f %10.1f %10.1f %10.4f %10.4f %10.4f\n", rows, rate["Encode"],
                  rate["Decode"], rate["DecodeAndFree"], mem, ratio(rate["Encode"]),
                  ratio(rate["Decode"]), ratio(rate["DecodeAndFree"]));
    }
  }

 private:
  std::map<int, std::map<std::string, double>> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
