// QuorvAppMgr: the process's application manager, its link to the bus.
//
// Incoming answers go to the task named in their header, or, with task id 0,
// to the synchronous exchange waiting for their serial number.  Incoming
// requests run on a thread of the task manager named by their command's
// registration (QuorvTaskCreator): the pre-work check, the request decoded
// with the registered factory, the handler, the response encoded and sent
// back with the exchange's error code.  A request with serial number 0 gets
// no answer: its sender waits for none.
#ifndef TESSEL_PLATFORM_BUS_APP_MGR_H_
#define TESSEL_PLATFORM_BUS_APP_MGR_H_

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QuorvCmdMSG;
class QuorvTaskMgr;
namespace quorvbus {
class BusConnection;
}

class QuorvAppMgr {
 public:
  // The process's application manager, created on first use (not yet
  // connected); null when the static-object lock cannot be taken.
  static QuorvAppMgr* Instance();
  // The application manager if there is one, without creating it (for the
  // bus's own thread, which must not wait for the static-object lock).
  static QuorvAppMgr* Current();
  // Disconnects, stops and deletes the task managers it owns, and ends the
  // singleton.  REQUIRES: no exchange is waiting.
  static void Destroy();

  // How long Init waits for the bus server unless told otherwise.
  static constexpr int kDefaultWaitMs = 5000;
  // Connects to the bus server at `endpoint` (empty: QuorvGetBusEndpoint())
  // as this process's (QuorvGetProcId(), QuorvGetProcHandle()), trying for up
  // to `waitMs`.  Non-zero when connected (also when already).  A joined
  // process sends requests and takes answers, broadcasts and events, but
  // serves nothing until StartServing: requests to its identity read as
  // "not connected" until then (Tessel::Init and QuorvJoinBus call it once
  // the process can serve; a process that only asks never does).
  int Init(const std::string& endpoint = std::string(), int waitMs = kDefaultWaitMs);
  // No effect: joining never serves by itself.  Kept for processes written
  // when it did.
  static void ServeAfterStartUp() {}
  // Claims and subscribes the process's identity: requests reach it from now
  // on.  Non-zero when it serves (also when already); 0 when not joined or
  // another live process holds the identity (logged).
  int StartServing();
  // True once the process's bus connection is up.
  bool IsInit() const { return m_init.load(std::memory_order_acquire); }

  // Sends `request` (consumed) and waits up to `seconds` for its answer.
  // Non-zero when an answer with error code 0 came; `answer` is then the
  // caller's.  0 otherwise: `answer` holds an answer that carries a non-zero
  // error code (the caller's too), or is null when none came in time or the
  // request could not be sent.
  int QuorvSendSynMsgToMDP(QuorvCmdMSG* request, QuorvCmdMSG*& answer, int seconds);
  // Sends `msg` (consumed).  Non-zero when the bus took it.
  int SendMSG(QuorvCmdMSG* msg);
  // As SendMSG; for a request with a serial number `*ticket` names its
  // reply subject (0 otherwise), until ForgetReply drops it.
  int SendRequest(QuorvCmdMSG* msg, uint64_t* ticket);
  void ForgetReply(uint64_t ticket);
  // What became of a broadcast.
  enum BroadcastResult {
    kBroadcastRefused = 0,  // the bus did not take it (not joined, server away)
    kBroadcastReached = 1,  // at least one process takes its channel
    kBroadcastUnheard = 2,  // no process takes its channel
  };
  // How long a broadcast that this process does not take itself waits for
  // another process to acknowledge it.
  static constexpr int kBroadcastAckMs = 2000;
  // Sends `msg` (consumed) as a broadcast on its channel (the attribute
  // octet): its command code and payload reach the broadcast listener of
  // every process that takes the channel (TakeBroadcasts), this one
  // included.  Reached is known at once when this process takes the
  // channel, otherwise from the first acknowledgement of another.
  BroadcastResult Broadcast(QuorvCmdMSG* msg);
  // Whether this process takes the broadcasts of `channel`, from now on and
  // whenever it is joined.  Process-wide.
  static void TakeBroadcasts(unsigned char channel, bool take);
  // Called on the bus's reading thread with every broadcast received; the
  // listener owns the message.  An empty listener drops them.  Once this
  // returns, the previous listener is not running and is not called again.
  // Process-wide: it outlives the application manager.
  using BroadcastListener = std::function<void(QuorvCmdMSG*)>;
  static void SetBroadcastListener(BroadcastListener listener);
  // Messages the bus has taken from this process so far.
  unsigned long SentCount() const { return m_sent.load(); }

  // Adds a task manager; with `owned` the application manager deletes it at
  // Destroy.  Non-zero on success (0 when its number is taken).
  int TMInsertTaskMgr(QuorvTaskMgr* mgr, bool owned);
  // The task manager of that number, or null.
  QuorvTaskMgr* GetTaskMgr(unsigned char number) const;

 private:
  QuorvAppMgr();
  ~QuorvAppMgr();
  void Deliver(QuorvCmdMSG* msg);
  void DispatchRequest(QuorvCmdMSG* request);
  void AnswerError(const QuorvCmdMSG* request, unsigned long code);
  void DeliverSyncAnswer(QuorvCmdMSG* answer);
  // Sends `request` (consumed) with a fresh serial number and waits up to
  // `ms` for its answer (the caller's), null when none came.  `*sent` says
  // whether the bus took it.
  QuorvCmdMSG* Exchange(QuorvCmdMSG* request, int ms, bool* sent);

  std::atomic<bool> m_init{false};
  std::atomic<unsigned long> m_sent{0};
  std::mutex m_initMutex;
  std::unique_ptr<quorvbus::BusConnection> m_conn;

  mutable std::mutex m_mgrMutex;
  std::map<unsigned char, QuorvTaskMgr*> m_mgrs;
  std::vector<std::unique_ptr<QuorvTaskMgr>> m_owned;

  // Synchronous exchanges in flight, by serial number, each with its answer
  // once it came (null before).
  std::mutex m_syncMutex;
  std::condition_variable m_syncArrived;
  std::map<unsigned short, QuorvCmdMSG*> m_waiting;
  unsigned short m_nextSn = 1;
};

#endif  // TESSEL_PLATFORM_BUS_APP_MGR_H_
