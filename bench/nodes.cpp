// A request across two nodes of a cluster: a client on node a's server, the
// serving process on node b's, the request and its answer over the route
// between them.  Two clusters of two servers each run side by side, made
// alike but for TLS: one with TLS and the nodes' certificates everywhere,
// one plain.  Round trips taken in turns, and 10 threads asking at once.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.h"
#include <tessel/platform/bus/bus.h>
#include <tessel/platform/bus/nats/cluster.h>
#include <tessel/platform/bus/nats/connection.h>
#include <tessel/platform/bus/nats/node_keys.h>
#include <tessel/platform/bus/nats/server.h>
#include <tessel/platform/bus/nats/wire.h>

namespace {

using namespace quorvbus;

const char kScope[] = "bench";
const unsigned short kServer = 300, kClient = 3001;
// Each TenTasks iteration makes kTasks * kPerTask = 500 round trips.
const int kTasks = 10;
const int kPerTask = 50;

std::string g_dir;

// A client's connection: requests numbered by slot, each slot waited on by
// one thread at a time.
class Client {
 public:
  // The callback runs Arrive for every incoming message. conn_ is declared after the mutex,
  // condition and slots, so those exist before it is built and are destroyed after it.
  Client() : conn_([this](QuorvCmdMSG* m) { Arrive(m); }) {}
  bool Open(const std::string& endpoint, unsigned short handle) {
    return conn_.Open(endpoint, kScope, kClient, handle, 10000);
  }
  // One round trip on `slot` (1..kTasks); false when it failed.
  bool RoundTrip(int slot) {
    // Built once per process as a function-local static.
    static const std::string payload(120, 'x');
    QuorvCmdMSG* msg =
        QuorvNewMsgWithPayload(payload.data(), static_cast<unsigned int>(payload.size()));
    Put16(msg->Data(), kOffSrcProc, kClient);
    Put16(msg->Data(), kOffSrcHandle, 1);
    // Destination handle 1 matches the handle Serve opens with.
    Put16(msg->Data(), kOffDstProc, kServer);
    Put16(msg->Data(), kOffDstHandle, 1);
    Put32(msg->Data(), kOffCmd, 77);
    // The slot travels as the sequence number; Arrive reads it back from the answer to find the
    // waiting thread.
    QuorvMsgSetSn(msg, static_cast<unsigned short>(slot));
    QuorvMsgSetKind(msg, kKindRequest);
    uint64_t ticket = 0;
    bool ok = false;
    if (conn_.Send(msg, &ticket)) {
      std::unique_lock<std::mutex> lock(mutex_);
      // Waits up to 10 s for Arrive to mark the slot: 1 means no error code, 2 means an error. The
      // slot is reset to 0 so the next trip on it waits afresh. Two threads on one slot could take
      // each other's answer.
      ok = arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return got_[slot] != 0; });
      ok = ok && got_[slot] == 1;
      got_[slot] = 0;
    }
    conn_.Forget(ticket);
    return ok;
  }

 private:
  // Answers whose sequence number falls outside 1..kTasks are only deleted. Every message is freed
  // here.
  void Arrive(QuorvCmdMSG* m) {
    const int slot = QuorvMsgGetSn(m);
    if (slot >= 1 && slot <= kTasks) {
      std::lock_guard<std::mutex> lock(mutex_);
      got_[slot] = QuorvMsgGetErrorCode(m) == 0 ? 1 : 2;
      arrived_.notify_all();
    }
    QuorvDeleteMsg(m);
  }

  std::mutex mutex_;
  std::condition_variable arrived_;
  int got_[kTasks + 1] = {};
  BusConnection conn_;
};

// Held in pointers so main can destroy both clients before it kills the children and stops the
// servers.
std::unique_ptr<Client> g_tls, g_plain;

// The serving process on node b: answers every request with its payload.
[[noreturn]] void Serve(const std::string& endpoint) {
  // The callback is built before conn exists, so it reaches the connection through self, which is
  // set right after construction.
  BusConnection* self = nullptr;
  BusConnection conn([&self](QuorvCmdMSG* m) {
    if (QuorvMsgGetKind(m) == kKindRequest) {
      const long n = QuorvMsgGetPayloadLength(m);
      self->Send(QuorvNewAnswer(m, reinterpret_cast<const char*>(m->Data()) + kHeaderSize,
                                static_cast<unsigned int>(n), 0));
    }
    QuorvDeleteMsg(m);
  });
  self = &conn;
  // std::_Exit ends the forked child without running the parent's atexit handlers or destructors.
  // On success the child pauses until main kills it.
  if (!conn.Open(endpoint, kScope, kServer, 1, 10000) || !conn.Serve()) std::_Exit(1);
  for (;;) pause();
}

// An empty name clears the four variables, leaving a plain connection. Otherwise they point to the
// node's folder written by IssueNodeKeys. main sets them just before each Open.
void SetNode(const std::string& name) {
  if (name.empty()) {
    for (const char* v : {"QUORV_BUS_NODE", "QUORV_BUS_CA", "QUORV_BUS_CERT", "QUORV_BUS_KEY"})
      unsetenv(v);
    return;
  }
  const std::string folder = g_dir + "/" + name;
  setenv("QUORV_BUS_NODE", name.c_str(), 1);
  setenv("QUORV_BUS_CA", (folder + "/ca.pem").c_str(), 1);
  setenv("QUORV_BUS_CERT", (folder + "/client.pem").c_str(), 1);
  setenv("QUORV_BUS_KEY", (folder + "/client.key").c_str(), 1);
}

// Only slot 1 is used, and the benchmark is single-threaded, so there is one waiter per slot.
void BM_TlsRoundTrip(benchmark::State& state) {
  for (auto _ : state) {
    if (!g_tls->RoundTrip(1)) {
      state.SkipWithError("request failed");
      break;
    }
  }
}

void BM_PlainRoundTrip(benchmark::State& state) {
  for (auto _ : state) {
    if (!g_plain->RoundTrip(1)) {
      state.SkipWithError("request failed");
      break;
    }
  }
}

// Thread t uses slot t, so no two threads share a slot. Thread start and join are inside the
// timing, and failures are reported once after all iterations.
void TenTasks(benchmark::State& state, Client& client) {
  std::atomic<int> failed{0};
  for (auto _ : state) {
    std::vector<std::thread> senders;
    for (int t = 1; t <= kTasks; ++t) {
      senders.emplace_back([&client, &failed, t] {
        for (int i = 0; i < kPerTask; ++i) {
          if (!client.RoundTrip(t)) ++failed;
        }
      });
    }
    for (std::thread& s : senders) s.join();
  }
  if (failed.load() != 0) state.SkipWithError("requests failed");
  state.SetItemsProcessed(state.iterations() * kTasks * kPerTask);
}

void BM_TlsTenTasks(benchmark::State& state) { TenTasks(state, *g_tls); }
void BM_PlainTenTasks(benchmark::State& state) { TenTasks(state, *g_plain); }

// Round trips in turns, plain then TLS, so that both meet the same load.
tessel_bench::Figure PairedRatio(int pairs) {
  std::vector<double> plain, tls;
  using Clock = std::chrono::steady_clock;
  for (int i = 0; i < pairs; ++i) {
    const auto t0 = Clock::now();
    g_plain->RoundTrip(1);
    const auto t1 = Clock::now();
    g_tls->RoundTrip(1);
    const auto t2 = Clock::now();
    plain.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    tls.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  auto median = [](std::vector<double>& v) {
    // nth_element at index size / 2: with 2000 samples this is the 1001st smallest, the upper
    // median. Results go from µs to seconds.
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  return {"across 2 nodes: TLS / plain, round trips in turns", median(tls) * 1e-6,
          median(plain) * 1e-6, 1.3};
}

// The reporter rows in main use the names these settings produce, such as
// "BM_TlsRoundTrip/repeats:5/real_time", so changing the repetitions means changing those rows
// too.
BENCHMARK(BM_PlainRoundTrip)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TlsRoundTrip)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainTenTasks)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_TlsTenTasks)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The plain twin of a node's cluster configuration.
std::string PlainConfig(const std::string& self, int route, int otherRoute) {
  return "server_name: \"" + self + "\"\ncluster {\n  name: \"" + kScope +
         "\"\n  listen: \"127.0.0.1:" + std::to_string(route) +
         "\"\n  routes: [\"nats-route://127.0.0.1:" + std::to_string(otherRoute) + "\"]\n}\n";
}

int Port() { return QuorvBusServer::FreePort(); }

}  // namespace

int main(int argc, char** argv) {
  char dir[] = "/tmp/tessel-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  g_dir = dir;
  std::string error;
  BusCluster cluster;
  cluster.nodes = {{"a", "127.0.0.1", Port(), Port(), {"*"}},
                   {"b", "127.0.0.1", Port(), Port(), {"300/*"}}};
  // The CA first, then each node's keys into g_dir/a and g_dir/b, the folders SetNode reads.
  if (!MakeBusCa(g_dir + "/ca", kScope, &error) ||
      !IssueNodeKeys(g_dir + "/ca", g_dir + "/a", "a", "127.0.0.1", &error) ||
      !IssueNodeKeys(g_dir + "/ca", g_dir + "/b", "b", "127.0.0.1", &error)) {
    std::fprintf(stderr, "bench_nodes: %s\n", error.c_str());
    return 1;
  }
  const int plainA = Port(), plainB = Port(), routeA = Port(), routeB = Port();
  QuorvBusServer servers[4];
  // Servers 0 and 1 form the TLS cluster; servers 2 and 3 are plain twins routed to each other.
  servers[0].SetExtraConfig(ClusterServerConfig(cluster, "a", kScope, g_dir + "/a"));
  servers[1].SetExtraConfig(ClusterServerConfig(cluster, "b", kScope, g_dir + "/b"));
  servers[2].SetExtraConfig(PlainConfig("pa", routeA, routeB));
  servers[3].SetExtraConfig(PlainConfig("pb", routeB, routeA));
  const int ports[4] = {cluster.nodes[0].port, cluster.nodes[1].port, plainA, plainB};
  const char* names[4] = {"sa", "sb", "pa", "pb"};
  for (int i = 0; i < 4; ++i) {
    if (!servers[i].Start(g_dir + "/" + names[i], ports[i])) {
      std::fprintf(stderr, "bench_nodes: %s\n", servers[i].Error().c_str());
      return 1;
    }
  }
  const std::string tlsA = "nats://127.0.0.1:" + std::to_string(ports[0]);
  const std::string tlsB = "nats://127.0.0.1:" + std::to_string(ports[1]);
  const std::string plainUrlA = "nats://127.0.0.1:" + std::to_string(plainA);
  const std::string plainUrlB = "nats://127.0.0.1:" + std::to_string(plainB);
  // The serving processes are forked before this process has any thread.
  pid_t children[2];
  for (int i = 0; i < 2; ++i) {
    // Child 0 serves on node b with node b's settings; child 1 serves the plain cluster with the
    // settings cleared. Serve never returns, so neither child runs the rest of main.
    children[i] = fork();
    if (children[i] == 0) {
      SetNode(i == 0 ? "b" : "");
      Serve(i == 0 ? tlsB : plainUrlB);
    }
  }
  // Node a's settings are in place for the TLS client only and are cleared before the plain client
  // opens.
  SetNode("a");
  g_tls = std::make_unique<Client>();
  const bool tlsOpen = g_tls->Open(tlsA, 1);
  SetNode("");
  g_plain = std::make_unique<Client>();
  const bool plainOpen = g_plain->Open(plainUrlA, 2);
  int status = 1;
  bool answers = false;
  // Up to 200 tries, 50 ms apart, until one request gets an answer on both clusters.
  for (int i = 0; i < 200 && tlsOpen && plainOpen && !answers; ++i) {
    answers = g_tls->RoundTrip(1) && g_plain->RoundTrip(1);
    if (!answers) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (answers) {
    benchmark::Initialize(&argc, argv);
    tessel_bench::RatioReporter reporter(
        {{"across 2 nodes: TLS / plain round trip", "BM_TlsRoundTrip/repeats:5/real_time",
          "BM_PlainRoundTrip/repeats:5/real_time", 1.3},
         {"across 2 nodes: 10 tasks, TLS / plain time", "BM_TlsTenTasks/repeats:3/real_time",
          "BM_PlainTenTasks/repeats:3/real_time", 1.25}});
    // Runs its 2000 pairs here, before any registered benchmark.
    reporter.Add(PairedRatio(2000));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    status = 0;
  } else {
    std::fprintf(stderr, "bench_nodes: no answer across the nodes (tls %d, plain %d)\n", tlsOpen,
                 plainOpen);
  }
  g_tls.reset();
  g_plain.reset();
  // SIGKILL is used because Serve only pauses; waitpid reaps each child before the servers are
  // stopped and the directory is removed.
  for (pid_t child : children) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  for (QuorvBusServer& s : servers) s.Stop();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return status;
}
