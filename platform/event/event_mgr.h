// Event managers of the platform.
//
// An event is a number, a second integer argument and an optional parameter
// (TEAsnEventParam).  Posting an event on a manager delivers it to every
// handler registered with that manager in every process on the bus, the
// posting process included: the event goes out as a broadcast on the
// manager's channel, which every process with a handler of that manager
// takes (this one too, handing it on when it comes back).  While this
// process is not on the bus, or the bus refuses the event, it is delivered
// in this process only.  Event numbers cross the bus as 32-bit signed
// values.
//
// A handler names a task manager; its ReceiveEvent runs on a thread of that
// task manager (QuorvAppMgr::GetTaskMgr), with a parameter of its own that
// lives for the call.  Events for a task manager that does not exist are
// dropped with a warning.  Handlers of one event may run at the same time.
//
// TEEventMgr and TEEventMgrEx are two managers with separate handlers: an
// event posted on one reaches only the handlers of that one.
#ifndef TESSEL_PLATFORM_EVENT_EVENT_MGR_H_
#define TESSEL_PLATFORM_EVENT_EVENT_MGR_H_

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <tessel/platform/event/event_param.h>

class TEEventHandlerEx {
 public:
  // `taskMgrNo`: the task manager whose threads run this handler.
  explicit TEEventHandlerEx(unsigned int taskMgrNo) : m_taskMgrNo(taskMgrNo) {}
  TEEventHandlerEx(const TEEventHandlerEx&) = delete;
  TEEventHandlerEx& operator=(const TEEventHandlerEx&) = delete;

  // Called for every event of the manager the handler is registered with.
  // `param` may be null and is valid only during the call.
  virtual int ReceiveEvent(long eventId, long arg, TEAsnEventParam* param) = 0;
  virtual ~TEEventHandlerEx() {}

  unsigned int GetTaskMgrNo() const { return m_taskMgrNo; }

 private:
  unsigned int m_taskMgrNo;
};

// Login of the database the extended manager works with.  The manager keeps
// a copy, never logs it and wipes it when it ends.
struct TELoginRecord {
  std::string accessLib;
  std::string serviceName;
  std::string superUser;
  std::string superPassword;
  std::string dbName;
};

class TEEventMgr {
 public:
  // The manager, created on first use; null when the static-object lock
  // cannot be taken.
  static TEEventMgr* Instance();
  // Ends the manager and its handlers (after the calls running now).
  static void Destroy();

  // 1. Keeps a copy of `record` (the extended manager's database login),
  // wiping the copy it held before.  Returns 0.
  virtual int SetLoginRecord(const TELoginRecord& record);
  // 2. Number of deliveries of this manager queued or running in this
  // process.  Never waits, so a handler may call it (the notification
  // fan-out does after every round).
  virtual int PendingCount();
  // 3. Registers `handler`; the manager owns it from then on (also when the
  // result is not 0).  Returns 0, or -1 for a null handler.
  virtual int RegisterHandler(TEEventHandlerEx* handler);
  // 4. Removes and deletes `handler` once no call of it is running.
  // Returns 0, or -1 when it is not registered here.
  virtual int UnregisterHandler(TEEventHandlerEx* handler);
  // 5. Posts event `eventId` with `arg` and `param` (may be null); the
  // manager owns `param` from then on.  Returns 0 when the event reached a
  // process with a handler of this manager (this one included), otherwise
  // QUORV_ERR_UNREACHABLE.  When the bus refused it, it is delivered in
  // this process only (with a warning).
  virtual int PostEvent(long eventId, long arg, TEAsnEventParam* param);
  // 6. Waits up to `ms` until no delivery of this manager is queued or
  // running in this process.  True when it is idle.
  virtual bool WaitIdle(int ms);

  virtual ~TEEventMgr();
  TEEventMgr(const TEEventMgr&) = delete;
  TEEventMgr& operator=(const TEEventMgr&) = delete;

  // Number of handlers registered.
  std::size_t HandlerCount() const;
  // Whether a login record is held (its content is never given out).
  bool HasLoginRecord() const;

  // Hands an event to this process's handlers.  Used for events that came
  // over the bus, and for those that cannot go out.  The number of handlers
  // it was handed to.
  int Dispatch(long eventId, long arg, const TEAsnEventParam* param);

 protected:
  explicit TEEventMgr(unsigned char channel);

 private:
  friend class TEEventMgrEx;
  // Logs that event `eventId` reached no process; QUORV_ERR_UNREACHABLE.
  static int Unheard(long eventId);
  struct Rep;
  std::unique_ptr<Rep> rep_;
};

class TEEventMgrEx : public TEEventMgr {
 public:
  static TEEventMgrEx* Instance();
  static void Destroy();

 private:
  TEEventMgrEx();
  ~TEEventMgrEx() override;
};

#endif  // TESSEL_PLATFORM_EVENT_EVENT_MGR_H_
