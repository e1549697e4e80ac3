// BusConnection: one process's link to the bus server (NATS).
//
// Subjects, all under the installation's scope: one per process identity
// (its requests), one per broadcast channel (taken only by the processes
// that listen to it), and a reply subject per request,
// `<scope>.r.<random per life>.<number>`, so that an answer reaches only the
// request that asked, never a later one and never a later life of the
// process.  Answers on a reply subject go to the task (or exchange) that
// asked until it forgets the subject; then they are dropped.  A request to an
// identity nobody serves, or in flight when the link to the server drops,
// comes back at once as an answer with QUORV_ERR_UNREACHABLE.  The client
// library reconnects and subscribes again by itself.
#ifndef TESSEL_PLATFORM_BUS_NATS_CONNECTION_H_
#define TESSEL_PLATFORM_BUS_NATS_CONNECTION_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include <tessel/platform/bus/cmd_msg.h>
#include <tessel/platform/bus/nats/identity_claim.h>

class QuorvCmdMSG;
struct __natsConnection;
struct __natsSubscription;
struct __natsMsg;

namespace quorvbus {

class BusConnection {
 public:
  // Called on a thread of the client library with each message received;
  // the function owns it.
  using Deliver = std::function<void(QuorvCmdMSG*)>;

  explicit BusConnection(Deliver deliver);
  ~BusConnection();  // closes
  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;

  // Connects to the server at `endpoint` (nats://host:port) as process
  // (type, handle) of installation `scope`, trying for up to `waitMs`, and
  // takes answers.  False when it cannot.
  bool Open(const std::string& endpoint, const std::string& scope, unsigned short procType,
            unsigned short handle, int waitMs);
  // Claims the process's identity and subscribes it: requests reach it from
  // then on.  False when another live process holds the identity (Error()
  // says so) or the subscription fails.
  bool Serve();
  // Ends the identity's subscription and waits until every request it had
  // taken has been delivered; none comes in afterwards.  The identity stays
  // held until Close.
  void StopServing();
  const std::string& Error() const { return error_; }
  // True when the last Serve failed for a live holder of the identity.
  bool IdentityTaken() const { return taken_; }
  // Takes the broadcasts of `channel` from now on, or no longer.  A
  // broadcast that asks for it (it has a serial number) is acknowledged on
  // receipt with an empty answer.
  void Listen(unsigned char channel, bool on);
  // Sends and deletes `msg`; stamps the process's token and address when the
  // message has none.  A request or broadcast with a serial number gets a
  // reply subject of its own, named by `*ticket` (0 otherwise) until Forget;
  // one that nobody takes is answered at once with QUORV_ERR_UNREACHABLE.
  // False when the bus did not take it (not connected, over the server's
  // limit, an answer without a reply subject).
  bool Send(QuorvCmdMSG* msg, uint64_t* ticket = nullptr);
  // Drops the reply subject of `ticket`: a later answer is discarded.
  void Forget(uint64_t ticket);
  // A request with a serial number sent without a ticket has nobody to
  // forget its reply subject: it is dropped after its first answer, after
  // the lifetime below, or when more than kMaxUnownedReplies are kept (the
  // oldest first).
  static constexpr std::size_t kMaxUnownedReplies = 4096;
  static constexpr int kUnownedReplyMs = 60000;  // the library's time-out
  // Dropped oldest first: a shorter lifetime set later takes effect behind
  // the unanswered ones kept under the longer one.
  void SetUnownedReplyLifetime(int ms) { unownedMs_ = ms; }
  // Reply subjects kept now.
  std::size_t PendingReplies();
  // True while the link to the server is up.
  bool Connected() const;
  // Ends the subscriptions and the link.  Deliver is not called afterwards.
  void Close();

 private:
  enum Channel { kRequests, kBroadcasts, kAnswers, kChannels };
  struct Pending {
    unsigned char header[kHeaderSize];
    bool owned;      // sent with a ticket
    bool published;  // left on the link; until then a failed send answers it
    bool answered;   // an answer came: no longer in flight
  };
  struct Unowned {
    uint64_t ticket;
    std::chrono::steady_clock::time_point deadline;
  };
  struct Subscriber {
    BusConnection* conn;
    Channel channel;
  };

  static void OnMessage(__natsConnection*, __natsSubscription*, __natsMsg* msg, void* closure);
  static void OnSubscriptionDone(void* closure);
  static void OnDisconnected(__natsConnection*, void* closure);
  static void OnClosed(__natsConnection*, void* closure);
  bool Subscribe(Channel channel, const std::string& subject);
  // A subscription of `subject` delivering to `channel`, or null.
  __natsSubscription* Subscription(Channel channel, const std::string& subject);
  void Receive(Channel channel, __natsMsg* msg);
  void ReceiveAnswer(__natsMsg* msg);
  void FailPending();
  QuorvCmdMSG* Unreachable(const Pending& pending) const;

  Deliver deliver_;
  __natsConnection* conn_ = nullptr;
  __natsSubscription* subs_[kChannels] = {};
  Subscriber subscribers_[kChannels];
  std::map<unsigned char, __natsSubscription*> listening_;  // broadcast channels
  std::string scope_;
  std::string identity_;
  std::string replyPrefix_;  // "<scope>.r.<random>."
  std::string name_;         // "<type>/<handle>"
  std::string error_;
  bool taken_ = false;
  bool stopped_ = false;  // StopServing was called
  IdentityClaim claim_;

  std::mutex pendingMutex_;
  std::unordered_map<uint64_t, Pending> pending_;
  std::deque<Unowned> unowned_;  // oldest first
  std::atomic<int> unownedMs_{kUnownedReplyMs};
  std::atomic<uint64_t> nextTicket_{0};

  std::mutex stateMutex_;
  std::condition_variable stateChanged_;
  int subsRunning_ = 0;
  bool closed_ = false;
};

}  // namespace quorvbus

#endif  // TESSEL_PLATFORM_BUS_NATS_CONNECTION_H_
