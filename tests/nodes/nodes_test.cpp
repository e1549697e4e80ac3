// Several nodes, each a network namespace of the test's own joined to the
// others by veth links on a bridge, each running its bus server with
// `tessel bus` from an installation made by `tessel install --node`, and
// processes started on them (nodes_peer.cpp).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/peer_process.h"
#include "support/temp_dir.h"

namespace {

using tessel_test::PeerOptions;
using tessel_test::PeerProcess;

const char kNsenter[] = "/usr/bin/nsenter";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A process holding a network namespace of its own; the namespace ends with
// it, and it ends with the test.
class Netns {
 public:
  Netns() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(1);
      const char ok = unshare(CLONE_NEWNET) == 0 ? 'y' : 'n';
      if (write(fds[1], &ok, 1) != 1) _exit(1);
      close(fds[1]);
      for (;;) pause();
    }
    close(fds[1]);
    char ok = 'n';
    if (pid > 0 && read(fds[0], &ok, 1) == 1 && ok == 'y') pid_ = pid;
    close(fds[0]);
    if (pid > 0 && pid_ < 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  ~Netns() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Netns(const Netns&) = delete;
  Netns& operator=(const Netns&) = delete;

  bool Made() const { return pid_ > 0; }
  std::string Pid() const { return std::to_string(pid_); }
  // Runs the shell command `cmd` in the namespace; true when it succeeds.
  bool Sh(const std::string& cmd) const {
    const std::string line = std::string(kNsenter) + " -t " + Pid() + " -n sh -c '" + cmd + "'";
    return std::system(line.c_str()) == 0;
  }
  // `program` with `args` started in the namespace.
  std::unique_ptr<PeerProcess> Start(const std::string& program, std::vector<std::string> args,
                                     const std::vector<std::string>& env,
                                     const std::string& errFile = std::string()) const {
    PeerOptions options;
    options.args = {"-t", Pid(), "-n", program};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env = env;
    options.errFile = errFile;
    return std::make_unique<PeerProcess>(kNsenter, options);
  }

 private:
  pid_t pid_ = -1;
};

std::string Address(int node) { return "10.77.0." + std::to_string(node + 1); }

// Reads every frame crossing the bridge of the switch namespace.
class Capture {
 public:
  explicit Capture(const Netns& where) {
    // The socket is made in the namespace by a thread that moves there.
    std::thread([this, &where] {
      const int ns = open(("/proc/" + where.Pid() + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
      if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) return;
      close(ns);
      fd_ = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
      if (fd_ < 0) return;
      sockaddr_ll at{};
      at.sll_family = AF_PACKET;
      at.sll_protocol = htons(ETH_P_ALL);
      at.sll_ifindex = 0;  // every link of the namespace
      timeval wait{0, 100000};
      setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      const int room = 8 << 20;
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
      if (bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        close(fd_);
        fd_ = -1;
      }
    }).join();
    if (fd_ >= 0) reader_ = std::thread([this] { Read(); });
  }
  ~Capture() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) close(fd_);
  }
  bool Works() const { return fd_ >= 0; }
  std::string Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  void Read() {
    char frame[65536];
    while (!stop_) {
      const ssize_t n = recv(fd_, frame, sizeof frame, 0);
      if (n <= 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.append(frame, static_cast<std::size_t>(n));
    }
  }

  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  std::mutex mutex_;
  std::string seen_;
};

// Three nodes a, b, c on one link: a serves every identity the others do
// not name, b serves 300/* (and c nothing).  The installation is made on a
// by `tessel install --node`; b and c take their folders from a's out/.
class Nodes : public ::testing::Test {
 protected:
  static constexpr int kNodes = 3;

  static void SetUpTestSuite() { lab_ = new Lab(); }
  static void TearDownTestSuite() {
    delete lab_;
    lab_ = nullptr;
  }

  void SetUp() override {
    if (!lab_->why.empty()) GTEST_SKIP() << lab_->why;
    for (int i = 0; i < kNodes; ++i) {
      ASSERT_TRUE(lab_->StartServer(i)) << lab_->why;
    }
    lab_->WaitForStore();
  }

  struct Lab {
    tessel_test::TempDir dir;
    Netns link;
    Netns node[kNodes];
    std::unique_ptr<PeerProcess> server[kNodes];
    bool jetStream = false;
    std::string why;

    // The first `installed` nodes are in the installation (the others can
    // be added later).
    explicit Lab(int installed = kNodes) {
      if (!link.Made()) {
        why = "network namespaces cannot be made here";
        return;
      }
      if (!link.Sh("ip link add br0 type bridge && ip link set br0 up")) {
        why = "no bridge in the namespace";
        return;
      }
      for (int i = 0; i < kNodes; ++i) {
        const std::string veth = "n" + std::to_string(i);
        if (!node[i].Made() ||
            !link.Sh("ip link add " + veth + " type veth peer name eth0 netns " + node[i].Pid() +
                     " && ip link set " + veth + " master br0 && ip link set " + veth + " up") ||
            !node[i].Sh("ip link set lo up && ip addr add " + Address(i) +
                        "/24 dev eth0 && ip link set eth0 up")) {
          why = "cannot link node " + std::to_string(i);
          return;
        }
      }
      std::string install = "'" + Tessel() + "' install '" + Root(0) + "'", copy = "true";
      for (int i = 0; i < installed; ++i) {
        const std::string name(1, static_cast<char>('a' + i));
        install += " --node " + name + "=" + Address(i);
        if (i > 0) copy += " && cp -a '" + Root(0) + "/etc/bus/out/" + name + "' '" + Root(i) + "'";
      }
      install += " --serves b=300/* > '" + dir.file("install.log") + "' 2>&1";
      if (std::system(install.c_str()) != 0 || std::system(copy.c_str()) != 0) {
        why = "install failed: " + tessel_test::ReadFile(dir.file("install.log"));
      }
    }

    static std::string Tessel() { return std::string(TESSEL_BINARY_DIR) + "/tessel"; }

    std::string Root(int i) const { return dir.file(std::string(1, static_cast<char>('a' + i))); }
    std::string ServerLog(int i) const { return tessel_test::ReadFile(Root(i) + "/etc/bus/nats.log"); }

    bool StartServer(int i) {
      if (server[i] != nullptr && server[i]->State() == "running") return true;
      server[i] = node[i].Start(Tessel(), {"bus"}, {"QUORV_SERVER_PATH=" + Root(i)});
      const std::string said = server[i]->ReadLine(20);
      if (!Has(said, "tessel bus: listening on nats://" + Address(i) + ":4222")) {
        why = "the server of node " + std::to_string(i) + " did not start: " + said;
        return false;
      }
      return true;
    }
    // Once: until the servers elected who leads the identities' store.
    void WaitForStore() {
      for (int tries = 0; tries < 100 && !jetStream; ++tries) {
        for (int i = 0; i < kNodes; ++i) jetStream |= Has(ServerLog(i), "new metadata leader");
        if (!jetStream) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    // Kills node `i`'s nats-server at once (SIGKILL), then its tessel bus.
    void KillServer(int i) {
      const int pid = std::atoi(tessel_test::ReadFile(Root(i) + "/etc/bus/nats.pid").c_str());
      if (pid > 0) kill(pid, SIGKILL);
      server[i].reset();
    }
    // A process on node `i` with its installation's settings and `env`.
    std::unique_ptr<PeerProcess> Peer(int i, std::vector<std::string> args,
                                      std::vector<std::string> env = {}) const {
      env.push_back("QUORV_SERVER_PATH=" + Root(i));
      return node[i].Start(TESSEL_NODES_PEER, args, env);
    }
  };

  std::unique_ptr<PeerProcess> Peer(int i, std::vector<std::string> args,
                                    std::vector<std::string> env = {}) {
    return lab_->Peer(i, std::move(args), std::move(env));
  }

  // Closes its input, reads what it still says (so that it never blocks
  // on a full pipe) and waits for it: its exit status.
  static int Finish(PeerProcess& p) {
    p.CloseInput();
    while (!p.ReadLine(5).empty()) {
    }
    return p.Wait();
  }

  // Its lines until "done ..." (that line last).
  static std::vector<std::string> Lines(PeerProcess& p) {
    std::vector<std::string> lines;
    for (std::string l = p.ReadLine(30); !l.empty(); l = p.ReadLine(30)) {
      lines.push_back(l);
      if (l.rfind("done ", 0) == 0) break;
    }
    return lines;
  }

  // Waits until a request from node `from` to 300/1 is answered (routes
  // and the servers' interest settled).
  static void WaitForRoutes(int from, const Lab* lab = lab_) {
    for (int tries = 0; tries < 50; ++tries) {
      auto ask = lab->Peer(from, {"ask", "3001", "7", "300", "1", "1", "0"});
      const std::vector<std::string> lines = Lines(*ask);
      if (!lines.empty() && lines.back() == "done ok=1 failed=0 wrong=0 none=0") return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    FAIL() << "node " << from << " never reached 300/1";
  }

  static Lab* lab_;
};

Nodes::Lab* Nodes::lab_ = nullptr;

std::string Random() {
  std::random_device device;
  return std::to_string(device()) + std::to_string(device());
}

// The typical request across nodes, over TLS: the answer comes back and
// nothing of the request's texts crosses the link in the clear.
TEST_F(Nodes, RequestAcrossNodesTravelsEncrypted) {
  Capture capture(lab_->link);
  ASSERT_TRUE(capture.Works());
  auto server = Peer(1, {"serve", "300", "1"});
  ASSERT_EQ(server->ReadLine(20), "ready");
  WaitForRoutes(0);
  const std::string secret = "parameter-text-" + Random(), token = "token-" + Random();
  auto ask = Peer(0, {"ask", "3001", "1", "300", "1", "300", "0"},
                  {"QUORV_TEST_SECRET=" + secret, "QUORV_TOKEN=" + token});
  const std::vector<std::string> lines = Lines(*ask);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "joined");
  EXPECT_TRUE(Has(lines.back(), "failed=0 wrong=0 none=0")) << lines.back();
  EXPECT_FALSE(Has(lines.back(), "ok=0 ")) << lines.back();
  EXPECT_TRUE(server->WaitFor("got q1 " + secret));
  // A datagram in the clear is seen, so the capture reads the link.
  const std::string marker = "plain-" + Random();
  ASSERT_TRUE(lab_->node[0].Sh("printf " + marker + " | timeout 2 bash -c \"cat > /dev/udp/" +
                               Address(1) + "/9\""));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string seen = capture.Seen();
  EXPECT_TRUE(Has(seen, marker));
  EXPECT_GT(seen.size(), 2000u);
  EXPECT_FALSE(Has(seen, secret));
  EXPECT_FALSE(Has(seen, token));
  EXPECT_FALSE(Has(seen, "tessel.p.300.1"));  // not even the subjects
  EXPECT_EQ(Finish(*server), 0);  // its identity freed for the next test
}

// Keys that do not fit: each refused by the server, which says why, and
// nothing of a request for the main controller reaches them.
TEST_F(Nodes, WrongKeysAreRefusedAndReadNothing) {
  auto controller = Peer(0, {"serve", "3001", "1"});
  ASSERT_EQ(controller->ReadLine(20), "ready");
  // A CA of nobody's, and a node certificate of it.
  const std::string other = lab_->dir.file("other");
  const std::string make =
      "mkdir -p '" + other + "' && cd '" + other +
      "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key "
      "-out ca.pem -days 2 -subj /CN=other >/dev/null 2>&1 && openssl req -new -newkey ec "
      "-pkeyopt ec_paramgen_curve:P-256 -nodes -keyout b.key -out b.csr -subj /CN=b >/dev/null "
      "2>&1 && openssl x509 -req -in b.csr -CA ca.pem -CAkey ca.key -set_serial 7 -days 2 -out "
      "b.pem >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const std::string b = lab_->Root(1) + "/etc/bus/node";
  const std::string url = "QUORV_BUS=nats://" + Address(1) + ":4222";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;  // a process of node b, unless these say otherwise
    const char* says;              // its first line starts so
    const char* log;               // b's server log says
  } cases[] = {
      {"no certificate", {"serve", "300", "5"},
       {"QUORV_SERVER_PATH=", url, "QUORV_BUS_NODE=b", "QUORV_BUS_CA=" + b + "/ca.pem"},
       "cannot join", "client didn't provide a certificate"},
      {"plain (the client library turns to TLS, without a certificate)", {"serve", "300", "6"},
       {"QUORV_SERVER_PATH=", url}, "cannot join", "TLS handshake error: "},
      {"a certificate of another CA", {"serve", "300", "7"},
       {"QUORV_BUS_CERT=" + other + "/b.pem", "QUORV_BUS_KEY=" + other + "/b.key"}, "cannot join",
       "certificate signed by unknown authority"},
      {"b's key claiming the main controller", {"serve", "3001", "1"}, {},
       "refused: identity 3001/1 refused by the bus server: this node may not serve it "
       "(Permissions Violation for Publish to \"$KV.tessel_identities.p.3001.1\")",
       "Publish Violation - User \"CN=b\", Subject \"$KV.tessel_identities.p.3001.1\""},
      {"b's key listening as the main controller", {"snoop", "tessel.p.3001.1"}, {},
       "error: Not Permitted", "Subscription Violation - User \"CN=b\", Subject \"tessel.p.3001.1\""},
      {"b's key reading a's answers", {"snoop", "tessel.r.a.>"}, {}, "error: Not Permitted",
       "Subscription Violation - User \"CN=b\", Subject \"tessel.r.a.>\""},
      {"b's key reading everything", {"snoop", ">"}, {}, "error: Not Permitted",
       "Subscription Violation - User \"CN=b\", Subject \">\""},
  };
  // b's server log from `from` on holds `text` (it may be written a little
  // after the client hears of it).
  auto logged = [](std::size_t from, const std::string& text) {
    for (int tries = 0; tries < 40; ++tries) {
      const std::string log = lab_->ServerLog(1);
      if (log.size() > from && Has(log.substr(from), text)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  // A plain client speaking the protocol: the server wants TLS first and
  // hangs up without a word of the protocol.
  {
    const std::size_t from = lab_->ServerLog(1).size();
    const std::string script = lab_->dir.write(
        "plain.sh", "exec 3<>/dev/tcp/" + Address(1) +
                        "/4222\nprintf 'CONNECT {\"verbose\":true}\\r\\nPING\\r\\n' >&3\n"
                        "timeout 3 cat <&3\n");
    const std::string heard = lab_->dir.file("plain.out");
    lab_->node[1].Sh("bash " + script + " > " + heard + " 2>&1");
    const std::string said = tessel_test::ReadFile(heard);
    EXPECT_TRUE(Has(said, "INFO {")) << said;
    EXPECT_FALSE(Has(said, "PONG") || Has(said, "+OK")) << said;
    EXPECT_TRUE(logged(from, "TLS handshake error: tls: first record does not look like a TLS "
                             "handshake"))
        << lab_->ServerLog(1);
  }
  std::vector<std::unique_ptr<PeerProcess>> thieves;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t from = lab_->ServerLog(1).size();
    std::vector<std::string> env = c.env;
    env.push_back("QUORV_TEST_JOIN_MS=500");
    auto thief = Peer(1, c.args, env);
    // Its line saying so (a subscription's refusal comes after it is sent).
    std::string said, all;
    for (said = thief->ReadLine(10); !said.empty() && said.rfind(c.says, 0) != 0;
         said = thief->ReadLine(10)) {
      all += said + "\n";
    }
    EXPECT_EQ(said.rfind(c.says, 0), 0u) << all;
    EXPECT_FALSE(Has(all, "got ") || Has(all, "snooped ")) << all;
    EXPECT_TRUE(logged(from, c.log)) << lab_->ServerLog(1).substr(from);
    thieves.push_back(std::move(thief));
  }
  // The main controller's requests reach it alone.
  const std::string secret = "for-the-controller-" + Random();
  auto ask = Peer(2, {"ask", "400", "1", "3001", "1", "300", "0"}, {"QUORV_TEST_SECRET=" + secret});
  const std::vector<std::string> lines = Lines(*ask);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(Has(lines.back(), "failed=0 wrong=0 none=0")) << lines.back();
  EXPECT_TRUE(controller->WaitFor("got q1 " + secret));
  for (auto& thief : thieves) thief->CloseInput();
  for (auto& thief : thieves) {
    for (std::string l = thief->ReadLine(2); !l.empty(); l = thief->ReadLine(2)) {
      EXPECT_FALSE(Has(l, "got ") || Has(l, "snooped ")) << l;
    }
  }
  EXPECT_EQ(Finish(*controller), 0);  // its identity freed for the next test
}

// One node's server dies: the other nodes go on between themselves, and the
// node's own processes go on through another node's server.
TEST_F(Nodes, AServerKilledLeavesTheOthersTalking) {
  auto server = Peer(1, {"serve", "300", "1"});
  ASSERT_EQ(server->ReadLine(20), "ready");
  WaitForRoutes(0);
  WaitForRoutes(2);
  // A slow one: what a's process asks it is still in flight at the kill.
  auto slow = Peer(1, {"serve", "300", "2", "400"});
  ASSERT_EQ(slow->ReadLine(20), "ready");
  auto fromC = Peer(2, {"ask", "400", "2", "300", "1", "3000", "10"});
  auto fromA = Peer(0, {"ask", "3001", "2", "300", "1", "3000", "10"});
  const int kBurst = 5;
  auto burst = Peer(0, {"burst", "3001", "3", "300", "2", std::to_string(kBurst), "600", "3000"},
                    {"QUORV_TEST_SECRET=in-flight"});
  ASSERT_EQ(fromC->ReadLine(10), "joined");
  ASSERT_EQ(fromA->ReadLine(10), "joined");
  ASSERT_EQ(burst->ReadLine(10), "joined");
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  ASSERT_EQ(burst->ReadLine(10), "sent");
  lab_->KillServer(0);
  {
    // Each ends with its own answer or a non-zero code, within the time-out.
    SCOPED_TRACE("in flight from a");
    const std::vector<std::string> lines = Lines(*burst);
    ASSERT_FALSE(lines.empty());
    int failed = 0;
    for (const std::string& l : lines) {
      char what[16] = {0}, code[32] = {0};
      int n = 0, ms = 0;
      const int got = std::sscanf(l.c_str(), "%15s %d %d %31s", what, &n, &ms, code);
      if (got >= 3 && std::string(what) == "failed") {
        ++failed;
        EXPECT_EQ(got, 4) << l;
        EXPECT_STRNE(code, "0x00000000") << l;
        EXPECT_LT(ms, 3000) << l;
      }
    }
    std::printf("in flight from a at the kill: %s\n", lines.back().c_str());
    EXPECT_GE(failed, 1) << lines.back();
    EXPECT_TRUE(Has(lines.back(), "failed=" + std::to_string(failed) + " wrong=0 none=0"))
        << lines.back();
    EXPECT_TRUE(Has(lines.back(), "ok=" + std::to_string(kBurst - failed) + " ")) << lines.back();
  }
  const int killedMs = 800;  // about, from the askers' start
  for (PeerProcess* p : {fromC.get(), fromA.get()}) {
    const bool own = p == fromA.get();
    SCOPED_TRACE(own ? "from a, whose server died" : "from c");
    std::vector<std::string> lines = Lines(*p);
    ASSERT_FALSE(lines.empty());
    const std::string done = lines.back();
    EXPECT_TRUE(Has(done, "wrong=0")) << done;
    if (!own) {
      EXPECT_TRUE(Has(done, "failed=0 wrong=0 none=0")) << done;
      continue;
    }
    // Answers again after the kill, within the stated time: the longest
    // stretch without an answer.
    int lastOk = 0, longest = 0, oks = 0, oksAfter = 0;
    for (const std::string& l : lines) {
      int n = 0, ms = 0;
      char what[16] = {0};
      if (std::sscanf(l.c_str(), "%15s %d %d", what, &n, &ms) != 3 || std::string(what) != "ok")
        continue;
      longest = std::max(longest, ms - lastOk);
      lastOk = ms;
      ++oks;
      if (ms > killedMs + 500) ++oksAfter;
    }
    EXPECT_GT(oksAfter, 0) << done;
    EXPECT_LT(longest, 3000) << "a's process was without an answer this long";
    std::printf("from a: %d answered, the longest wait %d ms\n", oks, longest);
  }
  EXPECT_EQ(Finish(*server), 0);  // their identities freed for the next test
  EXPECT_EQ(Finish(*slow), 0);
  ASSERT_TRUE(lab_->StartServer(0)) << lab_->why;
}

// A node added to a running cluster of two: the old nodes take the new list
// with tessel bus --reload, their servers and processes going on, and the
// new node's processes reach theirs over TLS, through any node's server.
class NodeAdded : public Nodes {
 protected:
  // A lab of its own, made by the test.
  static void SetUpTestSuite() {}
  void SetUp() override {}
};

TEST_F(NodeAdded, JoinsARunningCluster) {
  Lab lab(2);
  if (!lab.why.empty()) GTEST_SKIP() << lab.why;
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(lab.StartServer(i)) << lab.why;
  lab.WaitForStore();
  auto onB = lab.Peer(1, {"serve", "300", "1"});
  ASSERT_EQ(onB->ReadLine(20), "ready");
  auto onA = lab.Peer(0, {"serve", "3001", "1"});
  ASSERT_EQ(onA->ReadLine(20), "ready");
  std::string servers[2];
  for (int i = 0; i < 2; ++i) servers[i] = tessel_test::ReadFile(lab.Root(i) + "/etc/bus/nats.pid");

  const std::string log = lab.dir.file("add.log");
  ASSERT_EQ(std::system(("'" + Lab::Tessel() + "' install '" + lab.Root(0) + "' --add-node c=" +
                         Address(2) + " > '" + log + "' 2>&1 && cp -a '" + lab.Root(0) +
                         "/etc/bus/out/c' '" + lab.Root(2) + "' && cp '" + lab.Root(0) +
                         "/etc/bus/out/b/etc/bus/nodes.conf' '" + lab.Root(1) + "/etc/bus/'")
                            .c_str()),
            0)
      << tessel_test::ReadFile(log);
  ASSERT_TRUE(lab.StartServer(2)) << lab.why;
  // c's key means nothing to a's server until it reloads (the process then
  // joins through a server a's told it of).
  const std::string refused = Address(2) + ":";
  auto refusals = [&lab, &refused] {
    const std::string text = lab.ServerLog(0);
    int n = 0;
    for (std::size_t at = text.find(refused); at != std::string::npos; at = text.find(refused, at + 1)) {
      const std::size_t end = text.find('\n', at);
      n += Has(text.substr(at, end - at), " - authentication error");
    }
    return n;
  };
  const std::vector<std::string> viaA = {"QUORV_BUS=nats://" + Address(0) + ":4222"};
  auto early = lab.Peer(2, {"ask", "400", "1", "3001", "1", "100", "0"}, viaA);
  Lines(*early);
  const int before = refusals();
  EXPECT_GE(before, 1) << lab.ServerLog(0);

  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(lab.node[i].Sh("QUORV_SERVER_PATH=" + lab.Root(i) + " " + Lab::Tessel() +
                               " bus --reload >> " + log + " 2>&1"))
        << tessel_test::ReadFile(log);
    EXPECT_EQ(tessel_test::ReadFile(lab.Root(i) + "/etc/bus/nats.pid"), servers[i]);
    EXPECT_EQ(lab.server[i]->State(), "running");
  }
  EXPECT_TRUE(Has(tessel_test::ReadFile(log), "tessel bus: node b took the list of 3 nodes"))
      << tessel_test::ReadFile(log);

  // From c, through its own server and through a's: each request reaches
  // the process that served before the reload.
  WaitForRoutes(2, &lab);
  const struct {
    const char* to;
    std::vector<std::string> env;
    PeerProcess* server;
  } cases[] = {
      {"300", {}, onB.get()},
      {"3001", viaA, onA.get()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    const std::string secret = "after-the-reload-" + Random();
    std::vector<std::string> env = c.env;
    env.push_back("QUORV_TEST_SECRET=" + secret);
    auto ask = lab.Peer(2, {"ask", "400", "2", c.to, "1", "1", "0"}, env);
    const std::vector<std::string> lines = Lines(*ask);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "joined");
    EXPECT_TRUE(Has(lines.back(), "failed=0 wrong=0 none=0")) << lines.back();
    EXPECT_TRUE(c.server->WaitFor("got q1 " + secret));
  }
  EXPECT_EQ(refusals(), before) << lab.ServerLog(0);
  EXPECT_EQ(Finish(*onA), 0);
  EXPECT_EQ(Finish(*onB), 0);
}

}  // namespace
