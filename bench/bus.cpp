// Tessel::SynSendMsg between two processes against a raw ZeroMQ round trip
// of the same request octets through the same broker, and the requests per
// second of 10 tasks sending at once.  Round trips wait rather than compute,
// so the ratios are of wall-clock time.
#include <tessel/commasn.h>
#include <tessel/messaging.h>

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zmq.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.h"
#include <tessel/platform/asn1/asn1.h>
#include <tessel/platform/asnmods/asn_distinguished_resource.h>
#include <tessel/platform/bus/bus.h>
#include <tessel/platform/bus/zmq/broker.h>
#include <tessel/platform/bus/zmq/wire.h>

namespace {

using namespace quorvbus;

const unsigned long kQuery = 0xBE0001;
const unsigned short kServer = 77, kRawEcho = 78, kRawClient = 79, kClient = 101;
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

// A raw process: its receiving and sending sockets.
struct RawSockets {
  void* recv = nullptr;
  void* send = nullptr;
  void Open(void* context, unsigned short type) {
    recv = zmq_socket(context, ZMQ_DEALER);
    const std::string id = BusIdentity(type, 1);
    zmq_setsockopt(recv, ZMQ_ROUTING_ID, id.data(), id.size());
    zmq_connect(recv, g_endpoint.c_str());
    zmq_send(recv, kHello, std::strlen(kHello), 0);
    char buf[16];
    zmq_recv(recv, buf, sizeof buf, 0);  // the broker's welcome
    send = zmq_socket(context, ZMQ_DEALER);
    zmq_connect(send, g_endpoint.c_str());
  }
};

// The serving process: the library's handler as type 77 and a raw echo as
// type 78 that turns each frame round as it is.
[[noreturn]] void Child() {
  QuorvSetProcIdentity(kServer, 1);
  if (QuorvJoinBus(Tessel::kFrameTaskMgrNo, 10, g_endpoint, 10000) == nullptr) std::_Exit(1);

  void* context = zmq_ctx_new();
  RawSockets raw;
  raw.Open(context, kRawEcho);
  std::vector<char> buf(1 << 16);
  for (;;) {
    const int n = zmq_recv(raw.recv, buf.data(), buf.size(), 0);
    if (n < static_cast<int>(kHeaderSize)) continue;
    char* m = buf.data();
    const uint16_t proc = Get16(m, kOffSrcProc), handle = Get16(m, kOffSrcHandle);
    Put16(m, kOffSrcProc, Get16(m, kOffDstProc));
    Put16(m, kOffSrcHandle, Get16(m, kOffDstHandle));
    Put16(m, kOffDstProc, proc);
    Put16(m, kOffDstHandle, handle);
    zmq_send(raw.send, m, static_cast<size_t>(n), 0);
  }
}

// The raw client (type 79) and the octets SynSendMsg sends for the request.
struct RawClient {
  void* context = zmq_ctx_new();
  RawSockets sockets;
  std::string frame;
  char buf[4096];

  RawClient() {
    sockets.Open(context, kRawClient);
    Tessel::AsnCommonRequest req;
    FillRequest(req);
    std::string ber;
    AsnEncode(&req, ber);
    QuorvCmdMSG* msg = QuorvNewMsgWithPayload(ber.data(), static_cast<unsigned int>(ber.size()));
    Put16(msg->Data(), kOffSrcProc, kRawClient);
    Put16(msg->Data(), kOffSrcHandle, 1);
    Put16(msg->Data(), kOffDstProc, kRawEcho);
    Put16(msg->Data(), kOffDstHandle, 1);
    Put32(msg->Data(), kOffCmd, kQuery);
    QuorvMsgSetSn(msg, 1);
    QuorvMsgSetSIP(msg, "127.0.0.1");
    frame = PackFrame(msg);
    QuorvDeleteMsg(msg);
  }
  int RoundTrip() {
    zmq_send(sockets.send, frame.data(), frame.size(), 0);
    return zmq_recv(sockets.recv, buf, sizeof buf, 0);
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
  return {"SynSendMsg / raw ZeroMQ, round trips in turns", median(synTimes) * 1e-6,
          median(rawTimes) * 1e-6};
}

BENCHMARK(BM_RawRoundTrip)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_SynSendMsgRoundTrip)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_SynSendMsgTenTasks)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  char dir[] = "/tmp/tessel-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  g_endpoint = std::string("ipc://") + dir + "/bus";
  // The server is forked before this process has any thread.
  const pid_t child = fork();
  if (child == 0) Child();

  QuorvBusBroker broker;
  if (!broker.Start(g_endpoint)) {
    std::fprintf(stderr, "bench_bus: %s\n", broker.Error().c_str());
    kill(child, SIGKILL);
    return 1;
  }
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
          {{"SynSendMsg / raw ZeroMQ round trip", "BM_SynSendMsgRoundTrip/repeats:7/real_time",
            "BM_RawRoundTrip/repeats:7/real_time"}});
      reporter.Add(PairedRatio(3000));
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
  broker.Stop();
  unlink((std::string(dir) + "/bus").c_str());
  rmdir(dir);
  return status;
}
