/*
 * Links the process to the bus through one BusConnection, whose delivery callback, Deliver, sorts
 * every incoming message by its kind. Requests are looked up in the task creator's registry and
 * posted to the registered task manager, where Serve runs the pre-work check, decoding, the
 * handler and the answer. Broadcasts go to the process-wide listener. Answers go to their task or,
 * with task id 0, to the synchronous exchange waiting on their serial number. Exchange reserves a
 * slot in m_waiting, sends, then waits on m_syncArrived until DeliverSyncAnswer fills the slot or
 * time runs out. Init must succeed before serving or sending does anything.
 */
#include <tessel/platform/bus/app_mgr.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include <tessel/platform/asn1/asn_pdu.h>
#include <tessel/platform/asn1/asn_type.h>
#include <tessel/platform/bus/cmd_msg.h>
#include <tessel/platform/bus/identity.h>
#include <tessel/platform/bus/task.h>
#include <tessel/platform/bus/task_creator.h>
#include <tessel/platform/log/log_process.h>
#include <tessel/platform/bus/nats/connection.h>
#include <tessel/platform/util/singleton.h>

using namespace quorvbus;

namespace {

// Current only loads this with acquire ordering, so a caller of Current never creates the
// instance.
std::atomic<QuorvAppMgr*> g_instance{nullptr};

std::mutex g_broadcastMutex;  // held while the listener runs
// Replaced only under g_broadcastMutex, and Deliver calls it under the same lock, which is how
// SetBroadcastListener ensures the old listener has finished.
QuorvAppMgr::BroadcastListener g_broadcastListener;

// The broadcast channels this process takes, and the connection that
// listens to them while joined.
std::mutex g_channelsMutex;
std::set<unsigned char> g_channels;
// Set by Init and cleared by the destructor under g_channelsMutex before Close, so TakeBroadcasts
// never reaches a connection that is being closed.
BusConnection* g_listener = nullptr;

// Broadcast uses this to decide whether this process's own delivery already counts as the
// broadcast being heard.
bool TakesChannel(unsigned char channel) {
  std::lock_guard<std::mutex> lock(g_channelsMutex);
  return g_channels.count(channel) != 0;
}

// Frees through QuorvDeleteMsg, so an early return in DispatchRequest or Serve still releases the
// request.
struct MsgDeleter {
  void operator()(QuorvCmdMSG* msg) const { QuorvDeleteMsg(msg); }
};
using MsgPtr = std::unique_ptr<QuorvCmdMSG, MsgDeleter>;

// Decodes the request, runs the handler and encodes the response into
// `payload`.  Returns the answer's error code.
unsigned long RunHandler(const QuorvCmdRegInfo& reg, const QuorvCmdMSG* request,
                         QuorvGnlTask* task, std::string& payload) {
  // A registration without a request factory skips decoding and hands the handler a null request.
  std::unique_ptr<AsnType> req(reg.reqFactory != nullptr ? reg.reqFactory() : nullptr);
  if (req) {
    // A negative length means the header's length field does not fit the message, so decoding is
    // not attempted and the request is answered as bad.
    const long length = QuorvMsgGetPayloadLength(request);
    if (length < 0 ||
        !AsnDecode(req.get(), request->Data() + kHeaderSize, static_cast<AsnLen>(length))) {
      return QUORV_ERR_BAD_REQUEST;
    }
  }
  // Without a response factory nothing is encoded and the answer carries an empty payload.
  std::unique_ptr<AsnType> resp(reg.respFactory != nullptr ? reg.respFactory() : nullptr);
  if (reg.handler != nullptr) reg.handler(req.get(), resp.get(), task);
  // An error the handler set on the task wins over the response: nothing is encoded.
  if (task->GetAnsErrorCode() != 0) return task->GetAnsErrorCode();
  if (resp && !AsnEncode(resp.get(), payload)) return QUORV_ERR_BAD_ANSWER;
  return 0;
}

// Serves one request on a thread of `mgr`.
void Serve(QuorvAppMgr* app, QuorvTaskMgr* mgr, const QuorvCmdRegInfo& reg, MsgPtr request) {
  // Uses the registered task factory if there is one, else a general task; a null task leaves the
  // code at QUORV_ERR_NO_SERVICE.
  std::unique_ptr<QuorvGnlTask> task(reg.taskFactory != nullptr ? reg.taskFactory(mgr)
                                                                : CreateQuorvGnlTask(mgr));
  unsigned long code = QUORV_ERR_NO_SERVICE;
  std::string payload;
  if (task) {
    task->SetRequestMsg(request.get());
    QuorvCurrentTaskScope scope(task.get());
    QuorvPreWorkFunc preWork = GetPreWorkTaskMsgFunc();
    // Verdict 1 runs the handler, 0 refuses with QUORV_ERR_REFUSED, and any other value is sent
    // back as the code itself, e.g. a check returning 7 answers with code 7; with no check
    // installed every request runs.
    const int verdict = preWork != nullptr ? preWork(request.get()) : 1;
    if (verdict == 1) {
      code = RunHandler(reg, request.get(), task.get(), payload);
    } else {
      code = verdict == 0 ? QUORV_ERR_REFUSED : static_cast<unsigned long>(verdict);
    }
  }
  // Serial number 0 means the sender waits for no answer, so the work is done but nothing goes
  // back.
  if (QuorvMsgGetSn(request.get()) == 0) return;
  // A failed exchange carries only its code, never a partial response.
  if (code != 0) payload.clear();
  QuorvCmdMSG* answer = QuorvNewAnswer(request.get(), payload.data(),
                                       static_cast<unsigned int>(payload.size()), code);
  if (answer != nullptr) app->SendMSG(answer);
}

// Serves on `conn`, waiting up to `waitMs` for the identity while another
// process holds it: the holder of a process that died lets go within seconds.
bool ServeBy(BusConnection* conn, int waitMs) {
  // Retries every 200 ms only while the identity is held by another process; with waitMs 5000 that
  // is about 25 tries.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (!conn->Serve()) {
    if (!conn->IdentityTaken() || std::chrono::steady_clock::now() >= deadline) {
      LogProcess::Error(QUORV_ERR_UNREACHABLE, "[Bus] not serving: " + conn->Error(),
                        LocationInfo::getLocationUnavailable());
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return true;
}

}  // namespace

QuorvAppMgr* QuorvAppMgr::Instance() {
  return platform_util::SingletonInstance(g_instance, [] { return new QuorvAppMgr(); });
}

QuorvAppMgr* QuorvAppMgr::Current() { return g_instance.load(std::memory_order_acquire); }

void QuorvAppMgr::Destroy() {
  platform_util::SingletonDestroy(g_instance, [](QuorvAppMgr* p) { delete p; });
}

QuorvAppMgr::QuorvAppMgr() {}

QuorvAppMgr::~QuorvAppMgr() {
  // No request comes in after this, and those already taken are queued;
  // then the task managers answer the ones they will not run (the process
  // is leaving: "not connected"), so no sender waits out its time-out.
  if (m_conn) m_conn->StopServing();
  // The managers are copied out so that Stop runs without m_mgrMutex held.
  std::vector<QuorvTaskMgr*> mgrs;
  {
    std::lock_guard<std::mutex> lock(m_mgrMutex);
    for (auto& entry : m_mgrs) mgrs.push_back(entry.second);
  }
  for (QuorvTaskMgr* mgr : mgrs) mgr->Stop();
  {
    std::lock_guard<std::mutex> lock(g_channelsMutex);
    // Clears the listener only if it is this connection, and drops m_init under the same lock, so
    // later IsInit checks fail and TakeBroadcasts stops reaching the connection before Close.
    if (g_listener == m_conn.get()) g_listener = nullptr;
    m_init.store(false, std::memory_order_release);
  }
  // No delivery after this.
  if (m_conn) m_conn->Close();
  std::lock_guard<std::mutex> lock(m_syncMutex);
  // Slots filled by late answers still own their messages; null slots are ignored by
  // QuorvDeleteMsg.
  for (auto& entry : m_waiting) QuorvDeleteMsg(entry.second);
}

int QuorvAppMgr::Init(const std::string& endpoint, int waitMs) {
  std::lock_guard<std::mutex> lock(m_initMutex);
  // A repeated Init returns 1 without reconnecting, whatever endpoint it is given.
  if (IsInit()) return 1;
  auto conn = std::make_unique<BusConnection>([this](QuorvCmdMSG* msg) { Deliver(msg); });
  if (!conn->Open(endpoint.empty() ? QuorvGetBusEndpoint() : endpoint, QuorvGetBusScope(),
                  QuorvGetProcId(), QuorvGetProcHandle(), waitMs)) {
    return 0;
  }
  // Holding g_channelsMutex until g_listener is set means a concurrent TakeBroadcasts is either
  // replayed here or applied to the new connection, never lost.
  std::lock_guard<std::mutex> channels(g_channelsMutex);
  for (unsigned char channel : g_channels) conn->Listen(channel, true);
  g_listener = conn.get();
  m_conn = std::move(conn);
  // Stored last with release ordering, so anyone who sees IsInit true also sees m_conn set.
  m_init.store(true, std::memory_order_release);
  return 1;
}

int QuorvAppMgr::StartServing() {
  std::lock_guard<std::mutex> lock(m_initMutex);
  if (!IsInit()) return 0;
  // Waits up to kDefaultWaitMs for another process to give up the identity.
  return ServeBy(m_conn.get(), kDefaultWaitMs) ? 1 : 0;
}

int QuorvAppMgr::SendMSG(QuorvCmdMSG* msg) { return SendRequest(msg, nullptr); }

int QuorvAppMgr::SendRequest(QuorvCmdMSG* msg, uint64_t* ticket) {
  if (ticket != nullptr) *ticket = 0;
  if (msg == nullptr) return 0;
  // Not joined: the message is still consumed.
  if (!IsInit()) {
    QuorvDeleteMsg(msg);
    return 0;
  }
  if (!m_conn->Send(msg, ticket)) return 0;
  // Counts only messages the connection accepted.
  ++m_sent;
  return 1;
}

void QuorvAppMgr::ForgetReply(uint64_t ticket) {
  if (ticket != 0 && IsInit()) m_conn->Forget(ticket);
}

QuorvAppMgr::BroadcastResult QuorvAppMgr::Broadcast(QuorvCmdMSG* msg) {
  if (msg == nullptr) return kBroadcastRefused;
  // The kind is set here, so callers may pass an ordinary request.
  QuorvMsgSetKind(msg, kKindBroadcast);
  if (TakesChannel(msg->Data()[kOffAttr])) {
    // This process hears it: nobody need say so.
    QuorvMsgSetSn(msg, 0);
    return SendMSG(msg) != 0 ? kBroadcastReached : kBroadcastRefused;
  }
  bool sent = false;
  // Otherwise the broadcast goes out as a synchronous exchange, and the first receiver's
  // acknowledgement, an answer with code 0 sent from Deliver, settles it within kBroadcastAckMs.
  QuorvCmdMSG* ack = Exchange(msg, kBroadcastAckMs, &sent);
  const bool heard = ack != nullptr && QuorvMsgGetErrorCode(ack) == 0;
  QuorvDeleteMsg(ack);
  if (!sent) return kBroadcastRefused;
  return heard ? kBroadcastReached : kBroadcastUnheard;
}

void QuorvAppMgr::TakeBroadcasts(unsigned char channel, bool take) {
  std::lock_guard<std::mutex> lock(g_channelsMutex);
  if (take) {
    g_channels.insert(channel);
  } else {
    g_channels.erase(channel);
  }
  // Applied to the live connection at once; without one only the set changes, and Init replays it.
  if (g_listener != nullptr) g_listener->Listen(channel, take);
}

void QuorvAppMgr::SetBroadcastListener(BroadcastListener listener) {
  std::lock_guard<std::mutex> lock(g_broadcastMutex);
  g_broadcastListener = std::move(listener);
}

int QuorvAppMgr::QuorvSendSynMsgToMDP(QuorvCmdMSG* request, QuorvCmdMSG*& answer, int seconds) {
  const int kMaxSeconds = 2000000;  // kept within an int of milliseconds
  bool sent = false;
  // Capping at 2000000 seconds keeps the product, 2e9 ms, below INT_MAX; zero or negative seconds
  // do not wait, so an answer comes back only if it arrived before the wait would have started.
  answer = Exchange(request, seconds > 0 ? std::min(seconds, kMaxSeconds) * 1000 : 0, &sent);
  return answer != nullptr && QuorvMsgGetErrorCode(answer) == 0 ? 1 : 0;
}

QuorvCmdMSG* QuorvAppMgr::Exchange(QuorvCmdMSG* request, int ms, bool* sent) {
  *sent = false;
  if (request == nullptr) return nullptr;
  unsigned short sn;
  {
    std::lock_guard<std::mutex> lock(m_syncMutex);
    // With all 65535 non-zero serial numbers in flight no fresh one exists, so the request is
    // dropped and null returned.
    if (m_waiting.size() >= 0xFFFF) {
      QuorvDeleteMsg(request);
      return nullptr;
    }
    // Serial numbers wrap past 0 back to 1 and skip any still waiting, e.g. after 65535 the next
    // one tried is 1.
    do {
      sn = m_nextSn++;
      if (m_nextSn == 0) m_nextSn = 1;
    } while (sn == 0 || m_waiting.count(sn) != 0);
    // The null slot is reserved before sending, so an answer arriving before the wait starts is
    // kept by DeliverSyncAnswer rather than dropped as late.
    m_waiting.emplace(sn, nullptr);
  }
  QuorvMsgSetSn(request, sn);
  // Task id 0 routes the answer to DeliverSyncAnswer instead of to a task.
  Put16(request->Data(), kOffTaskId, 0);
  request->Data()[kOffTaskMgr] = 0;
  uint64_t ticket = 0;
  *sent = SendRequest(request, &ticket) != 0;

  std::unique_lock<std::mutex> lock(m_syncMutex);
  if (*sent && ms > 0) {
    m_syncArrived.wait_for(lock, std::chrono::milliseconds(ms),
                           [this, sn] { return m_waiting[sn] != nullptr; });
  }
  // Read whether or not the wait succeeded; a timed-out or unsent exchange yields null.
  QuorvCmdMSG* answer = m_waiting[sn];
  // With the slot erased, a later answer with this serial is dropped as late.
  m_waiting.erase(sn);
  lock.unlock();
  // A late answer to this request is dropped by the bus, so it can never be
  // taken for a later exchange that reuses the serial number.
  ForgetReply(ticket);
  return answer;
}

int QuorvAppMgr::TMInsertTaskMgr(QuorvTaskMgr* mgr, bool owned) {
  if (mgr == nullptr) return 0;
  std::lock_guard<std::mutex> lock(m_mgrMutex);
  // A manager whose number is already taken is refused and, even with owned, not taken into
  // ownership.
  if (!m_mgrs.emplace(mgr->GetTaskMgrNo(), mgr).second) return 0;
  if (owned) m_owned.emplace_back(mgr);
  return 1;
}

QuorvTaskMgr* QuorvAppMgr::GetTaskMgr(unsigned char number) const {
  std::lock_guard<std::mutex> lock(m_mgrMutex);
  auto it = m_mgrs.find(number);
  return it != m_mgrs.end() ? it->second : nullptr;
}

void QuorvAppMgr::Deliver(QuorvCmdMSG* msg) {
  const unsigned char kind = QuorvMsgGetKind(msg);
  if (kind == kKindRequest) {
    DispatchRequest(msg);
    return;
  }
  if (kind == kKindBroadcast) {
    // A broadcast sent as an exchange, with a non-zero serial, is acknowledged with code 0 before
    // the listener sees it.
    if (QuorvMsgGetSn(msg) != 0) AnswerError(msg, 0);  // heard
    std::lock_guard<std::mutex> lock(g_broadcastMutex);
    if (g_broadcastListener) {
      g_broadcastListener(msg);
    } else {
      QuorvDeleteMsg(msg);
    }
    return;
  }
  // Any other kind is handled as an answer.
  const unsigned short taskId = Get16(msg->Data(), kOffTaskId);
  if (taskId == 0) {
    DeliverSyncAnswer(msg);
  } else if (!QuorvDeliverToTask(taskId, msg->Data()[kOffTaskMgr], msg)) {
    QuorvDeleteMsg(msg);  // its task has ended
  }
}

void QuorvAppMgr::DeliverSyncAnswer(QuorvCmdMSG* answer) {
  std::lock_guard<std::mutex> lock(m_syncMutex);
  auto it = m_waiting.find(QuorvMsgGetSn(answer));
  // An unknown serial is an answer whose exchange gave up; a filled slot is a second answer, and
  // the first is kept.
  if (it == m_waiting.end() || it->second != nullptr) {
    QuorvDeleteMsg(answer);  // late, or a second answer
    return;
  }
  it->second = answer;
  // All exchanges wait on one condition variable and each checks only its own slot, so every
  // waiter must be woken.
  m_syncArrived.notify_all();
}

void QuorvAppMgr::AnswerError(const QuorvCmdMSG* request, unsigned long code) {
  if (QuorvMsgGetSn(request) == 0) return;
  QuorvCmdMSG* answer = QuorvNewAnswer(request, nullptr, 0, code);
  if (answer != nullptr) SendMSG(answer);
}

void QuorvAppMgr::DispatchRequest(QuorvCmdMSG* request) {
  MsgPtr owned(request);
  QuorvCmdRegInfo reg;
  QuorvTaskCreator* creator = QuorvTaskCreator::Instance();
  QuorvTaskMgr* mgr = nullptr;
  // The command code selects the registration, which names the task manager number.
  if (creator != nullptr && creator->Find(Get32(request->Data(), kOffCmd), reg)) {
    mgr = GetTaskMgr(reg.taskMgrNo);
  }
  if (mgr == nullptr) {
    AnswerError(request, QUORV_ERR_NO_SERVICE);
    return;
  }
  // The job owns the request until it runs or is dropped.
  QuorvCmdMSG* raw = owned.release();
  // reg is captured by value so it stays valid after this call returns.
  bool posted = mgr->Post([this, mgr, reg, raw](bool run) {
    MsgPtr msg(raw);
    if (run) {
      Serve(this, mgr, reg, std::move(msg));
    } else {
      // raw is still valid because msg holds it until the job returns.
      AnswerError(raw, QUORV_ERR_UNREACHABLE);  // the process is leaving
    }
  });
  // When Post refuses the job, this path answers and frees the request itself.
  if (!posted) {
    AnswerError(raw, QUORV_ERR_UNREACHABLE);
    QuorvDeleteMsg(raw);
  }
}
