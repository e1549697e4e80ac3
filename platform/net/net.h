// Network facilities of the node: its name, its host and interface
// addresses (IPv4), a monotonic clock and the socket of an ICMP echo probe.
//
// Everything goes through one process-wide QuorvNet object, so that callers
// can be run against a stand-in in tests (QuorvNet::Swap).  The default
// object uses the system.
#ifndef TESSEL_PLATFORM_NET_NET_H_
#define TESSEL_PLATFORM_NET_NET_H_

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// One socket that sends ICMP echo requests and receives replies.
class QuorvProbeSocket {
 public:
  virtual ~QuorvProbeSocket() = default;

  // True for an unprivileged datagram socket: the system sets the echo
  // identifier (EchoId) and hands over ICMP messages without the IP header,
  // with the addresses in `from` and `to` of Recv.  False for a raw socket:
  // Recv hands over whole IP packets.
  virtual bool IsDatagram() const = 0;
  // The descriptor, for log lines.
  virtual int Handle() const = 0;
  // The identifier replies to our requests carry, given the one we wrote.
  virtual unsigned short EchoId(unsigned short written) const = 0;

  // The calls below return what the system call returns (-1 with errno set
  // on failure).
  virtual int GetRecvBufSize(int& size) = 0;
  virtual int SetRecvBufSize(int size) = 0;
  virtual ssize_t SendTo(const void* data, std::size_t len, const in_addr& to) = 0;
  // > 0 readable, 0 time-out, -1 error.
  virtual int WaitReadable(int timeoutMs) = 0;
  // `from` and `to` get the packet's source and destination when known
  // (datagram sockets; zero otherwise).
  virtual ssize_t Recv(void* buf, std::size_t len, in_addr& from, in_addr& to) = 0;
  // Closes the descriptor; 0 or -1.  Later calls do nothing and return 0.
  virtual int Close() = 0;
};

class QuorvNet {
 public:
  virtual ~QuorvNet() = default;

  // The object in use (the system's unless swapped).
  static QuorvNet* Instance();
  // Puts `net` in use (null: the system's again) and returns the one it
  // replaces.  REQUIRES: no other thread is using the object (tests only).
  static QuorvNet* Swap(QuorvNet* net);

  // This node's name (uname); 0 or an errno value.
  virtual int NodeName(std::string& name);
  // The IPv4 addresses `name` resolves to, in the order the resolver gives;
  // 0 or a resolver error (h_errno).
  virtual int HostAddresses(const std::string& name, std::vector<in_addr>& out);
  // The IPv4 addresses of the node's interfaces; 0 or an errno value.
  virtual int InterfaceAddresses(std::vector<std::string>& out);
  // Seconds on a clock that never goes back; 0 or an errno value.
  virtual int MonotonicSeconds(double& seconds);
  // An ICMP echo socket: a datagram one when the system allows this
  // process's group (net.ipv4.ping_group_range), a raw one otherwise (root
  // or CAP_NET_RAW).  Null with `err` set when neither can be opened.
  virtual std::unique_ptr<QuorvProbeSocket> OpenProbe(int& err);
};

#endif  // TESSEL_PLATFORM_NET_NET_H_
