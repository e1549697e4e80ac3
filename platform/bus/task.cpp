/*
 * Keeps each live task in a process-wide table keyed by its 16-bit id, so that QuorvDeliverToTask
 * can put bus answers on that task's queue. A thread-local pointer, set by QuorvCurrentTaskScope,
 * names the task running on each thread. Each task guards its queue, serial numbers and reply
 * tickets with one mutex. QuorvGnlTaskMgr runs posted jobs on its own std::thread pool, and
 * Execute wraps work in a fresh task and blocks on a promise until a thread runs the job or Stop
 * discards it.
 */
#include <tessel/platform/bus/task.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <map>

#include <tessel/platform/bus/app_mgr.h>
#include <tessel/platform/bus/cmd_msg.h>

namespace {

// This is per thread, and null outside any QuorvCurrentTaskScope.
thread_local QuorvTask* t_current = nullptr;

// The tasks of the process by id, so that the bus can reach them.
class TaskTable {
 public:
  static TaskTable& Get() {
    // It is a function-local static, so it is built on first use.
    static TaskTable table;
    return table;
  }

  unsigned short Add(QuorvTask* task) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (;;) {
      // Ids wrap from 65535 back to 1, skipping 0, and an id a live task still holds is passed
      // over. With next_ at 65535, the id is 65535 and next_ becomes 1.
      unsigned short id = next_++;
      if (next_ == 0) next_ = 1;
      if (id != 0 && tasks_.emplace(id, task).second) return id;
    }
  }

  void Remove(unsigned short id) {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.erase(id);
  }

  bool Deliver(unsigned short id, unsigned char mgrNo, QuorvCmdMSG* msg) {
    // Held while enqueueing, so the task cannot end in between.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = tasks_.find(id);
    // The manager number must match too, so an answer addressed to a reused id under another
    // manager is refused. On false, the message stays the caller's.
    if (it == tasks_.end() || it->second->GetTaskMgr() == nullptr ||
        it->second->GetTaskMgr()->GetTaskMgrNo() != mgrNo) {
      return false;
    }
    it->second->EnqueueTail(msg);
    return true;
  }

 private:
  std::mutex mutex_;
  std::map<unsigned short, QuorvTask*> tasks_;
  unsigned short next_ = 1;
};

}  // namespace

// Published last, so that the bus never reaches a half-built task.
QuorvTask::QuorvTask(QuorvTaskMgr* mgr) : m_mgr(mgr) { m_id = TaskTable::Get().Add(this); }

QuorvTask::~QuorvTask() {
  // The task leaves the table first so no new deliveries arrive. Its reply tickets are then
  // forgotten, and only after that are the queued messages deleted.
  TaskTable::Get().Remove(m_id);
  QuorvAppMgr* app = m_mgr != nullptr ? m_mgr->GetAppMgr() : nullptr;
  if (app != nullptr) {
    for (const auto& entry : m_replies) app->ForgetReply(entry.second);
  }
  std::lock_guard<std::mutex> lock(m_queueMutex);
  for (QuorvCmdMSG* msg : m_queue) QuorvDeleteMsg(msg);
  m_queue.clear();
}

unsigned short QuorvTask::AllocMsgSn() {
  std::lock_guard<std::mutex> lock(m_queueMutex);
  // Checking the size first guarantees a free number exists, so the loop ends. With {1,2} in use
  // and m_nextSn at 1, it returns 3.
  if (m_snInUse.size() >= 0xFFFF) return 0;
  for (;;) {
    unsigned short sn = m_nextSn++;
    if (m_nextSn == 0) m_nextSn = 1;
    if (sn != 0 && m_snInUse.insert(sn).second) return sn;
  }
}

void QuorvTask::RevokeMsgSn(unsigned short sn) {
  std::lock_guard<std::mutex> lock(m_queueMutex);
  m_snInUse.erase(sn);
}

int QuorvTask::QuorvCmdSendAnsFrameCB(QuorvCmdMSG* msg) {
  QuorvAppMgr* app = m_mgr != nullptr ? m_mgr->GetAppMgr() : nullptr;
  if (app == nullptr || msg == nullptr) {
    QuorvDeleteMsg(msg);
    return 0;
  }
  // A message that is not a request, or has serial 0, is sent plainly with no reply ticket.
  const unsigned short sn = QuorvMsgGetKind(msg) == quorvbus::kKindRequest ? QuorvMsgGetSn(msg) : 0;
  if (sn == 0) return app->SendMSG(msg);
  // Waiting for an answer that cannot come helps nobody.
  QuorvCmdMSG* failed = QuorvNewAnswer(msg, nullptr, 0, QUORV_ERR_SEND_FAILED);
  uint64_t ticket = 0;
  const int sent = app->SendRequest(msg, &ticket);
  uint64_t previous = 0;
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    auto it = m_replies.find(sn);
    // A ticket under the same serial is replaced; only the new one is kept when sending worked.
    if (it != m_replies.end()) {
      previous = it->second;
      m_replies.erase(it);
    }
    if (sent != 0) m_replies.emplace(sn, ticket);
  }
  app->ForgetReply(previous);  // its answer would now pass for this one's
  // On success the prepared failure answer is discarded. Otherwise it is queued, so a receiver
  // waiting on this serial gets the error.
  if (sent != 0) {
    QuorvDeleteMsg(failed);
  } else if (failed != nullptr) {
    EnqueueTail(failed);
  }
  return sent;
}

int QuorvTask::QuorvSynRecvEx(QuorvCmdMSG*& msg, int seconds) {
  std::unique_lock<std::mutex> lock(m_queueMutex);
  if (seconds > 0) {
    // The predicate covers spurious wakeups. The lock stays held through the pop, so two receivers
    // cannot take the same message.
    m_queueReady.wait_for(lock, std::chrono::seconds(seconds), [this] { return !m_queue.empty(); });
  }
  if (m_queue.empty()) {
    msg = nullptr;
    return 0;
  }
  msg = m_queue.front();
  m_queue.pop_front();
  return 1;
}

int QuorvTask::EnqueueHead(QuorvCmdMSG* msg) {
  std::lock_guard<std::mutex> lock(m_queueMutex);
  m_queue.push_front(msg);
  m_queueReady.notify_all();
  return 1;
}

int QuorvTask::EnqueueTail(QuorvCmdMSG* msg) {
  std::lock_guard<std::mutex> lock(m_queueMutex);
  m_queue.push_back(msg);
  m_queueReady.notify_all();
  return 1;
}

std::size_t QuorvTask::QueuedCount() const {
  std::lock_guard<std::mutex> lock(m_queueMutex);
  return m_queue.size();
}

// The caller owns the returned task.
QuorvGnlTask* CreateQuorvGnlTask(QuorvTaskMgr* mgr) { return new QuorvGnlTask(mgr); }

QuorvTask* QuorvGetCurrentTask() { return t_current; }

bool QuorvDeliverToTask(unsigned short taskId, unsigned char mgrNo, QuorvCmdMSG* msg) {
  return TaskTable::Get().Deliver(taskId, mgrNo, msg);
}

// The outer task is saved so that nested scopes restore it on exit.
QuorvCurrentTaskScope::QuorvCurrentTaskScope(QuorvTask* task) : m_previous(t_current) {
  t_current = task;
}

QuorvCurrentTaskScope::~QuorvCurrentTaskScope() { t_current = m_previous; }

// ---- QuorvGnlTaskMgr ---------------------------------------------------------

QuorvGnlTaskMgr::QuorvGnlTaskMgr(QuorvAppMgr* app, ACE_Thread_Manager* threads,
                                 unsigned char number, int threadCount)
    : QuorvTaskMgr(app, number), m_threadMgr(threads), m_threadCount(threadCount) {}

// Stop joins the threads, so none is still in Work when members are destroyed.
QuorvGnlTaskMgr::~QuorvGnlTaskMgr() { Stop(); }

namespace {

int MaxThreads() {
  // The limit is read once. Unset, non-numeric or out-of-range values give 0, meaning no limit:
  // "8" gives 8, while "-3" or "abc" give 0.
  static const int limit = [] {
    const char* text = std::getenv("QUORV_TASKMGR_MAX_THREADS");
    const long v = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return v > 0 && v < 1000000 ? static_cast<int>(v) : 0;
  }();
  return limit;
}

}  // namespace

int QuorvGnlTaskMgr::Start() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Start returns 0 when already running, for a thread count of zero or less, or over the limit.
  if (m_running || m_threadCount <= 0) return 0;
  if (MaxThreads() != 0 && m_threadCount > MaxThreads()) return 0;
  m_running = true;
  for (int i = 0; i < m_threadCount; ++i) m_threads.emplace_back(&QuorvGnlTaskMgr::Work, this);
  return 1;
}

void QuorvGnlTaskMgr::Stop() {
  std::deque<Job> dropped;
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    // Jobs and threads are taken under the lock. The dropped jobs are called with false after it
    // is released, so they may lock or post again. The threads are joined last.
    dropped.swap(m_jobs);
    threads.swap(m_threads);
    m_ready.notify_all();
  }
  for (Job& job : dropped) job(false);
  for (std::thread& t : threads) t.join();
}

bool QuorvGnlTaskMgr::Post(Job job) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_running) return false;
  m_jobs.push_back(std::move(job));
  m_ready.notify_one();
  return true;
}

void QuorvGnlTaskMgr::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_ready.wait(lock, [this] { return !m_running || !m_jobs.empty(); });
      // A worker returns as soon as running is cleared, even if jobs remain queued.
      if (!m_running) return;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    job(true);
  }
}

bool QuorvGnlTaskMgr::Execute(const std::function<void(QuorvGnlTask*)>& work) {
  auto done = std::make_shared<std::promise<bool>>();
  std::future<bool> result = done->get_future();
  // work is captured by reference. Execute waits on the future until the job calls set_value, so
  // the reference outlives its use. The promise is shared so that it lives as long as the job.
  bool posted = Post([this, &work, done](bool run) {
    if (run) {
      QuorvGnlTask task(this);
      QuorvCurrentTaskScope scope(&task);
      work(&task);
    }
    done->set_value(run);
  });
  // If the post fails, the && skips result.get(), which could otherwise block forever on a promise
  // nobody sets.
  return posted && result.get();
}
