// QuorvBusBroker: the bus.  One ROUTER socket to which every process
// connects; a message goes to the process named by the target type and
// handle in its header.  A request for a process that is not connected comes
// straight back to its sender as an answer with QUORV_ERR_UNREACHABLE and no
// payload; an answer that cannot be delivered is dropped and logged (its
// requester has gone).  Queues have no high-water mark, so the broker never
// drops a message for want of room.  A broadcast goes to every process that
// has said HELLO and is still connected, its sender included.
#ifndef TESSEL_PLATFORM_BUS_ZMQ_BROKER_H_
#define TESSEL_PLATFORM_BUS_ZMQ_BROKER_H_

#include <atomic>
#include <set>
#include <string>
#include <thread>

class QuorvBusBroker {
 public:
  QuorvBusBroker();
  ~QuorvBusBroker();  // stops
  QuorvBusBroker(const QuorvBusBroker&) = delete;
  QuorvBusBroker& operator=(const QuorvBusBroker&) = delete;

  // Binds `endpoint` ("ipc://path", "tcp://127.0.0.1:port") and routes on a
  // thread of its own.  False when it cannot bind; Error() says why.
  bool Start(const std::string& endpoint);
  // Stops routing and unbinds.  Nothing happens when not started.
  void Stop();
  const std::string& Error() const { return error_; }

  // Messages routed to their target, requests bounced, messages dropped.
  unsigned long Routed() const { return routed_.load(); }
  unsigned long Bounced() const { return bounced_.load(); }
  unsigned long Dropped() const { return dropped_.load(); }

 private:
  void Run();
  void Route(std::string& body);
  void Broadcast(const std::string& body);
  bool SendTo(const std::string& identity, const std::string& body);

  void* context_ = nullptr;
  void* socket_ = nullptr;
  std::thread thread_;
  std::string error_;
  std::set<std::string> members_;  // receiving identities; the broker's thread only
  std::atomic<unsigned long> routed_{0};
  std::atomic<unsigned long> bounced_{0};
  std::atomic<unsigned long> dropped_{0};
};

#endif  // TESSEL_PLATFORM_BUS_ZMQ_BROKER_H_
