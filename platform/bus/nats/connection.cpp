/*
 * Wraps one NATS connection for a process. It publishes requests, broadcasts and answers as packed
 * frames and hands every message it receives to the Deliver callback. Each request that expects an
 * answer is recorded in pending_ under a ticket number that ends its reply subject. ReceiveAnswer
 * matches answers by that number, and FailPending makes unreachable replies when the link drops.
 * Open must come first; Serve then claims the identity in the server's key-value bucket before it
 * subscribes. Close unsubscribes, releases the claim and waits for every subscription's completion
 * callback and for the closed callback before freeing anything.
 */
#include <tessel/platform/bus/nats/connection.h>

#include <nats/nats.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include <unistd.h>

#include <tessel/platform/bus/identity.h>
#include <tessel/platform/bus/nats/connect_options.h>
#include <tessel/platform/bus/nats/wire.h>
#include <tessel/platform/log/log_process.h>

namespace quorvbus {

namespace {

// How long a subscription may take to reach the server.
const int64_t kFlushMs = 2000;

std::string RandomTag() {
  std::random_device device;
  std::mt19937_64 bits((uint64_t{device()} << 32) ^ device());
  static const char kHex[] = "0123456789abcdef";
  uint64_t a = bits(), b = bits();
  std::string tag;
  // 16 hex digits from a and 8 from the low 32 bits of b give a 24-character tag, so two lives of
  // the same process get different reply subjects.
  for (int i = 0; i < 16; ++i, a >>= 4) tag += kHex[a & 15];
  for (int i = 0; i < 8; ++i, b >>= 4) tag += kHex[b & 15];
  return tag;
}

// A subject token of letters, digits, '-' and '_', dots between tokens.
bool IsPlainSubject(const std::string& text) {
  // Accepts "tessel" or "eu.tessel" and rejects "", ".tessel", "a..b" and any other character, so
  // no wildcard or empty token can enter the subjects built from the scope.
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  char previous = 0;
  for (char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!plain && !(c == '.' && previous != '.')) return false;
    previous = c;
  }
  return true;
}

void Debug(const std::string& text) {
  LogProcess::Debug(text, LocationInfo::getLocationUnavailable());
}

}  // namespace

BusConnection::BusConnection(Deliver deliver) : deliver_(std::move(deliver)) {
  // Each subscriber pairs this connection with a channel and is used as the callback closure, so
  // OnMessage learns both without a lookup.
  for (int c = 0; c < kChannels; ++c) subscribers_[c] = {this, static_cast<Channel>(c)};
}

BusConnection::~BusConnection() { Close(); }

bool BusConnection::Open(const std::string& endpoint, const std::string& scope,
                         unsigned short procType, unsigned short handle, int waitMs) {
  // A second Open on a live connection is refused, and so is a scope that is not made of plain
  // subject tokens.
  if (conn_ != nullptr || !IsPlainSubject(scope)) return false;
  scope_ = scope;
  identity_ = BusIdentity(scope, procType, handle);
  const BusSecurity security = CurrentBusSecurity();
  // For example "tessel.r.n1.<tag>.". Each request's reply subject adds its ticket number, and the
  // answers subscription below matches exactly that one extra token.
  replyPrefix_ = ReplySubjectPrefix(scope, security) + RandomTag() + ".";

  natsOptions* options = nullptr;
  if (natsOptions_Create(&options) != NATS_OK) return false;
  name_ = std::to_string(procType) + "/" + std::to_string(handle);
  if (!ApplyConnectOptions(options, endpoint, scope, security, &error_)) {
    natsOptions_Destroy(options);
    LogProcess::Warn("[Bus] cannot join: " + error_, LocationInfo::getLocationUnavailable());
    return false;
  }
  natsOptions_SetName(options, name_.c_str());
  // A wait of zero or less becomes 1 ms for each connect attempt.
  natsOptions_SetTimeout(options, waitMs > 0 ? waitMs : 1);
  // A request waits for nothing else to fill the buffer: out at once.
  natsOptions_SetSendAsap(options, true);
  natsOptions_SetDisconnectedCB(options, &BusConnection::OnDisconnected, this);
  natsOptions_SetClosedCB(options, &BusConnection::OnClosed, this);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  natsStatus status;
  for (;;) {
    status = natsConnection_Connect(&conn_, options);
    // Only NATS_NO_SERVER is retried, every 20 ms until waitMs has passed, so a server that is
    // still starting gets waited for; any other status ends the loop at once.
    if (status != NATS_NO_SERVER || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  natsOptions_Destroy(options);
  if (status != NATS_OK) {
    conn_ = nullptr;
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    // Reset before any subscription is made, so Close waits for this connection's own closed
    // callback.
    closed_ = false;
  }
  // If the answers subscription fails or does not reach the server within kFlushMs, the half-open
  // connection is closed.
  if (!Subscribe(kAnswers, replyPrefix_ + "*") ||
      natsConnection_FlushTimeout(conn_, kFlushMs) != NATS_OK) {
    Close();
    return false;
  }
  return true;
}

bool BusConnection::Subscribe(Channel channel, const std::string& subject) {
  natsSubscription* sub = Subscription(channel, subject);
  if (sub == nullptr) return false;
  subs_[channel] = sub;
  return true;
}

natsSubscription* BusConnection::Subscription(Channel channel, const std::string& subject) {
  natsSubscription* sub = nullptr;
  if (natsConnection_Subscribe(&sub, conn_, subject.c_str(), &BusConnection::OnMessage,
                               &subscribers_[channel]) != NATS_OK) {
    return nullptr;
  }
  // Slow consumers are not dropped for want of room.
  natsSubscription_SetPendingLimits(sub, -1, -1);
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    // The count is raised before the completion callback is set, so that callback's decrement
    // cannot come first. If setting the callback fails, the count is undone so Close does not wait
    // for a callback that never comes.
    ++subsRunning_;
  }
  if (natsSubscription_SetOnCompleteCB(sub, &BusConnection::OnSubscriptionDone, this) != NATS_OK) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    --subsRunning_;
  }
  return sub;
}

void BusConnection::Listen(unsigned char channel, bool on) {
  if (conn_ == nullptr) return;
  auto it = listening_.find(channel);
  // Turning on a channel already listened to, or off one that is not, does nothing.
  if (on && it == listening_.end()) {
    if (natsSubscription* sub = Subscription(kBroadcasts, BroadcastSubject(scope_, channel))) {
      listening_.emplace(channel, sub);
      // In place at the server once this returns, for every sender; while
      // the server is away it is made again on reconnecting.
      if (Connected()) natsConnection_FlushTimeout(conn_, kFlushMs);
    }
  } else if (!on && it != listening_.end()) {
    natsSubscription_Unsubscribe(it->second);
    natsSubscription_Destroy(it->second);
    listening_.erase(it);
  }
}

bool BusConnection::Serve() {
  // After StopServing, this connection never serves again.
  if (conn_ == nullptr || stopped_) return false;
  // Already serving: a second call does nothing.
  if (subs_[kRequests] != nullptr) return true;
  taken_ = false;
  // This is the same bucket name the cluster configuration grants: dots become underscores, so
  // "eu.tessel" gives "eu_tessel_identities".
  std::string bucket = scope_ + "_identities";
  for (char& c : bucket) {
    if (c == '.') c = '_';
  }
  const std::string holder = name_ + " pid " + std::to_string(getpid()) + " at " + QuorvGetHostIP();
  // The key is the identity subject with the scope and its dot removed. The holder text records
  // who made the claim.
  switch (claim_.Claim(conn_, bucket, identity_.substr(scope_.size() + 1), holder)) {
    case IdentityClaim::kTaken:
      error_ = "identity " + name_ + " is held by another live process";
      taken_ = true;
      return false;
    case IdentityClaim::kRefused:
      error_ = "identity " + name_ + " refused by the bus server: this node may not serve it (" +
               claim_.Refusal() + ")";
      return false;
    // Without a key-value store, serving goes on unguarded; only a taken or refused identity stops
    // it.
    case IdentityClaim::kNoStore:
      LogProcess::Warn("[Bus] the server keeps no key-value store: identity " + name_ +
                           " not guarded against a second holder",
                       LocationInfo::getLocationUnavailable());
      break;
    case IdentityClaim::kHeld:
      break;
  }
  if (!Subscribe(kRequests, identity_) || natsConnection_FlushTimeout(conn_, kFlushMs) != NATS_OK) {
    error_ = "cannot subscribe identity " + name_;
    return false;
  }
  return true;
}

void BusConnection::StopServing() {
  natsSubscription* sub = subs_[kRequests];
  if (sub == nullptr) return;
  // Draining lets requests already received be handled before the subscription ends, waiting at
  // most kFlushMs. Without a link, the subscription is cut at once.
  if (Connected() && natsSubscription_Drain(sub) == NATS_OK) {
    natsSubscription_WaitForDrainCompletion(sub, kFlushMs);
  } else {
    natsSubscription_Unsubscribe(sub);
  }
  natsSubscription_Destroy(sub);
  subs_[kRequests] = nullptr;
  stopped_ = true;
}

bool BusConnection::Connected() const {
  return conn_ != nullptr && natsConnection_Status(conn_) == NATS_CONN_STATUS_CONNECTED;
}

bool BusConnection::Send(QuorvCmdMSG* msg, uint64_t* ticket) {
  // The ticket stays 0 unless an answer is awaited and the send succeeds.
  if (ticket != nullptr) *ticket = 0;
  if (msg == nullptr) return false;
  if (conn_ == nullptr) {
    // From here on Send owns msg and deletes it on every path.
    QuorvDeleteMsg(msg);
    return false;
  }
  std::string token;
  QuorvMsgGetToken(token, msg);
  // An empty token or source address is filled in from the process identity.
  if (token.empty()) QuorvMsgSetToken(msg, QuorvGetLoginToken());
  if (*QuorvMsgGetSIP(msg) == '\0') QuorvMsgSetSIP(msg, QuorvGetHostIP());

  std::string subject, reply;
  uint64_t number = 0;
  const unsigned char kind = QuorvMsgGetKind(msg);
  // An answer goes to the reply subject its request came with and never gets a ticket.
  if (kind == kKindAnswer) {
    subject = QuorvMsgGetReplyTo(msg);
  } else {
    subject = kind == kKindBroadcast
                  ? BroadcastSubject(scope_, msg->Data()[kOffAttr])
                  : BusIdentity(scope_, Get16(msg->Data(), kOffDstProc),
                                Get16(msg->Data(), kOffDstHandle));
    // A nonzero serial number asks for an answer, so a ticket is drawn, and its number ends the
    // reply subject.
    if (QuorvMsgGetSn(msg) != 0) {
      number = ++nextTicket_;
      reply = replyPrefix_ + std::to_string(number);
    }
  }
  const std::string frame = PackFrame(msg);
  if (number != 0) {
    // Known before it leaves, so that a quick answer finds it.
    Pending pending;
    // The request's header is kept so that its answer, or a made-up failure, can be addressed back
    // to the task that asked.
    std::memcpy(pending.header, msg->Data(), kHeaderSize);
    pending.owned = ticket != nullptr;
    pending.published = false;
    pending.answered = false;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(pendingMutex_);
    pending_.emplace(number, pending);
    // No caller holds this ticket to Forget it, so the entry gets a deadline of unownedMs_ from
    // now.
    if (!pending.owned) {
      unowned_.push_back({number, now + std::chrono::milliseconds(unownedMs_.load())});
    }
    // Entries are pruned from the oldest: those beyond kMaxUnownedReplies, past their deadline, or
    // already removed by their answer are dropped, so unowned entries stay bounded.
    while (!unowned_.empty() &&
           (unowned_.size() > kMaxUnownedReplies || unowned_.front().deadline <= now ||
            pending_.count(unowned_.front().ticket) == 0)) {  // answered
      pending_.erase(unowned_.front().ticket);
      unowned_.pop_front();
    }
  }
  QuorvDeleteMsg(msg);

  bool sent = false;
  if (!subject.empty() && Connected() &&
      frame.size() <= static_cast<std::size_t>(natsConnection_GetMaxPayload(conn_))) {
    const int size = static_cast<int>(frame.size());
    const natsStatus status =
        reply.empty() ? natsConnection_Publish(conn_, subject.c_str(), frame.data(), size)
                      : natsConnection_PublishRequest(conn_, subject.c_str(), reply.c_str(),
                                                      frame.data(), size);
    sent = status == NATS_OK;
  }
  if (!sent) {
    // A failed send removes its pending entry at once, so FailPending never fails it a second
    // time.
    if (number != 0) Forget(number);
    return false;
  }
  if (number != 0) {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    auto it = pending_.find(number);
    // Only from this point does FailPending count the request as being on the link.
    if (it != pending_.end()) it->second.published = true;
  }
  if (ticket != nullptr) *ticket = number;
  return true;
}

std::size_t BusConnection::PendingReplies() {
  std::lock_guard<std::mutex> lock(pendingMutex_);
  return pending_.size();
}

void BusConnection::Forget(uint64_t ticket) {
  if (ticket == 0) return;
  std::lock_guard<std::mutex> lock(pendingMutex_);
  pending_.erase(ticket);
}

void BusConnection::OnMessage(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
  const Subscriber* subscriber = static_cast<const Subscriber*>(closure);
  subscriber->conn->Receive(subscriber->channel, msg);
  // The message is destroyed as soon as Receive returns, so Receive must not keep it.
  natsMsg_Destroy(msg);
}

void BusConnection::Receive(Channel channel, natsMsg* msg) {
  if (channel == kAnswers) {
    ReceiveAnswer(msg);
    return;
  }
  QuorvCmdMSG* got = UnpackFrame(natsMsg_GetData(msg), natsMsg_GetDataLength(msg));
  if (got == nullptr) return;
  const unsigned char want = channel == kRequests ? kKindRequest : kKindBroadcast;
  // A frame whose kind does not match the channel it arrived on is dropped.
  if (QuorvMsgGetKind(got) != want) {
    QuorvDeleteMsg(got);
    return;
  }
  const char* reply = natsMsg_GetReply(msg);
  QuorvMsgSetReplyTo(got, reply != nullptr ? reply : "");
  if (reply == nullptr) QuorvMsgSetSn(got, 0);  // nobody waits for its answer
  deliver_(got);
}

void BusConnection::ReceiveAnswer(natsMsg* msg) {
  const char* subject = natsMsg_GetSubject(msg);
  const std::size_t prefix = replyPrefix_.size();
  uint64_t number = 0;
  // The ticket is the text after the prefix: with prefix "tessel.r.<tag>.", the subject
  // "tessel.r.<tag>.42" gives 42. A subject no longer than the prefix leaves 0, which Send never
  // records.
  if (std::strlen(subject) > prefix) number = std::strtoull(subject + prefix, nullptr, 10);
  Pending pending;
  // A no-responders status means no process is subscribed to the identity that was asked.
  const bool nobody = natsMsg_IsNoResponders(msg);
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    auto it = pending_.find(number);
    if (it == pending_.end()) {
      Debug(std::string("[Bus] answer on ") + subject + " dropped: nobody waits for it");
      return;
    }
    pending = it->second;
    // No answer can follow, or none is waited for after the first.
    if (nobody || !pending.owned) {
      pending_.erase(it);
    } else {
      // An owned entry stays, marked answered, until its owner calls Forget, and FailPending
      // leaves it alone.
      it->second.answered = true;
    }
  }
  if (nobody) {
    if (QuorvCmdMSG* answer = Unreachable(pending)) deliver_(answer);
    return;
  }
  QuorvCmdMSG* answer = UnpackFrame(natsMsg_GetData(msg), natsMsg_GetDataLength(msg));
  if (answer == nullptr) return;
  // It goes to whoever asked on this subject, whatever its header says; the
  // serial number is left for the asker to match.
  QuorvMsgSetKind(answer, kKindAnswer);
  // The task id and task manager come from the saved request header, so the answer returns to the
  // task that asked.
  Put16(answer->Data(), kOffTaskId, Get16(pending.header, kOffTaskId));
  answer->Data()[kOffTaskMgr] = pending.header[kOffTaskMgr];
  deliver_(answer);
}

QuorvCmdMSG* BusConnection::Unreachable(const Pending& pending) const {
  QuorvCmdMSG* answer = QuorvNewMsg(pending.header, kHeaderSize);
  if (answer == nullptr) return nullptr;
  unsigned char* a = answer->Data();
  // Source and destination are swapped, so the reply appears to come from the identity that could
  // not be reached.
  const uint16_t srcProc = Get16(a, kOffSrcProc), srcHandle = Get16(a, kOffSrcHandle);
  Put16(a, kOffSrcProc, Get16(a, kOffDstProc));
  Put16(a, kOffSrcHandle, Get16(a, kOffDstHandle));
  Put16(a, kOffDstProc, srcProc);
  Put16(a, kOffDstHandle, srcHandle);
  Put32(a, kOffLength, kLengthBias);
  QuorvMsgSetKind(answer, kKindAnswer);
  QuorvMsgSetErrorCode(answer, QUORV_ERR_UNREACHABLE);
  return answer;
}

void BusConnection::FailPending() {
  // A request still being sent is answered by its sender's own failure, or,
  // once on the link, by its answer or its time-out: never twice.  One that
  // has its answer is no longer in flight; its owner forgets it.
  std::unordered_map<uint64_t, Pending> lost;
  {
    // Entries are moved out while the lock is held and delivered after it is released, so deliver_
    // can call Send or Forget without deadlocking on pendingMutex_.
    std::lock_guard<std::mutex> lock(pendingMutex_);
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->second.published && !it->second.answered) {
        lost.emplace(it->first, it->second);
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
    // Tickets just removed are also purged from unowned_.
    unowned_.erase(std::remove_if(unowned_.begin(), unowned_.end(),
                                  [this](const Unowned& u) { return pending_.count(u.ticket) == 0; }),
                   unowned_.end());
  }
  for (auto& entry : lost) {
    if (QuorvCmdMSG* answer = Unreachable(entry.second)) deliver_(answer);
  }
}

void BusConnection::OnDisconnected(natsConnection*, void* closure) {
  // Whatever was asked may never be answered: the requests fail now.
  static_cast<BusConnection*>(closure)->FailPending();
}

void BusConnection::OnClosed(natsConnection*, void* closure) {
  BusConnection* self = static_cast<BusConnection*>(closure);
  std::lock_guard<std::mutex> lock(self->stateMutex_);
  self->closed_ = true;
  self->stateChanged_.notify_all();
}

void BusConnection::OnSubscriptionDone(void* closure) {
  BusConnection* self = static_cast<BusConnection*>(closure);
  std::lock_guard<std::mutex> lock(self->stateMutex_);
  --self->subsRunning_;
  self->stateChanged_.notify_all();
}

void BusConnection::Close() {
  if (conn_ == nullptr) return;
  for (natsSubscription*& sub : subs_) {
    if (sub != nullptr) natsSubscription_Unsubscribe(sub);
  }
  for (auto& entry : listening_) natsSubscription_Unsubscribe(entry.second);
  // With the server away the key expires there by itself.
  claim_.Release(Connected());
  natsConnection_Close(conn_);
  {
    // No handler runs once every subscription and the link said they ended.
    std::unique_lock<std::mutex> lock(stateMutex_);
    // Waits for OnSubscriptionDone from every subscription, broadcast ones included, and for
    // OnClosed.
    stateChanged_.wait(lock, [this] { return subsRunning_ == 0 && closed_; });
  }
  // Subscriptions are destroyed only after the wait, because a callback could still be using them
  // until then.
  for (natsSubscription*& sub : subs_) {
    natsSubscription_Destroy(sub);
    sub = nullptr;
  }
  for (auto& entry : listening_) natsSubscription_Destroy(entry.second);
  listening_.clear();
  natsConnection_Destroy(conn_);
  conn_ = nullptr;
  std::lock_guard<std::mutex> lock(pendingMutex_);
  // No answer can arrive any more, so every pending and unowned entry is dropped without an
  // unreachable reply.
  pending_.clear();
  unowned_.clear();
}

}  // namespace quorvbus
