/*
 * Carries events between processes as bus broadcasts and hands them to handlers on task-manager
 * threads. PostEvent packs the argument and optional parameter into a payload, stamps the event
 * number and the manager's channel into the message header, and broadcasts it; with no bus, or
 * when the bus refuses it, Dispatch delivers it locally. OnBroadcast, installed once as the
 * broadcast listener, decodes incoming messages and picks the plain or extended manager by
 * channel, under a mutex that destruction also takes. Each manager's Rep holds shared handler
 * pointers, a login copy wiped when it ends, and a Pending counter shared with queued jobs.
 */
#include <tessel/platform/event/event_mgr.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>

#include <tessel/platform/bus/app_mgr.h>
#include <tessel/platform/bus/cmd_msg.h>
#include <tessel/platform/bus/task.h>
#include <tessel/platform/log/log_process.h>
#include <tessel/platform/util/singleton.h>

using namespace quorvbus;

namespace {

// An event on the bus: its number (32 bits, signed) in the command code, and
// which manager it belongs to in the attribute octet.
const unsigned char kChannelPlain = 0;
// Written into the attribute octet by PostEvent; OnBroadcast treats any octet other than
// kChannelEx as the plain manager.
const unsigned char kChannelEx = 1;

// Payload of an event on the bus: a flags octet, the argument (8 octets,
// most significant first), then the parameter's octets.
const unsigned char kHasParam = 1;
const unsigned char kParamEncoded = 2;
// One flags octet plus eight argument octets; parameter octets follow, and payloads shorter than
// this are ignored.
const std::size_t kEventHead = 9;

// Filled by SingletonInstance on first use and cleared by TakeForDestroy under the dispatch mutex.
std::atomic<TEEventMgr*> g_plain{nullptr};
std::atomic<TEEventMgrEx*> g_ex{nullptr};
// Held while a broadcast is handed to a manager and while a manager ends,
// so an event never reaches a manager being deleted.
std::mutex g_dispatchMutex;

// Resizing to the capacity first makes the zeroing cover the whole buffer, including bytes left
// from longer earlier contents; explicit_bzero keeps the wipe from being optimised away.
void WipeText(std::string& s) {
  s.resize(s.capacity());
  explicit_bzero(&s[0], s.size());
  s.clear();
}

void WipeRecord(TELoginRecord& r) {
  WipeText(r.accessLib);
  WipeText(r.serviceName);
  WipeText(r.superUser);
  WipeText(r.superPassword);
  WipeText(r.dbName);
}

void Warn(const std::string& text) {
  LogProcess::Warn(text, LocationInfo::getLocationUnavailable());
}

// Frees the message with QuorvDeleteMsg on every return path of OnBroadcast, including the early
// return for short payloads.
struct MsgDeleter {
  void operator()(QuorvCmdMSG* msg) const { QuorvDeleteMsg(msg); }
};

void OnBroadcast(QuorvCmdMSG* raw) {
  std::unique_ptr<QuorvCmdMSG, MsgDeleter> msg(raw);
  const long length = QuorvMsgGetPayloadLength(msg.get());
  if (length < static_cast<long>(kEventHead)) return;  // not an event
  const unsigned char* payload = msg->Data() + kHeaderSize;
  // The event number is sign-extended from 32 bits, so a header value of 0xFFFFFFFF yields -1.
  const long eventId = static_cast<int32_t>(Get32(msg->Data(), kOffCmd));
  unsigned long long arg = 0;
  // Octets 1 to 8 are read most significant first; with octet 7 = 0x01 and octet 8 = 0x2C, the
  // rest zero, arg is 300.
  for (std::size_t i = 1; i < kEventHead; ++i) arg = (arg << 8) | payload[i];
  std::unique_ptr<TEAsnEventParam> param;
  if (payload[0] & kHasParam) {
    std::string octets(reinterpret_cast<const char*>(payload) + kEventHead,
                       static_cast<std::size_t>(length) - kEventHead);
    // Only with the encoded flag are the octets rebuilt into a parameter; without it the handler
    // gets a parameter built from null.
    if (payload[0] & kParamEncoded) {
      param.reset(TEAsnEventParam::FromOctets(std::move(octets)));
    } else {
      param.reset(new TEAsnEventParam(nullptr));
    }
  }
  // Taken after decoding and held across the slot read and Dispatch, so TakeForDestroy cannot
  // clear and delete the manager in between; Dispatch only copies the handler list and posts jobs.
  std::lock_guard<std::mutex> lock(g_dispatchMutex);
  TEEventMgr* mgr = msg->Data()[kOffAttr] == kChannelEx
                        ? static_cast<TEEventMgr*>(g_ex.load())
                        : g_plain.load();
  if (mgr != nullptr) mgr->Dispatch(eventId, static_cast<long>(arg), param.get());
}

void ListenOnce() {
  static std::once_flag once;
  // The listener is installed once per process, even when a manager is destroyed and created
  // again.
  std::call_once(once, [] { QuorvAppMgr::SetBroadcastListener(&OnBroadcast); });
}

// Deliveries queued or running, shared with the jobs so that a job may
// outlive its manager.
struct Pending {
  std::mutex mutex;
  std::condition_variable idle;
  // Raised in Dispatch before each job is posted and lowered when the job runs or is discarded, or
  // at once when posting fails; reaching zero wakes WaitIdle.
  long count = 0;

  void Add() {
    std::lock_guard<std::mutex> lock(mutex);
    ++count;
  }
  void Done() {
    std::lock_guard<std::mutex> lock(mutex);
    if (--count == 0) idle.notify_all();
  }
};

template <typename Mgr>
Mgr* CreateOnce(std::atomic<Mgr*>& slot, const std::function<Mgr*()>& make) {
  // The listener is installed inside the creation lambda, so it is in place before the first
  // manager is returned.
  return platform_util::SingletonInstance(slot, [&make] {
    ListenOnce();
    return make();
  });
}

// The slot is cleared under the dispatch mutex too, so no dispatch holds
// the manager once this returns.
template <typename Mgr>
Mgr* TakeForDestroy(std::atomic<Mgr*>& slot) {
  if (slot.load(std::memory_order_acquire) == nullptr) return nullptr;
  Mgr* taken = nullptr;
  // The slot is swapped out while both the static-object lock and the dispatch mutex are held; the
  // caller deletes the taken manager after both are released.
  platform_util::WithStaticObjectLock([&] {
    std::lock_guard<std::mutex> dispatch(g_dispatchMutex);
    taken = slot.exchange(nullptr);
  });
  return taken;
}

}  // namespace

struct TEEventMgr::Rep {
  unsigned char channel;
  mutable std::mutex mutex;
  std::vector<std::shared_ptr<TEEventHandlerEx>> handlers;
  TELoginRecord login;
  bool hasLogin = false;
  // Shared with every queued job, so a job that outlives its manager still lowers a live counter.
  std::shared_ptr<Pending> pending = std::make_shared<Pending>();

  ~Rep() { WipeRecord(login); }
};

TEEventMgr::TEEventMgr(unsigned char channel) : rep_(new Rep) { rep_->channel = channel; }

TEEventMgr::~TEEventMgr() {
  std::lock_guard<std::mutex> lock(rep_->mutex);
  // Stops this process taking the channel's broadcasts if handlers remain; handlers still
  // referenced by queued jobs stay alive until those jobs end.
  if (!rep_->handlers.empty()) QuorvAppMgr::TakeBroadcasts(rep_->channel, false);
}

TEEventMgr* TEEventMgr::Instance() {
  return CreateOnce<TEEventMgr>(g_plain, [] { return new TEEventMgr(kChannelPlain); });
}

// Deleting null is a no-op when no manager exists.
void TEEventMgr::Destroy() { delete TakeForDestroy(g_plain); }

TEEventMgrEx::TEEventMgrEx() : TEEventMgr(kChannelEx) {}

TEEventMgrEx::~TEEventMgrEx() {}

TEEventMgrEx* TEEventMgrEx::Instance() {
  return CreateOnce<TEEventMgrEx>(g_ex, [] { return new TEEventMgrEx(); });
}

void TEEventMgrEx::Destroy() { delete TakeForDestroy(g_ex); }

int TEEventMgr::SetLoginRecord(const TELoginRecord& record) {
  std::lock_guard<std::mutex> lock(rep_->mutex);
  WipeRecord(rep_->login);
  rep_->login = record;
  rep_->hasLogin = true;
  return 0;
}

bool TEEventMgr::HasLoginRecord() const {
  std::lock_guard<std::mutex> lock(rep_->mutex);
  return rep_->hasLogin;
}

int TEEventMgr::RegisterHandler(TEEventHandlerEx* handler) {
  if (handler == nullptr) return -1;
  std::lock_guard<std::mutex> lock(rep_->mutex);
  rep_->handlers.emplace_back(handler);
  // The process takes this manager's events while it has a handler.
  if (rep_->handlers.size() == 1) QuorvAppMgr::TakeBroadcasts(rep_->channel, true);
  return 0;
}

int TEEventMgr::UnregisterHandler(TEEventHandlerEx* handler) {
  std::lock_guard<std::mutex> lock(rep_->mutex);
  for (auto it = rep_->handlers.begin(); it != rep_->handlers.end(); ++it) {
    if (it->get() == handler) {
      rep_->handlers.erase(it);  // deleted when its last running call ends
      if (rep_->handlers.empty()) QuorvAppMgr::TakeBroadcasts(rep_->channel, false);
      return 0;
    }
  }
  return -1;
}

std::size_t TEEventMgr::HandlerCount() const {
  std::lock_guard<std::mutex> lock(rep_->mutex);
  return rep_->handlers.size();
}

int TEEventMgr::PendingCount() {
  // Locks only the counter's mutex, never rep_->mutex, so a running handler can call it.
  std::shared_ptr<Pending> pending = rep_->pending;
  std::lock_guard<std::mutex> lock(pending->mutex);
  return static_cast<int>(pending->count);
}

bool TEEventMgr::WaitIdle(int ms) {
  std::shared_ptr<Pending> pending = rep_->pending;
  std::unique_lock<std::mutex> lock(pending->mutex);
  // A negative ms is treated as 0, so the call only checks whether the count is already zero.
  return pending->idle.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms),
                                [&] { return pending->count == 0; });
}

int TEEventMgr::PostEvent(long eventId, long arg, TEAsnEventParam* param) {
  std::unique_ptr<TEAsnEventParam> owned(param);
  QuorvAppMgr* app = QuorvAppMgr::Instance();
  if (app != nullptr && app->IsInit()) {
    std::string payload(kEventHead, '\0');
    // Flags are 3 for an encoded parameter, 1 for one that is not encoded, and 0 for none.
    if (owned) payload[0] = static_cast<char>(kHasParam | (owned->IsEncoded() ? kParamEncoded : 0));
    unsigned long long value = static_cast<unsigned long long>(arg);
    // Writes arg most significant first into octets 1 to 8; a negative arg goes out in two's
    // complement, so -1 gives eight 0xFF octets.
    for (std::size_t i = kEventHead - 1; i >= 1; --i, value >>= 8) {
      payload[i] = static_cast<char>(value & 0xFF);
    }
    if (owned) payload += owned->Octets();
    QuorvCmdMSG* msg =
        QuorvNewMsgWithPayload(payload.data(), static_cast<unsigned int>(payload.size()));
    if (msg != nullptr) {
      // Only the low 32 bits of eventId are sent, and the receiver sign-extends them.
      Put32(msg->Data(), kOffCmd, static_cast<uint32_t>(eventId));
      msg->Data()[kOffAttr] = rep_->channel;
      // Reached returns 0 and the event comes back through OnBroadcast. Unheard returns the error
      // without local delivery. Refused, like a failed allocation, falls through to the warning
      // and local delivery.
      switch (app->Broadcast(msg)) {
        case QuorvAppMgr::kBroadcastReached:
          return 0;
        case QuorvAppMgr::kBroadcastUnheard:
          return Unheard(eventId);
        case QuorvAppMgr::kBroadcastRefused:
          break;
      }
    }
    Warn("[TEEventMgr] event " + std::to_string(eventId) +
         " not taken by the bus; delivered in this process only");
  }
  // Also reached without a warning when there is no application manager or it is not initialised;
  // if no handler took the event locally, the result is Unheard.
  return Dispatch(eventId, arg, owned.get()) > 0 ? 0 : Unheard(eventId);
}

int TEEventMgr::Unheard(long eventId) {
  LogProcess::Debug("[TEEventMgr] event " + std::to_string(eventId) +
                        " reached no process: none has a handler",
                    LocationInfo::getLocationUnavailable());
  return static_cast<int>(QUORV_ERR_UNREACHABLE);
}

int TEEventMgr::Dispatch(long eventId, long arg, const TEAsnEventParam* param) {
  std::vector<std::shared_ptr<TEEventHandlerEx>> handlers;
  {
    std::lock_guard<std::mutex> lock(rep_->mutex);
    // The copy lets handlers register or unregister during this round, and the jobs run without
    // the manager's mutex.
    handlers = rep_->handlers;
  }
  // Never Instance(): this may run on the bus's thread while the
  // application manager ends.
  QuorvAppMgr* app = QuorvAppMgr::Current();
  int handed = 0;
  for (const std::shared_ptr<TEEventHandlerEx>& handler : handlers) {
    const unsigned int number = handler->GetTaskMgrNo();
    // Numbers above 0xFF, or a missing application manager, leave mgr null, so the event is
    // dropped for that handler.
    QuorvTaskMgr* mgr = app != nullptr && number <= 0xFF
                            ? app->GetTaskMgr(static_cast<unsigned char>(number))
                            : nullptr;
    // Each call gets a parameter of its own: handlers run at the same time.
    std::shared_ptr<TEAsnEventParam> own(param != nullptr ? new TEAsnEventParam(*param) : nullptr);
    std::shared_ptr<Pending> pending = rep_->pending;
    // Counted before posting so the count cannot fall to zero while a job sits in the queue.
    pending->Add();
    bool posted = mgr != nullptr && mgr->Post([handler, own, pending, eventId, arg](bool run) {
      // The job is called with run false when it is discarded, and Done runs either way.
      if (run) handler->ReceiveEvent(eventId, arg, own.get());
      pending->Done();
    });
    if (posted) {
      ++handed;
    } else {
      // Undoes the count taken for a job that was never queued.
      pending->Done();
      Warn("[TEEventMgr] event " + std::to_string(eventId) + " dropped: task manager " +
           std::to_string(number) + " is not running");
    }
  }
  return handed;
}
