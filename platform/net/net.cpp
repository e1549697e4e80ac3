/*
 * Implements QuorvNet on the system: uname for the node name, gethostbyname_r for host lookup, ACE
 * for interface addresses, CLOCK_MONOTONIC for time, and ICMP sockets for probes. Instance reads
 * an atomic pointer that starts at the file-static system object; Swap replaces it, and null
 * restores that object. OpenProbe returns a SystemProbeSocket, which owns one descriptor and
 * closes it on destruction. For datagram sockets it takes reply destinations from IP_PKTINFO
 * control messages.
 */
#include <tessel/platform/net/net.h>

#include <ace/INET_Addr.h>
#include <ace/OS_NS_sys_utsname.h>
#include <ace/Sock_Connect.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

class SystemProbeSocket : public QuorvProbeSocket {
 public:
  SystemProbeSocket(int fd, bool datagram) : fd_(fd), datagram_(datagram) {}
  ~SystemProbeSocket() override { Close(); }

  bool IsDatagram() const override { return datagram_; }
  int Handle() const override { return fd_; }

  unsigned short EchoId(unsigned short written) const override {
    // On a raw socket the identifier written is the one that goes out.
    if (!datagram_) return written;
    // The system binds a datagram echo socket to an identifier of its own
    // on the first send and rewrites requests with it.
    sockaddr_in self{};
    socklen_t len = sizeof self;
    // The bound local port is the datagram echo identifier; if getsockname fails, the written one
    // is assumed.
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&self), &len) != 0) return written;
    return ntohs(self.sin_port);
  }

  int GetRecvBufSize(int& size) override {
    socklen_t len = sizeof size;
    return getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, &len);
  }
  int SetRecvBufSize(int size) override {
    return setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }

  ssize_t SendTo(const void* data, std::size_t len, const in_addr& to) override {
    sockaddr_in dest{};
    dest.sin_family = AF_INET;
    dest.sin_addr = to;
    return sendto(fd_, data, len, 0, reinterpret_cast<const sockaddr*>(&dest), sizeof dest);
  }

  int WaitReadable(int timeoutMs) override {
    pollfd p{fd_, POLLIN, 0};
    int rc;
    do {
      // Retries after signals, and each retry waits the full timeoutMs again.
      rc = poll(&p, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    return rc;
  }

  ssize_t Recv(void* buf, std::size_t len, in_addr& from, in_addr& to) override {
    // Zeroed first, so failures and raw sockets leave both addresses at 0.
    from.s_addr = 0;
    to.s_addr = 0;
    sockaddr_in src{};
    iovec iov{buf, len};
    // Room for one in_pktinfo control message, aligned as cmsghdr requires.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr msg{};
    msg.msg_name = &src;
    msg.msg_namelen = sizeof src;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do {
      n = recvmsg(fd_, &msg, 0);
    } while (n < 0 && errno == EINTR);
    // Raw sockets stop here; their addresses are in the IP header inside buf.
    if (n < 0 || !datagram_) return n;
    from = src.sin_addr;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        in_pktinfo info;
        // Copied out because CMSG_DATA need not be aligned for in_pktinfo.
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        to = info.ipi_addr;
      }
    }
    return n;
  }

  int Close() override {
    if (fd_ < 0) return 0;
    const int rc = close(fd_);
    // Marking the descriptor -1 lets later calls, including the destructor's, return 0 without
    // closing again.
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
  bool datagram_;
};

QuorvNet g_system;
std::atomic<QuorvNet*> g_current{&g_system};

}  // namespace

QuorvNet* QuorvNet::Instance() { return g_current.load(); }

QuorvNet* QuorvNet::Swap(QuorvNet* net) { return g_current.exchange(net ? net : &g_system); }

int QuorvNet::NodeName(std::string& name) {
  ACE_utsname info;
  if (ACE_OS::uname(&info) < 0) return errno;
  name = info.nodename;
  return 0;
}

int QuorvNet::HostAddresses(const std::string& name, std::vector<in_addr>& out) {
  hostent entry;
  hostent* found = nullptr;
  // Starts at 8 KiB and doubles on ERANGE. Sizes 8K, 16K, up to 512K are tried, then 1 MiB, after
  // which an ERANGE is returned as the error.
  std::vector<char> scratch(8192);
  int herr = 0;
  int rc;
  while ((rc = gethostbyname_r(name.c_str(), &entry, scratch.data(), scratch.size(), &found,
                               &herr)) == ERANGE &&
         scratch.size() < (1u << 20)) {
    scratch.resize(scratch.size() * 2);
  }
  // Prefers the resolver's h_errno, then rc; a success without an entry reports HOST_NOT_FOUND.
  if (rc != 0 || found == nullptr) return herr != 0 ? herr : (rc != 0 ? rc : HOST_NOT_FOUND);
  // A non-IPv4 entry adds nothing to out.
  if (found->h_addrtype != AF_INET) return NO_DATA;
  // Appends; earlier contents of out are kept.
  for (char** a = found->h_addr_list; *a != nullptr; ++a) {
    in_addr addr;
    std::memcpy(&addr, *a, sizeof addr);
    out.push_back(addr);
  }
  return 0;
}

int QuorvNet::InterfaceAddresses(std::vector<std::string>& out) {
  size_t count = 0;
  ACE_INET_Addr* addrs = nullptr;
  // An errno of 0 becomes EIO, so a failure never reads as success.
  if (ACE::get_ip_interfaces(count, addrs) != 0) return errno != 0 ? errno : EIO;
  // Frees the array the ACE call allocated, on every return below.
  std::unique_ptr<ACE_INET_Addr[]> owned(addrs);
  for (size_t i = 0; i < count; ++i) {
    if (addrs[i].get_type() != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    if (addrs[i].get_host_addr(text, sizeof text) != nullptr) out.push_back(text);
  }
  return 0;
}

int QuorvNet::MonotonicSeconds(double& seconds) {
  timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return errno;
  // tv_sec 12 with tv_nsec 500000000 gives 12.5.
  seconds = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  return 0;
}

std::unique_ptr<QuorvProbeSocket> QuorvNet::OpenProbe(int& err) {
  // Tries an unprivileged datagram socket first, with IP_PKTINFO so Recv can report destinations.
  // If that option fails, the socket is closed and a raw one is tried; err is set only when the
  // raw one also fails.
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd >= 0) {
    const int on = 1;
    if (setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) == 0) {
      return std::make_unique<SystemProbeSocket>(fd, true);
    }
    close(fd);
  }
  fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) {
    err = errno;
    return nullptr;
  }
  return std::make_unique<SystemProbeSocket>(fd, false);
}
