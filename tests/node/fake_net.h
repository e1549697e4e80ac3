// A stand-in for the node's network facilities: addresses, clock and an ICMP
// probe socket that plays a script of events, or answers each request it is
// sent as if from the address it went to.
#ifndef TESSEL_TESTS_NODE_FAKE_NET_H_
#define TESSEL_TESTS_NODE_FAKE_NET_H_

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <tessel/platform/net/net.h>

namespace node_test {

inline in_addr Addr(const std::string& dotted) {
  in_addr a{};
  inet_pton(AF_INET, dotted.c_str(), &a);
  return a;
}

// An IPv4 packet holding an ICMP message: `ihl` words of IP header (at least
// the 20 octets that hold the addresses, whatever `ihl` says), then type,
// code, checksum, identifier, sequence and 8 zero octets.
inline std::string RawPacket(int type, unsigned short id, unsigned short seq,
                             const std::string& src, const std::string& dst, int ihl = 5) {
  std::string p(static_cast<std::size_t>(std::max(ihl, 5)) * 4, '\0');
  p[0] = static_cast<char>(0x40 | ihl);
  p[9] = 1;
  const in_addr s = Addr(src), d = Addr(dst);
  p.replace(12, 4, reinterpret_cast<const char*>(&s), 4);
  p.replace(16, 4, reinterpret_cast<const char*>(&d), 4);
  const char icmp[8] = {static_cast<char>(type), 0, 0, 0, static_cast<char>(id >> 8),
                        static_cast<char>(id & 0xFF), static_cast<char>(seq >> 8),
                        static_cast<char>(seq & 0xFF)};
  p.append(icmp, 8);
  p.append(8, '\0');
  return p;
}

// One thing the socket does when waited on.
struct ProbeEvent {
  enum Kind { kPacket, kTimeout, kWaitError, kRecvError } kind = kPacket;
  std::string bytes;  // kPacket: what Recv hands over
  std::string from, to;  // kPacket on a datagram socket
};

class FakeNet : public QuorvNet {
 public:
  // Node name and host addresses.
  int nodeErr = 0;
  std::string nodeName = "node1";
  int hostErr = 0;
  std::vector<std::string> hostAddrs;
  // Interface addresses.
  int ifErr = 0;
  std::vector<std::string> ifAddrs;
  // Clock: successive readings (the last repeats); a reading whose index is
  // in clockFails fails.
  std::vector<double> clock = {100.0};
  std::vector<int> clockFails;
  // Probe socket.
  int openErr = 0;  // non-zero: OpenProbe fails with it
  bool datagram = false;
  unsigned short datagramId = 0x4242;
  int sendErr = 0;
  int closeErr = 0;
  std::deque<ProbeEvent> script;
  // Non-empty: every request is answered by an echo reply from the address
  // it went to, delivered to this address (the script is not used).
  std::string echoLocal;

  // What the probe did.
  std::string sent;
  std::string sentTo;
  int opened = 0;
  int closed = 0;
  int recvBufSet = 0;

  int NodeName(std::string& name) override {
    if (nodeErr != 0) return nodeErr;
    name = nodeName;
    return 0;
  }
  int HostAddresses(const std::string&, std::vector<in_addr>& out) override {
    if (hostErr != 0) return hostErr;
    for (const std::string& a : hostAddrs) out.push_back(Addr(a));
    return 0;
  }
  int InterfaceAddresses(std::vector<std::string>& out) override {
    if (ifErr != 0) return ifErr;
    out.insert(out.end(), ifAddrs.begin(), ifAddrs.end());
    return 0;
  }
  int MonotonicSeconds(double& seconds) override {
    const int i = clockReads++;
    for (int f : clockFails) {
      if (f == i) return EINVAL;
    }
    seconds = clock[std::min<std::size_t>(static_cast<std::size_t>(i), clock.size() - 1)];
    return 0;
  }
  std::unique_ptr<QuorvProbeSocket> OpenProbe(int& err) override;

  int clockReads = 0;
};

class FakeProbeSocket : public QuorvProbeSocket {
 public:
  explicit FakeProbeSocket(FakeNet* net) : net_(net) {}
  bool IsDatagram() const override { return net_->datagram; }
  int Handle() const override { return 7; }
  unsigned short EchoId(unsigned short written) const override {
    return net_->datagram ? net_->datagramId : written;
  }
  int GetRecvBufSize(int& size) override {
    size = 1000;
    return 0;
  }
  int SetRecvBufSize(int size) override {
    net_->recvBufSet = size;
    return 0;
  }
  ssize_t SendTo(const void* data, std::size_t len, const in_addr& to) override {
    if (net_->sendErr != 0) {
      errno = net_->sendErr;
      return -1;
    }
    net_->sent.assign(static_cast<const char*>(data), len);
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &to, text, sizeof text);
    net_->sentTo = text;
    if (!net_->echoLocal.empty()) {
      const unsigned short id = static_cast<unsigned short>(
          (static_cast<unsigned char>(net_->sent[4]) << 8) | static_cast<unsigned char>(net_->sent[5]));
      ProbeEvent reply;
      reply.bytes = RawPacket(0, id, 0, net_->sentTo, net_->echoLocal);
      net_->script.assign(1, reply);
    }
    return static_cast<ssize_t>(len);
  }
  int WaitReadable(int) override {
    if (net_->script.empty()) return 0;
    switch (net_->script.front().kind) {
      case ProbeEvent::kTimeout:
        net_->script.pop_front();
        return 0;
      case ProbeEvent::kWaitError:
        net_->script.pop_front();
        errno = EBADF;
        return -1;
      default:
        return 1;
    }
  }
  ssize_t Recv(void* buf, std::size_t len, in_addr& from, in_addr& to) override {
    ProbeEvent e = net_->script.front();
    net_->script.pop_front();
    if (e.kind == ProbeEvent::kRecvError) {
      errno = ECONNREFUSED;
      return -1;
    }
    from = Addr(e.from);
    to = Addr(e.to);
    const std::size_t n = std::min(len, e.bytes.size());
    e.bytes.copy(static_cast<char*>(buf), n);
    return static_cast<ssize_t>(n);
  }
  int Close() override {
    if (closed_) return 0;
    closed_ = true;
    ++net_->closed;
    if (net_->closeErr != 0) {
      errno = net_->closeErr;
      return -1;
    }
    return 0;
  }

 private:
  FakeNet* net_;
  bool closed_ = false;
};

inline std::unique_ptr<QuorvProbeSocket> FakeNet::OpenProbe(int& err) {
  if (openErr != 0) {
    err = openErr;
    return nullptr;
  }
  ++opened;
  return std::make_unique<FakeProbeSocket>(this);
}

// Puts a FakeNet in use for the life of the object.
class ScopedNet {
 public:
  explicit ScopedNet(QuorvNet* net) : previous_(QuorvNet::Swap(net)) {}
  ~ScopedNet() { QuorvNet::Swap(previous_); }
  ScopedNet(const ScopedNet&) = delete;
  ScopedNet& operator=(const ScopedNet&) = delete;

 private:
  QuorvNet* previous_;
};

}  // namespace node_test

#endif  // TESSEL_TESTS_NODE_FAKE_NET_H_
