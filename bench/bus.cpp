// Tessel::SynSendMsg between two processes against a raw libnats
// request/reply of the same request octets through the same nats-server,
// with the same client options on both, and 10 tasks sending at once
// against 10 threads of raw requests (time per request, requests per second).  Round trips wait rather than compute,
// so the ratios are of wall-clock time.
#include <tessel/commasn.h>
#include <tessel/messaging.h>

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nats/nats.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.h"
#include <tessel/platform/asn1/asn1.h>
#include <tessel/platform/asnmods/asn_distinguished_resource.h>
#include <tessel/platform/bus/bus.h>
#include <tessel/platform/bus/nats/server.h>
#include <tessel/platform/bus/nats/wire.h>

namespace {

using namespace quorvbus;

const unsigned long kQuery = 0xBE0001;
const unsigned short kServer = 77, kRawClient = 79, kClient = 101;
const char kRawSubject[] = "bench.raw.echo";
const int kTasks = 10;
const int kPerTask = 50;

std::string g_endpoint;
QuorvGnlTaskMgr* g_mgr = nullptr;

AsnType* NewRequest() { return new Tessel::AsnCommonRequest; }
AsnType* NewResponse() { return new Tessel::AsnCommonResponse; }

// The small common request of a query, and its small answer.
void FillRequest(Tessel::AsnCommonRequest& req) {
  req.iUserID = 7;
  req.oRes = new AsnDistinguishedResource("NE=12,Board=3");
}

void Answer(AsnType*, AsnType* resp, QuorvGnlTask*) {
  static_cast<Tessel::AsnCommonResponse*>(resp)->retCode = 0;
}

TModel_RegisterCmd g_query(kQuery, NewRequest, NewResponse, 0, CreateQuorvGnlTask, Answer, true);

Tessel::SMsgTarget Server() {
  Tessel::SMsgTarget t;
  t.procType = kServer;
  t.procHandle = 1;
  return t;
}

// A raw connection with the options the bus's connections use.
natsConnection* RawConnect() {
  natsOptions* options = nullptr;
  natsConnection* conn = nullptr;
  if (natsOptions_Create(&options) != NATS_OK) return nullptr;
  natsOptions_SetURL(options, g_endpoint.c_str());
  natsOptions_SetSendAsap(options, true);
  const natsStatus status = natsConnection_Connect(&conn, options);
  natsOptions_Destroy(options);
  return status == NATS_OK ? conn : nullptr;
}

// Turns each request round as it is.
void Echo(natsConnection* conn, natsSubscription*, natsMsg* msg, void*) {
  if (natsMsg_GetReply(msg) != nullptr) {
    natsConnection_Publish(conn, natsMsg_GetReply(msg), natsMsg_GetData(msg),
                           natsMsg_GetDataLength(msg));
  }
  natsMsg_Destroy(msg);
}

// The serving process: the library's handler as type 77 and a raw echo.
[[noreturn]] void Child() {
  QuorvSetProcIdentity(kServer, 1);
  if (QuorvJoinBus(Tessel::kFrameTaskMgrNo, 10, g_endpoint, 10000) == nullptr) std::_Exit(1);
  natsConnection* conn = RawConnect();
  natsSubscription* sub = nullptr;
  if (conn == nullptr ||
      natsConnection_Subscribe(&sub, conn, kRawSubject, Echo, nullptr) != NATS_OK) {
    std::_Exit(1);
  }
  natsConnection_Flush(conn);
  for (;;) pause();
}

// The raw client and the frame SynSendMsg sends for the request.
struct RawClient {
  natsConnection* conn = RawConnect();
  std::string frame;

  RawClient() {
    Tessel::AsnCommonRequest req;
    FillRequest(req);
    std::string ber;
    AsnEncode(&req, ber);
    QuorvCmdMSG* msg = QuorvNewMsgWithPayload(ber.data(), static_cast<unsigned int>(ber.size()));
    Put16(msg->Data(), kOffSrcProc, kRawClient);
    Put16(msg->Data(), kOffSrcHandle, 1);
    Put16(msg->Data(), kOffDstProc, kServer);
    Put16(msg->Data(), kOffDstHandle, 1);
    Put32(msg->Data(), kOffCmd, kQuery);
    QuorvMsgSetSn(msg, 1);
    QuorvMsgSetSIP(msg, "127.0.0.1");
    frame = PackFrame(msg);
    QuorvDeleteMsg(msg);
  }
  int RoundTrip() {
    natsMsg* reply = nullptr;
    if (conn == nullptr || natsConnection_Request(&reply, conn, kRawSubject, frame.data(),
                                                  static_cast<int>(frame.size()),
                                                  60000) != NATS_OK) {
      return -1;
    }
    const int n = natsMsg_GetDataLength(reply);
    natsMsg_Destroy(reply);
    return n;
  }
  static RawClient& Get() {
    static RawClient client;
    return client;
  }
};

void BM_RawRoundTrip(benchmark::State& state) {
  RawClient& raw = RawClient::Get();
  for (auto _ : state) benchmark::DoNotOptimize(raw.RoundTrip());
}

void BM_SynSendMsgRoundTrip(benchmark::State& state) {
  Tessel::AsnCommonRequest req;
  FillRequest(req);
  Tessel::AsnCommonResponse resp;
  for (auto _ : state) {
    if (Tessel::SynSendMsg(Server(), kQuery, req, &resp, 60) != 0) {
      state.SkipWithError("SynSendMsg failed");
      break;
    }
  }
}

// kTasks tasks of this process each send kPerTask requests at once.
void BM_SynSendMsgTenTasks(benchmark::State& state) {
  std::atomic<int> failed{0};
  for (auto _ : state) {
    std::vector<std::thread> senders;
    for (int t = 0; t < kTasks; ++t) {
      senders.emplace_back([&failed] {
        g_mgr->Execute([&failed](QuorvGnlTask*) {
          Tessel::AsnCommonRequest req;
          FillRequest(req);
          Tessel::AsnCommonResponse resp;
          for (int i = 0; i < kPerTask; ++i) {
            if (Tessel::SynSendMsg(Server(), kQuery, req, &resp, 60) != 0) ++failed;
          }
        });
      });
    }
    for (std::thread& s : senders) s.join();
  }
  if (failed.load() != 0) state.SkipWithError("SynSendMsg failed");
  state.SetItemsProcessed(state.iterations() * kTasks * kPerTask);
}

// The machine's other load moves round trips a lot: medians of several runs.
// Round trips taken in turns, raw then SynSendMsg, so that both meet the
// same load; the ratio of their medians.
tessel_bench::Figure PairedRatio(int pairs) {
  RawClient& raw = RawClient::Get();
  Tessel::AsnCommonRequest req;
  FillRequest(req);
  Tessel::AsnCommonResponse resp;
  std::vector<double> rawTimes, synTimes;
  using Clock = std::chrono::steady_clock;
  for (int i = 0; i < pairs; ++i) {
    auto t0 = Clock::now();
    raw.RoundTrip();
    auto t1 = Clock::now();
    Tessel::SynSendMsg(Server(), kQuery, req, &resp, 60);
    auto t2 = Clock::now();
    rawTimes.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    synTimes.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  return {"SynSendMsg / raw libnats request, round trips in turns", median(synTimes) * 1e-6,
          median(rawTimes) * 1e-6};
}

// kTasks tasks sending kPerTask requests each at once, against kTasks threads
// of raw libnats requests on one connection, in turns: the median time per
// request of each, and the tasks' requests per second in the label.
tessel_bench::Figure PairedTenTasks(int rounds) {
  RawClient& raw = RawClient::Get();
  using Clock = std::chrono::steady_clock;
  auto timed = [](const std::function<void()>& one) {
    const auto start = Clock::now();
    std::vector<std::thread> senders;
    for (int t = 0; t < kTasks; ++t) {
      senders.emplace_back([&one] {
        for (int i = 0; i < kPerTask; ++i) one();
      });
    }
    for (std::thread& s : senders) s.join();
    return std::chrono::duration<double>(Clock::now() - start).count() / (kTasks * kPerTask);
  };
  std::vector<double> rawTimes, synTimes;
  for (int r = 0; r < rounds; ++r) {
    rawTimes.push_back(timed([&raw] { raw.RoundTrip(); }));
    // Each sender runs its requests in a task of its own.
    const auto start = Clock::now();
    std::vector<std::thread> senders;
    for (int t = 0; t < kTasks; ++t) {
      senders.emplace_back([] {
        g_mgr->Execute([](QuorvGnlTask*) {
          Tessel::AsnCommonRequest req;
          FillRequest(req);
          Tessel::AsnCommonResponse resp;
          for (int i = 0; i < kPerTask; ++i) Tessel::SynSendMsg(Server(), kQuery, req, &resp, 60);
        });
      });
    }
    for (std::thread& s : senders) s.join();
    synTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count() /
                       (kTasks * kPerTask));
  }
  std::nth_element(rawTimes.begin(), rawTimes.begin() + rounds / 2, rawTimes.end());
  std::nth_element(synTimes.begin(), synTimes.begin() + rounds / 2, synTimes.end());
  const double syn = synTimes[rounds / 2], rawTime = rawTimes[rounds / 2];
  char label[64];
  std::snprintf(label, sizeof label, "10 tasks at once, per request (%.0f/s)", 1 / syn);
  return {label, syn, rawTime};
}

BENCHMARK(BM_RawRoundTrip)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_SynSendMsgRoundTrip)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_SynSendMsgTenTasks)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  char dir[] = "/tmp/tessel-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  QuorvBusServer bus;
  if (!bus.Start(std::string(dir) + "/bus")) {
    std::fprintf(stderr, "bench_bus: %s\n", bus.Error().c_str());
    return 1;
  }
  g_endpoint = bus.Url();
  // The serving process is forked before this process has any thread.
  const pid_t child = fork();
  if (child == 0) Child();

  QuorvSetProcIdentity(kClient, 1);
  g_mgr = QuorvJoinBus(Tessel::kFrameTaskMgrNo, kTasks, g_endpoint);
  int status = 1;
  if (g_mgr != nullptr) {
    // Wait until the server answers.
    Tessel::AsnCommonRequest req;
    FillRequest(req);
    Tessel::AsnCommonResponse resp;
    int rc = -1;
    // The bus refuses at once while the server has not registered yet.
    for (int i = 0; i < 200 && rc != 0; ++i) {
      rc = Tessel::SynSendMsg(Server(), kQuery, req, &resp, 1);
      if (rc != 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (rc == 0) {
      benchmark::Initialize(&argc, argv);
      tessel_bench::RatioReporter reporter(
          {{"SynSendMsg / raw libnats round trip", "BM_SynSendMsgRoundTrip/repeats:7/real_time",
            "BM_RawRoundTrip/repeats:7/real_time"}});
      reporter.Add(PairedRatio(3000));
      reporter.Add(PairedTenTasks(15));
      benchmark::RunSpecifiedBenchmarks(&reporter);
      benchmark::Shutdown();
      status = 0;
    } else {
      std::fprintf(stderr, "bench_bus: the serving process does not answer\n");
    }
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  QuorvAppMgr::Destroy();
  bus.Stop();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return status;
}
