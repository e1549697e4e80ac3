// Tasks and task managers of the platform.
//
// A task manager owns a number (one octet, unique in the process) and a set
// of threads that run the work posted to it.  A task is one unit of work on
// such a thread: it has a 16-bit id unique in the process, a queue that the
// bus fills with the answers addressed to it (task id and manager number in
// their header), and its own serial numbers for the requests it sends.
// While a task runs, QuorvGetCurrentTask() on its thread returns it.
#ifndef TESSEL_PLATFORM_BUS_TASK_H_
#define TESSEL_PLATFORM_BUS_TASK_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class ACE_Thread_Manager;
class QuorvAppMgr;
class QuorvCmdMSG;
class QuorvTaskMgr;

class QuorvTask {
 public:
  // Takes a fresh id and becomes reachable by the bus.
  explicit QuorvTask(QuorvTaskMgr* mgr);
  // Stops being reachable; deletes the messages left in its queue.
  virtual ~QuorvTask();
  QuorvTask(const QuorvTask&) = delete;
  QuorvTask& operator=(const QuorvTask&) = delete;

  unsigned short GetTaskID() const { return m_id; }
  QuorvTaskMgr* GetTaskMgr() const { return m_mgr; }

  // A serial number not in use by this task (1..65535), or 0 when all are.
  unsigned short AllocMsgSn();
  // Gives a number back.
  void RevokeMsgSn(unsigned short sn);

  // Sends `msg` (consumed) on the bus; its answer comes to this task's
  // queue, until the task ends or sends another request with the same serial
  // number.  Non-zero when the bus took it; otherwise a request with a serial
  // number is answered at once with QUORV_ERR_SEND_FAILED.
  int QuorvCmdSendAnsFrameCB(QuorvCmdMSG* msg);
  // Takes the message at the head of the queue, waiting up to `seconds`
  // (0 or less: only looks).  Non-zero when one was taken; `msg` is then the
  // caller's.  Otherwise `msg` is null.
  int QuorvSynRecvEx(QuorvCmdMSG*& msg, int seconds);
  // Puts `msg` at the head / the tail of the queue; the queue owns it.
  int EnqueueHead(QuorvCmdMSG* msg);
  int EnqueueTail(QuorvCmdMSG* msg);
  std::size_t QueuedCount() const;

 private:
  QuorvTaskMgr* m_mgr;
  unsigned short m_id = 0;
  mutable std::mutex m_queueMutex;
  std::condition_variable m_queueReady;
  std::deque<QuorvCmdMSG*> m_queue;
  std::set<unsigned short> m_snInUse;
  std::map<unsigned short, uint64_t> m_replies;  // reply tickets by serial number
  unsigned short m_nextSn = 1;
};

// The general task: the one that serves a command.
class QuorvGnlTask : public QuorvTask {
 public:
  explicit QuorvGnlTask(QuorvTaskMgr* mgr) : QuorvTask(mgr) {}

  // The request being served (null for other work); owned by the bus.
  const QuorvCmdMSG* GetRequestMsg() const { return m_request; }
  void SetRequestMsg(const QuorvCmdMSG* request) { m_request = request; }
  // Error code the answer will carry; a non-zero code sends no payload.
  void SetAnsErrorCode(unsigned long code) { m_ansError = code; }
  unsigned long GetAnsErrorCode() const { return m_ansError; }

 private:
  const QuorvCmdMSG* m_request = nullptr;
  unsigned long m_ansError = 0;
};

// The standard task factory.
QuorvGnlTask* CreateQuorvGnlTask(QuorvTaskMgr* mgr);

// The task running on this thread, or null.
QuorvTask* QuorvGetCurrentTask();

// Hands an answer to task `taskId` of manager `mgrNo`.  False (and the
// message is the caller's still) when there is no such task.
bool QuorvDeliverToTask(unsigned short taskId, unsigned char mgrNo, QuorvCmdMSG* msg);

class QuorvTaskMgr {
 public:
  // Work for a thread: called with true to run it, or with false when the
  // manager stops first (to release what it holds).
  using Job = std::function<void(bool run)>;

  QuorvTaskMgr(QuorvAppMgr* app, unsigned char number) : m_app(app), m_number(number) {}
  virtual ~QuorvTaskMgr() {}
  QuorvTaskMgr(const QuorvTaskMgr&) = delete;
  QuorvTaskMgr& operator=(const QuorvTaskMgr&) = delete;

  unsigned char GetTaskMgrNo() const { return m_number; }
  QuorvAppMgr* GetAppMgr() const { return m_app; }

  // Starts the threads.  Non-zero on success.
  virtual int Start() = 0;
  // Discards the work not started and ends the threads after the running work.
  virtual void Stop() = 0;
  // Queues `job`; false (job not called) when the manager is not running.
  virtual bool Post(Job job) = 0;

 private:
  QuorvAppMgr* m_app;
  unsigned char m_number;
};

// A general task manager starts at most QUORV_TASKMGR_MAX_THREADS threads
// (an environment setting read once; no limit when it is unset or not a
// positive number): Start fails for a larger thread count.
class QuorvGnlTaskMgr : public QuorvTaskMgr {
 public:
  QuorvGnlTaskMgr(QuorvAppMgr* app, ACE_Thread_Manager* threads, unsigned char number,
                  int threadCount);
  ~QuorvGnlTaskMgr() override;  // stops

  int Start() override;
  void Stop() override;
  bool Post(Job job) override;

  int GetThreadCount() const { return m_threadCount; }
  ACE_Thread_Manager* GetThreadManager() const { return m_threadMgr; }

  // Runs `work` in a fresh general task on one of the threads and waits for
  // it.  False when the manager is not running.
  bool Execute(const std::function<void(QuorvGnlTask*)>& work);

 private:
  void Work();

  ACE_Thread_Manager* m_threadMgr;
  int m_threadCount;
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<Job> m_jobs;
  bool m_running = false;
  std::vector<std::thread> m_threads;
};

// Makes `task` the current task of this thread while it lives.
class QuorvCurrentTaskScope {
 public:
  explicit QuorvCurrentTaskScope(QuorvTask* task);
  ~QuorvCurrentTaskScope();
  QuorvCurrentTaskScope(const QuorvCurrentTaskScope&) = delete;
  QuorvCurrentTaskScope& operator=(const QuorvCurrentTaskScope&) = delete;

 private:
  QuorvTask* m_previous;
};

#endif  // TESSEL_PLATFORM_BUS_TASK_H_
