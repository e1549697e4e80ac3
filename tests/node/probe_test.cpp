// The ICMP probe behind the address selection: through a scripted socket for
// every path, and for real in network namespaces.
#include <tessel/node.h>

#include <arpa/inet.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "node/node_internal.h"
#include <tessel/platform/log/log_process.h>
#include "tests/node/fake_net.h"
#include "tests/platform/net/netns.h"
#include "node/frame_text.h"

namespace {

using node_test::FakeNet;
using node_test::ProbeEvent;
using node_test::RawPacket;
using node_test::ScopedNet;
using Tessel::DoPing2;
using Tessel::ERR_PING_FAILED;

// The probe sends to kRemote. A scripted reply addressed to kLocal is the one that becomes the
// result.
const char kRemote[] = "10.1.1.9";
const char kLocal[] = "10.2.2.2";

// The low 16 bits of the kernel thread id. On a raw socket the probe is expected to use this value
// as its echo identifier.
unsigned short ThreadId() { return static_cast<unsigned short>(syscall(SYS_gettid) & 0xFFFF); }

using node_test::F;

// One scripted receive. from and to matter only for datagram sockets, which report the addresses
// beside the data.
ProbeEvent Packet(const std::string& bytes, const std::string& from = "",
                  const std::string& to = "") {
  ProbeEvent e;
  e.bytes = bytes;
  e.from = from;
  e.to = to;
  return e;
}

// A scripted event with no bytes, such as a wait or receive error.
ProbeEvent Event(ProbeEvent::Kind kind) {
  ProbeEvent e;
  e.kind = kind;
  return e;
}

// The reply that decides the result: type 0, our identifier, sequence 0, from kRemote to kLocal.
// It is 36 bytes long: a 20-byte IP header and a 16-byte ICMP message.
std::string Ours() { return RawPacket(0, ThreadId(), 0, kRemote, kLocal); }

// Counts the captured log lines that start with prefix.
int Count(const LogCapture& log, const std::string& prefix) {
  const std::vector<std::string> texts = log.texts();
  return static_cast<int>(std::count_if(texts.begin(), texts.end(), [&](const std::string& t) {
    return t.compare(0, prefix.size(), prefix) == 0;
  }));
}

// net_ is declared before scoped_, so the fake network exists before it is installed and is
// uninstalled before it is destroyed. local_ starts as "unchanged" so that any write to it shows.
class ProbeTest : public ::testing::Test {
 protected:
  LogCapture log_;
  FakeNet net_;
  ScopedNet scoped_{&net_};
  std::string local_ = "unchanged";
};

TEST_F(ProbeTest, SendsOneEchoRequestAndTakesTheAddressOurReplyCameTo) {
  net_.script = {Packet(Ours())};
  ASSERT_EQ(0u, DoPing2(kRemote, local_, 2));
  EXPECT_EQ(kLocal, local_);

  // The request is 16 bytes: an 8-byte ICMP header and 8 zero bytes of payload.
  ASSERT_EQ(16u, net_.sent.size());
  EXPECT_EQ(kRemote, net_.sentTo);
  const auto* p = reinterpret_cast<const unsigned char*>(net_.sent.data());
  // Byte 0 is the type, 8 for echo request, and byte 1 is the code, 0. Bytes 4–5 hold the
  // identifier and bytes 6–7 the sequence number, both big-endian.
  EXPECT_EQ(8, p[0]);
  EXPECT_EQ(0, p[1]);
  EXPECT_EQ(ThreadId(), (p[4] << 8) | p[5]);
  EXPECT_EQ(0, (p[6] << 8) | p[7]);
  EXPECT_TRUE(std::all_of(p + 8, p + 16, [](unsigned char c) { return c == 0; }));
  // The one's-complement sum of all 16-bit words, the checksum field included, must fold to
  // 0xFFFF. For example, a raw sum of 0x2FFFD folds to 0xFFFD+0x2, which is 0xFFFF.
  uint32_t sum = 0;
  for (int i = 0; i < 16; i += 2) sum += (p[i] << 8) | p[i + 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  EXPECT_EQ(0xFFFFu, sum) << "checksum";
  // The probe must set the receive buffer size to 10000 and close its socket exactly once.
  EXPECT_EQ(10000, net_.recvBufSet);
  EXPECT_EQ(1, net_.closed);

  // nRet = 36 is the whole reply as a raw socket reads it, with the IP header in front.
  const std::vector<std::string> expected = {
      F("[DoPing2] RemoteIP is 10.1.1.9, iTimeOut = 2"),
      F("[DoPing2] os is not linux"),
      F("[DoPing] Receive echo reply, nRet = 36"),
      F("[DoPing2] Message type is:0, Source IP is:10.1.1.9, Dest IP is:10.2.2.2"),
      F("[DoPing2] Localip is 10.2.2.2"),
  };
  EXPECT_EQ(expected, log_.texts());
}

// Packets that must not decide, each followed by our own reply.
struct Ignored {
  // name labels the case in the trace output.
  const char* name;
  std::string bytes;
  const char* logged;  // the line about it, when it is read at all
};

TEST_F(ProbeTest, OnlyOurOwnReplyDecides) {
  const unsigned short id = ThreadId();
  // XOR with a non-zero constant always gives a value different from id.
  const unsigned short other = static_cast<unsigned short>(id ^ 0x5555);
  const std::vector<Ignored> cases = {
      {"another program's reply", RawPacket(0, other, 0, kRemote, "10.3.3.3"),
       "[DoPing2] Message type is:0, Source IP is:10.1.1.9, Dest IP is:10.3.3.3"},
      {"reply from another address", RawPacket(0, id, 0, "10.1.1.8", "10.3.3.3"),
       "[DoPing2] Message type is:0, Source IP is:10.1.1.8, Dest IP is:10.3.3.3"},
      {"another sequence", RawPacket(0, id, 1, kRemote, "10.3.3.3"),
       "[DoPing2] Message type is:0, Source IP is:10.1.1.9, Dest IP is:10.3.3.3"},
      {"our request seen", RawPacket(8, id, 0, kLocal, kRemote),
       "[DoPing2] Message type is:8, Source IP is:10.2.2.2, Dest IP is:10.1.1.9"},
      {"reply to loopback", RawPacket(0, id, 0, kRemote, "127.0.0.1"),
       "[DoPing2] Message type is:0, Source IP is:10.1.1.9, Dest IP is:127.0.0.1"},
      {"shorter than an IP header", Ours().substr(0, 12), "[DoPing2] reply too short, nRet = 12"},
      {"header length beyond the packet", RawPacket(0, id, 0, kRemote, "10.3.3.3", 15).substr(0, 40),
       "[DoPing2] reply too short, nRet = 40"},
      {"header length below 20", RawPacket(0, id, 0, kRemote, "10.3.3.3", 4),
       "[DoPing2] reply too short, nRet = 36"},
      {"ICMP header cut", Ours().substr(0, 24), "[DoPing2] reply too short, nRet = 24"},
      {"nothing", std::string(), "[DoPing2] reply too short, nRet = 0"},
  };
  for (const Ignored& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    local_ = "unchanged";
    // Each bad packet is followed by our own reply, which must still decide the result. Exactly
    // one "Localip" line must be logged.
    net_.script = {Packet(c.bytes), Packet(Ours())};
    // A time-out of 0 still works here, because the scripted packets are ready at once.
    ASSERT_EQ(0u, DoPing2(kRemote, local_, 0));
    EXPECT_EQ(kLocal, local_);
    EXPECT_TRUE(log_.contains(F(c.logged)));
    EXPECT_EQ(1, Count(log_, F("[DoPing2] Localip is ")));
  }
}

TEST_F(ProbeTest, ReadsTheIcmpHeaderBehindIpOptions) {
  // A header length of 6 means a 24-byte IP header, so the ICMP header starts at byte 24 and not
  // byte 20.
  net_.script = {Packet(RawPacket(0, ThreadId(), 0, kRemote, kLocal, 6))};
  ASSERT_EQ(0u, DoPing2(kRemote, local_, 2));
  EXPECT_EQ(kLocal, local_);
}

// A datagram socket hands over the ICMP message alone, with the addresses
// beside it, and replies carry the identifier the system chose.
TEST_F(ProbeTest, DatagramSocketRepliesCarryTheSystemsIdentifier) {
  net_.datagram = true;
  // substr(20) removes the IP header. A reply with the thread id comes first and must be skipped,
  // because on a datagram socket only the identifier the fake system chose counts. The deciding
  // read is 16 bytes long.
  const std::string icmpOnly = RawPacket(0, net_.datagramId, 0, kRemote, kLocal).substr(20);
  const std::string withThreadId = RawPacket(0, ThreadId(), 0, kRemote, "10.3.3.3").substr(20);
  net_.script = {Packet(withThreadId, kRemote, "10.3.3.3"), Packet(icmpOnly, kRemote, kLocal)};
  ASSERT_EQ(0u, DoPing2(kRemote, local_, 2));
  EXPECT_EQ(kLocal, local_);
  EXPECT_TRUE(log_.contains(F("[DoPing] Receive echo reply, nRet = 16")));
}

// arrange sets up the failure on a fresh FakeNet. logged lists the lines that must appear.
struct Failure {
  const char* name;
  std::function<void(FakeNet&)> arrange;
  const char* remote;
  std::vector<std::string> logged;
};

TEST_F(ProbeTest, EveryFailureClosesTheSocketAndReturnsThePingCode) {
  // The errno values set in arrange appear in the log: ENETUNREACH as 101 and EIO as 5. "10.1.1"
  // does not parse as an address, so the send fails with 22. An empty script lets the wait run
  // out, which is the time-out case.
  const std::vector<Failure> cases = {
      {"no socket", [](FakeNet& n) { n.openErr = EPERM; }, kRemote,
       {"[DoPing2] create socket failure, lasterror is 1"}},
      {"send refused", [](FakeNet& n) { n.sendErr = ENETUNREACH; }, kRemote,
       {"[DoPing2] send echo failure, lasterror = 101 "}},
      {"remote not an address", [](FakeNet&) {}, "10.1.1",
       {"[DoPing2] send echo failure, lasterror = 22 "}},
      {"wait error",
       [](FakeNet& n) { n.script = {Event(ProbeEvent::kWaitError)}; }, kRemote,
       {"[DoPing2] select error, lasterror = 9 handler=7 "}},
      {"time-out", [](FakeNet&) {}, kRemote, {"[DoPing2] TimeOut. nRet = 0"}},
      {"receive error",
       [](FakeNet& n) { n.script = {Event(ProbeEvent::kRecvError)}; }, kRemote,
       {"[DoPing2] RecvEchoReply error, lasterror = 111"}},
      {"close fails after a time-out", [](FakeNet& n) { n.closeErr = EIO; }, kRemote,
       {"[DoPing2] TimeOut. nRet = 0", "[DoPing2] Close socket error, lasterror = 5"}},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own fake network, installed over the fixture's, so no setting carries
    // over from one case to the next.
    FakeNet net;
    ScopedNet scoped(&net);
    c.arrange(net);
    log_.clear();
    std::string local = "unchanged";
    EXPECT_EQ(ERR_PING_FAILED, DoPing2(c.remote, local, 2));
    EXPECT_EQ("unchanged", local);
    // Every socket that was opened must also be closed, whichever step failed.
    EXPECT_EQ(net.opened, net.closed);
    for (const std::string& line : c.logged) EXPECT_TRUE(log_.contains(F(line))) << line;
  }
}

// The reply is read and its address logged, but the failed close still turns the result into
// ERR_PING_FAILED.
TEST_F(ProbeTest, CloseFailingAfterTheReplyFailsTheProbe) {
  net_.closeErr = EIO;
  net_.script = {Packet(Ours())};
  EXPECT_EQ(ERR_PING_FAILED, DoPing2(kRemote, local_, 2));
  EXPECT_TRUE(log_.contains(F("[DoPing2] Localip is 10.2.2.2")));
  EXPECT_TRUE(log_.contains(F("[DoPing2] Close socket error, lasterror = 5")));
}

// Replies that never decide: the probe gives up after more than 10 passes
// once 10 seconds have gone (or the clock failed), or after 100 passes.
struct Limit {
  const char* name;
  std::vector<double> clock;
  std::vector<int> clockFails;
  int passes;
  std::vector<std::string> logged;
};

TEST_F(ProbeTest, GivesUpAfterTenPassesBeyondTenSecondsOrAfterAHundred) {
  std::vector<double> oneSecondPerPass;
  for (int i = 0; i <= 20; ++i) oneSecondPerPass.push_back(100.0 + i);
  const std::string tenTimes =
      "[DoPing2] it can not receive reply message in 10 times and exceed 10 seconds.";
  const std::vector<Limit> cases = {
      {"one second per pass", oneSecondPerPass, {}, 11,
       {"[DoPing2] exceed 10 seconds.", tenTimes}},
      {"clock stands still", {100.0}, {}, 101,
       {"[DoPing2] it can not receive reply message in 100 times."}},
      {"slow replies, ten seconds reached early", {100.0, 111.0}, {}, 11,
       {"[DoPing2] exceed 10 seconds.", tenTimes}},
      {"start time unreadable", {100.0}, {0}, 11,
       {"[DoPing2] gmtime_r begin time fail.", tenTimes}},
      {"current time unreadable", {100.0}, {3}, 11,
       {"[DoPing2] gmtime_r current time fail.", tenTimes}},
  };
  // Replies addressed to the loopback never decide, so every pass continues. 200 of them are more
  // than any limit will use up.
  const std::string loopback = RawPacket(0, ThreadId(), 0, kRemote, "127.0.0.1");
  for (const Limit& c : cases) {
    SCOPED_TRACE(c.name);
    FakeNet net;
    ScopedNet scoped(&net);
    net.clock = c.clock;
    net.clockFails = c.clockFails;
    net.script.assign(200, Packet(loopback));
    log_.clear();
    std::string local = "unchanged";
    EXPECT_EQ(ERR_PING_FAILED, DoPing2(kRemote, local, 2));
    EXPECT_EQ("unchanged", local);
    EXPECT_EQ(c.passes, Count(log_, F("[DoPing] Receive echo reply")));
    for (const std::string& line : c.logged) EXPECT_TRUE(log_.contains(F(line))) << line;
    EXPECT_EQ(net.opened, net.closed);
  }
}

// --- for real, in network namespaces -----------------------------------------

struct RealKind {
  const char* name;
  // A command run in the namespace. It selects whether the probe ends up on a raw socket or on a
  // datagram socket.
  const char* sysctl;
};

class RealProbeTest : public ::testing::TestWithParam<RealKind> {};

// Both addresses are added to lo inside the namespace, so their echo replies never leave it.
const char kOnLo[] = "10.201.0.1";
const char kOtherOnLo[] = "10.201.0.2";

TEST_P(RealProbeTest, AnAddressOfTheNodeAnswersFromItself) {
  auto run = net_test::RunInNetns(
      {GetParam().sysctl, std::string("ip addr add ") + kOnLo + "/32 dev lo"}, [] {
        std::string local;
        // Probing one of the node's own addresses must return 0 and report that same address as
        // local.
        const unsigned long rc = DoPing2(kOnLo, local, 1);
        return std::to_string(rc) + " " + local;
      });
  TESSEL_NETNS_CHECK(run);
  EXPECT_EQ(std::string("0 ") + kOnLo, run.out);
}

TEST_P(RealProbeTest, AReplyToLoopbackNeverDecides) {
  auto run = net_test::RunInNetns({GetParam().sysctl}, [] {
    LogCapture log;
    std::string local = "unchanged";
    // Replies to the loopback never decide, so with a time-out of 0 the probe must time out and
    // leave local untouched.
    const unsigned long rc = DoPing2("127.0.0.1", local, 0);
    return std::to_string(rc) + " " + local + " " +
           (log.contains("[Frame][DoPing2] TimeOut. nRet = 0") ? "timed out" : "?");
  });
  TESSEL_NETNS_CHECK(run);
  EXPECT_EQ(std::to_string(ERR_PING_FAILED) + " unchanged timed out", run.out);
}

TEST_P(RealProbeTest, NoRouteFailsAtTheSend) {
  auto run = net_test::RunInNetns({GetParam().sysctl}, [] {
    std::string local = "unchanged";
    return std::to_string(DoPing2("10.99.0.1", local, 0)) + " " + local;
  });
  TESSEL_NETNS_CHECK(run);
  EXPECT_EQ(std::to_string(ERR_PING_FAILED) + " unchanged", run.out);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RealProbeTest,
                         ::testing::Values(RealKind{"raw", net_test::kPingDenied},
                                           RealKind{"datagram", net_test::kPingAllowed}),
                         [](const ::testing::TestParamInfo<RealKind>& i) {
                           // The case name becomes the test name suffix: raw or datagram.
                           return std::string(i.param.name);
                         });

// The system's probe, with another program's echo exchange queued on our raw
// socket before our own reply arrives.
class BusyNet : public QuorvNet {
 public:
  // Opens our own probe socket first. Then it uses a second socket to send an echo request with
  // identifier 0x7777 to kOtherOnLo. Waiting for that socket to become readable means the other
  // reply is already queued on our socket before the probe sends anything. The second socket is
  // closed when this function returns.
  std::unique_ptr<QuorvProbeSocket> OpenProbe(int& err) override {
    std::unique_ptr<QuorvProbeSocket> ours = QuorvNet::OpenProbe(err);
    int e = 0;
    std::unique_ptr<QuorvProbeSocket> other = QuorvNet::OpenProbe(e);
    if (ours && other) {
      // Type 8, code 0, the checksum bytes zero during summing, identifier 0x7777, sequence 0, and
      // 8 zero bytes of payload.
      unsigned char req[16] = {8, 0, 0, 0, 0x77, 0x77};
      uint32_t sum = 0;
      for (int i = 0; i < 16; i += 2) sum += (req[i] << 8) | req[i + 1];
      while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
      // The complement of the folded sum goes into bytes 2–3, high byte first. This makes the
      // whole message sum to 0xFFFF.
      req[2] = static_cast<unsigned char>(~sum >> 8);
      req[3] = static_cast<unsigned char>(~sum & 0xFF);
      other->SendTo(req, sizeof req, node_test::Addr(kOtherOnLo));
      other->WaitReadable(1000);  // its reply is queued for every raw socket by now
    }
    return ours;
  }
};

TEST(RealProbeBusyTest, AnotherProgramsReplyIsNotTaken) {
  auto run = net_test::RunInNetns(
      {net_test::kPingDenied, std::string("ip addr add ") + kOnLo + "/32 dev lo",
       std::string("ip addr add ") + kOtherOnLo + "/32 dev lo"},
      [] {
        BusyNet busy;
        ScopedNet scoped(&busy);
        LogCapture log;
        std::string local;
        const unsigned long rc = DoPing2(kOnLo, local, 1);
        const bool sawOther = log.contains(
            "[Frame][DoPing2] Message type is:0, Source IP is:10.201.0.2, Dest IP is:10.201.0.2");
        return std::to_string(rc) + " " + local + (sawOther ? " saw the other reply" : "");
      });
  TESSEL_NETNS_CHECK(run);
  EXPECT_EQ(std::string("0 ") + kOnLo + " saw the other reply", run.out);
}

}  // namespace
