// The system's addresses, clock and ICMP probe sockets, for real, inside
// network namespaces the tests make (loopback and its own addresses only).
#include <tessel/platform/net/net.h>

#include <arpa/inet.h>
#include <sys/utsname.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "tests/platform/net/netns.h"

namespace {

using net_test::kPingAllowed;
using net_test::kPingDenied;
using net_test::RunInNetns;

// kAddLocal adds this address to lo in the namespace, so echoes sent to it stay on the node.
const char kLocal[] = "10.201.0.1";
const std::string kAddLocal = std::string("ip addr add ") + kLocal + "/32 dev lo";

// Renders an IPv4 address as dotted text; if inet_ntop fails, the result stays empty.
std::string Dotted(const in_addr& a) {
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

// An echo request with a valid checksum (the receiving side drops others).
std::string EchoRequest(unsigned short id) {
  // ICMP type 8, code 0, the id big-endian in bytes 4 and 5, and zero checksum, sequence and
  // payload, 16 bytes in all.
  unsigned char p[16] = {8, 0, 0, 0, static_cast<unsigned char>(id >> 8),
                         static_cast<unsigned char>(id & 0xFF)};
  uint32_t sum = 0;
  // Ones'-complement checksum: sum the big-endian 16-bit words, fold carries into the low 16 bits,
  // then store the complement in bytes 2 and 3. For id 0x1234: 0x0800 + 0x1234 = 0x1A34, which is
  // stored as 0xE5CB.
  for (int i = 0; i < 16; i += 2) sum += (p[i] << 8) | p[i + 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  p[2] = static_cast<unsigned char>(~sum >> 8);
  p[3] = static_cast<unsigned char>(~sum & 0xFF);
  return std::string(reinterpret_cast<char*>(p), sizeof p);
}

// name is the expected kind text, sysctl the ping_group_range command run in the namespace, and
// datagram whether OpenProbe should yield a datagram socket.
struct ProbeKind {
  const char* name;
  const char* sysctl;
  bool datagram;
};

class NetProbeTest : public ::testing::TestWithParam<ProbeKind> {};

// With datagram echo sockets denied the probe must be raw; with them allowed, datagram.
TEST_P(NetProbeTest, OpensTheKindTheSystemAllows) {
  auto run = RunInNetns({GetParam().sysctl}, [] {
    int err = 0;
    std::unique_ptr<QuorvProbeSocket> s = QuorvNet::Instance()->OpenProbe(err);
    if (!s) return "open failed " + std::to_string(err);
    return std::string(s->IsDatagram() ? "datagram" : "raw");
  });
  TESSEL_NETNS_CHECK(run);
  EXPECT_EQ(GetParam().datagram ? "datagram" : "raw", run.out);
}

// The reply to our request as each kind hands it over: a whole IP packet
// from a raw socket, the ICMP message with the addresses beside it from a
// datagram socket, whose identifier the system chose.
TEST_P(NetProbeTest, EchoToAnAddressOfTheNodeComesBack) {
  auto run = RunInNetns({GetParam().sysctl, kAddLocal}, [] {
    int err = 0;
    std::unique_ptr<QuorvProbeSocket> s = QuorvNet::Instance()->OpenProbe(err);
    if (!s) return "open failed " + std::to_string(err);
    const std::string req = EchoRequest(0x1234);
    in_addr to{};
    inet_pton(AF_INET, kLocal, &to);
    if (s->SendTo(req.data(), req.size(), to) != 16) return "send " + std::to_string(errno);
    // The reply is matched against EchoId(0x1234), not against 0x1234 itself.
    const unsigned short id = s->EchoId(0x1234);
    // At most four reads, each waiting up to 1000 for data, so a raw socket can skip its own
    // request and still see the reply.
    for (int i = 0; i < 4 && s->WaitReadable(1000) > 0; ++i) {
      unsigned char buf[2048];
      in_addr from, dest;
      const ssize_t n = s->Recv(buf, sizeof buf, from, dest);
      if (n < 0) return "recv " + std::to_string(errno);
      std::ostringstream o;
      std::size_t icmp = 0;
      if (!s->IsDatagram()) {
        // From a raw socket the IP header comes first: its length is the low nibble of byte 0
        // times 4 (5 gives 20), and the source and destination addresses sit at bytes 12 and 16.
        icmp = static_cast<std::size_t>(buf[0] & 0x0F) * 4;
        std::memcpy(&from, buf + 12, 4);
        std::memcpy(&dest, buf + 16, 4);
      }
      if (buf[icmp] != 0) continue;  // our own request, seen by a raw socket
      const unsigned short got = static_cast<unsigned short>((buf[icmp + 4] << 8) | buf[icmp + 5]);
      // The length is counted from the ICMP header, so both kinds report 16.
      o << (s->IsDatagram() ? "datagram" : "raw") << " len=" << n - static_cast<ssize_t>(icmp) << " from=" << Dotted(from)
        << " to=" << Dotted(dest) << " id=" << (got == id ? "ours" : "other");
      return o.str();
    }
    return std::string("no reply");
  });
  TESSEL_NETNS_CHECK(run);
  EXPECT_EQ(std::string(GetParam().name) + " len=16 from=" + kLocal + " to=" + kLocal + " id=ours", run.out);
}

// Sending to an address with no route fails with ENETUNREACH, and Close returns 0 both the first
// time and again.
TEST_P(NetProbeTest, SendWithoutRouteFails) {
  auto run = RunInNetns({GetParam().sysctl}, [] {
    int err = 0;
    std::unique_ptr<QuorvProbeSocket> s = QuorvNet::Instance()->OpenProbe(err);
    if (!s) return "open failed " + std::to_string(err);
    const std::string req = EchoRequest(1);
    in_addr to{};
    inet_pton(AF_INET, "10.99.0.1", &to);
    const ssize_t n = s->SendTo(req.data(), req.size(), to);
    // errno is saved before Close runs, since Close can change it.
    const int e = errno;
    const int closed = s->Close();
    return std::to_string(n) + " " + std::strerror(e) + " close=" + std::to_string(closed) +
           " again=" + std::to_string(s->Close());
  });
  TESSEL_NETNS_CHECK(run);
  EXPECT_EQ(std::string("-1 ") + std::strerror(ENETUNREACH) + " close=0 again=0", run.out);
}

// Names each instance after ProbeKind::name, giving a raw and a datagram variant of every test.
INSTANTIATE_TEST_SUITE_P(Kinds, NetProbeTest,
                         ::testing::Values(ProbeKind{"raw", kPingDenied, false},
                                           ProbeKind{"datagram", kPingAllowed, true}),
                         [](const ::testing::TestParamInfo<ProbeKind>& i) {
                           return std::string(i.param.name);
                         });

// A fresh namespace has only loopback plus the added address, listed in that order with rc 0.
TEST(NetAddressesTest, InterfaceAddressesOfTheNamespace) {
  auto run = RunInNetns({kAddLocal}, [] {
    std::vector<std::string> out;
    const int rc = QuorvNet::Instance()->InterfaceAddresses(out);
    std::string text = std::to_string(rc);
    for (const std::string& a : out) text += " " + a;
    return text;
  });
  TESSEL_NETNS_CHECK(run);
  EXPECT_EQ(std::string("0 127.0.0.1 ") + kLocal, run.out);
}

// NodeName must match uname; HostAddresses resolves a literal to itself, and for an .invalid name
// it returns nonzero and adds nothing.
TEST(NetAddressesTest, NodeNameAndHostAddresses) {
  std::string name;
  ASSERT_EQ(0, QuorvNet::Instance()->NodeName(name));
  utsname u;
  ASSERT_EQ(0, uname(&u));
  EXPECT_EQ(u.nodename, name);

  std::vector<in_addr> addrs;
  ASSERT_EQ(0, QuorvNet::Instance()->HostAddresses("127.0.0.1", addrs));
  ASSERT_EQ(1u, addrs.size());
  EXPECT_EQ("127.0.0.1", Dotted(addrs[0]));
  addrs.clear();
  EXPECT_NE(0, QuorvNet::Instance()->HostAddresses("no-such-host.invalid", addrs));
  EXPECT_TRUE(addrs.empty());
}

// Two successive readings must not decrease and must be positive.
TEST(NetClockTest, MonotonicSecondsNeverGoBack) {
  double a = 0, b = 0;
  ASSERT_EQ(0, QuorvNet::Instance()->MonotonicSeconds(a));
  ASSERT_EQ(0, QuorvNet::Instance()->MonotonicSeconds(b));
  EXPECT_LE(a, b);
  EXPECT_GT(a, 0.0);
}

// Swap installs the given object and returns the previous one; Swap(nullptr) brings back the
// system object.
TEST(NetSwapTest, SwapPutsAnObjectInUseAndNullRestoresTheSystem) {
  QuorvNet* system = QuorvNet::Instance();
  QuorvNet other;
  EXPECT_EQ(system, QuorvNet::Swap(&other));
  EXPECT_EQ(&other, QuorvNet::Instance());
  EXPECT_EQ(&other, QuorvNet::Swap(nullptr));
  EXPECT_EQ(system, QuorvNet::Instance());
}

}  // namespace
