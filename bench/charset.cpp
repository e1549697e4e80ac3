// Device character sets: NMSToNE / NEToNMS of 1 KiB of Chinese text to GBK
// and back against raw iconv on the same text, and cache hits of GetCharset
// on 1 and 8 threads.
#include <tessel/charset.h>

#include <benchmark/benchmark.h>
#include <iconv.h>
#include <time.h>

#include <string>

#include "bench/ratio_reporter.h"

namespace {

const unsigned int kDevice = 4242;

// 1 KiB of UTF-8: 341 three-octet characters and one blank.
std::string ChineseText() {
  const std::string chars = "\xe4\xb8\xad\xe6\x96\x87\xe8\xae\xbe\xe5\xa4\x87";  // 中文设备
  std::string text;
  while (text.size() + chars.size() <= 1023) text += chars;
  while (text.size() + 3 <= 1023) text += chars.substr(0, 3);
  text += ' ';
  return text;
}

void UseGbk() {
  Tessel::DevCharsetMap charsets{{kDevice, "GBK"}};
  Tessel::CDevCharset::Instance().RefreshCharset(charsets);
}

void BM_NMSToNE(benchmark::State& state) {
  UseGbk();
  std::string in = ChineseText(), out;
  for (auto _ : state) {
    if (Tessel::Charset::NMSToNE(kDevice, in, out) != 0) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_NMSToNE);

void BM_NEToNMS(benchmark::State& state) {
  UseGbk();
  std::string utf8 = ChineseText(), in, out;
  Tessel::Charset::NMSToNE(kDevice, utf8, in);
  for (auto _ : state) {
    if (Tessel::Charset::NEToNMS(kDevice, in, out) != 0) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8.size()));
}
BENCHMARK(BM_NEToNMS);

// The reference: one descriptor opened once, converting into a string whose
// room is kept from call to call.
void RawIconv(benchmark::State& state, const char* from, const char* to, bool toGbk) {
  std::string in = ChineseText();
  if (!toGbk) {
    std::string gbk;
    UseGbk();
    Tessel::Charset::NMSToNE(kDevice, in, gbk);
    in = gbk;
  }
  iconv_t cd = iconv_open(to, from);
  std::string out;
  for (auto _ : state) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    out.resize(in.size() * 2);
    char* src = &in[0];
    char* dst = &out[0];
    std::size_t srcLeft = in.size(), dstLeft = out.size();
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1)) {
      state.SkipWithError("iconv failed");
    }
    out.resize(out.size() - dstLeft);
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (toGbk ? in.size() : 1024)));
}
void BM_RawIconvToGbk(benchmark::State& state) { RawIconv(state, "UTF-8", "GBK", true); }
void BM_RawIconvFromGbk(benchmark::State& state) { RawIconv(state, "GBK", "UTF-8", false); }
BENCHMARK(BM_RawIconvToGbk);
BENCHMARK(BM_RawIconvFromGbk);

// This thread's CPU time in seconds: on a shared machine, time spent waiting
// for a core is not the code's.
double ThreadCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Library and raw iconv in turns, 32 calls each, so that both see the same
// load; the counter "ratio" is library time / raw time (CPU) over the run.
void Paired(benchmark::State& state, bool toGbk) {
  UseGbk();
  std::string utf8 = ChineseText(), in = utf8, out, raw;
  if (!toGbk) Tessel::Charset::NMSToNE(kDevice, utf8, in);
  iconv_t cd = toGbk ? iconv_open("GBK", "UTF-8") : iconv_open("UTF-8", "GBK");
  double lib = 0, ref = 0;
  for (auto _ : state) {
    const double t0 = ThreadCpuSeconds();
    for (int i = 0; i < 32; ++i) {
      if (toGbk) {
        Tessel::Charset::NMSToNE(kDevice, in, out);
      } else {
        Tessel::Charset::NEToNMS(kDevice, in, out);
      }
    }
    const double t1 = ThreadCpuSeconds();
    for (int i = 0; i < 32; ++i) {
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      raw.resize(in.size() * 2);
      char* src = &in[0];
      char* dst = &raw[0];
      std::size_t srcLeft = in.size(), dstLeft = raw.size();
      iconv(cd, &src, &srcLeft, &dst, &dstLeft);
      raw.resize(raw.size() - dstLeft);
    }
    const double t2 = ThreadCpuSeconds();
    lib += t1 - t0;
    ref += t2 - t1;
  }
  iconv_close(cd);
  if (out != raw) state.SkipWithError("results differ");
  state.counters["ratio"] = ref > 0 ? lib / ref : 0;
}
void BM_PairedToGbk(benchmark::State& state) { Paired(state, true); }
void BM_PairedFromGbk(benchmark::State& state) { Paired(state, false); }
BENCHMARK(BM_PairedToGbk);
BENCHMARK(BM_PairedFromGbk);

void BM_GetCharset(benchmark::State& state) {
  if (state.thread_index() == 0) UseGbk();
  for (auto _ : state) {
    Tessel::light_string set = Tessel::CDevCharset::Instance().GetCharset(kDevice);
    benchmark::DoNotOptimize(set.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetCharset)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return tessel_bench::RunWithRatios(
      argc, argv,
      {{"NMSToNE / raw iconv", "BM_NMSToNE", "BM_RawIconvToGbk"},
       {"NEToNMS / raw iconv", "BM_NEToNMS", "BM_RawIconvFromGbk"},
       {"GetCharset 8 threads / 1 (CPU)", "BM_GetCharset/real_time/threads:8",
        "BM_GetCharset/real_time/threads:1", 0, tessel_bench::Clock::kCpu}});
}
