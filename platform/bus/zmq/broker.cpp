/*
 * Runs the bus broker. Start binds a ROUTER socket and starts Run on a thread of its own. Run
 * reads each incoming message as a sender-identity frame followed by a body and acts on the body.
 * A HELLO enrols the sender for broadcasts, a broadcast message goes to every enrolled identity,
 * and any other message goes through Route, which delivers it, bounces a request back as an
 * unreachable answer, or drops an answer. After Start only that thread touches the socket and the
 * member set, while the counters are atomics read from other threads. Stop shuts the context down,
 * which ends Run's blocking receive.
 */
#include <tessel/platform/bus/zmq/broker.h>

#include <zmq.h>

#include <cstring>

#include <tessel/platform/bus/cmd_msg.h>
#include <tessel/platform/bus/zmq/wire.h>
#include <tessel/platform/log/log_process.h>

using namespace quorvbus;

namespace {

// Receives one frame; false when the socket was shut down or failed.
bool RecvFrame(void* socket, std::string& into, bool& more) {
  zmq_msg_t part;
  if (!RecvPart(socket, &part)) return false;
  into.assign(static_cast<const char*>(zmq_msg_data(&part)), zmq_msg_size(&part));
  more = zmq_msg_more(&part) != 0;
  zmq_msg_close(&part);
  return true;
}

}  // namespace

QuorvBusBroker::QuorvBusBroker() {}

QuorvBusBroker::~QuorvBusBroker() { Stop(); }

bool QuorvBusBroker::Start(const std::string& endpoint) {
  if (context_ != nullptr) {
    error_ = "already started";
    return false;
  }
  context_ = zmq_ctx_new();
  socket_ = zmq_socket(context_, ZMQ_ROUTER);
  const int one = 1, zero = 0;
  // With ZMQ_ROUTER_MANDATORY a send to an identity with no connected peer fails instead of being
  // silently discarded; Route and Broadcast rely on that failure to bounce, drop or forget a
  // member.
  zmq_setsockopt(socket_, ZMQ_ROUTER_MANDATORY, &one, sizeof one);
  // A process that comes back under its identity takes over its route.
  zmq_setsockopt(socket_, ZMQ_ROUTER_HANDOVER, &one, sizeof one);
  zmq_setsockopt(socket_, ZMQ_SNDHWM, &zero, sizeof zero);
  zmq_setsockopt(socket_, ZMQ_RCVHWM, &zero, sizeof zero);
  zmq_setsockopt(socket_, ZMQ_LINGER, &zero, sizeof zero);
  if (zmq_bind(socket_, endpoint.c_str()) != 0) {
    error_ = "cannot bind " + endpoint + ": " + zmq_strerror(zmq_errno());
    zmq_close(socket_);
    zmq_ctx_term(context_);
    socket_ = context_ = nullptr;
    return false;
  }
  thread_ = std::thread(&QuorvBusBroker::Run, this);
  return true;
}

void QuorvBusBroker::Stop() {
  if (context_ == nullptr) return;
  // Shutting the context down makes the blocking receive in Run fail, so the thread leaves its
  // loop and closes the socket itself; zmq_ctx_term waits for that socket to be closed, hence the
  // join before it.
  zmq_ctx_shutdown(context_);
  if (thread_.joinable()) thread_.join();
  zmq_ctx_term(context_);
  context_ = nullptr;
}

void QuorvBusBroker::Run() {
  std::string sender, body, extra;
  for (;;) {
    bool more = false;
    if (!RecvFrame(socket_, sender, more)) break;
    // A lone frame has no body after the identity and is skipped.
    if (!more) continue;
    if (!RecvFrame(socket_, body, more)) break;
    // Any frames after the body are read and discarded, so the next pass starts at a new sender
    // frame.
    bool ok = true;
    while (more && ok) ok = RecvFrame(socket_, extra, more);
    if (!ok) break;
    if (body == kHello) {
      members_.insert(sender);
      SendTo(sender, kWelcome);
    } else if (FrameMessageLength(body.data(), body.size()) != 0) {
      if (QuorvMsgGetKind(reinterpret_cast<const QuorvCmdMSG*>(body.data())) == kKindBroadcast) {
        Broadcast(body);
      } else {
        Route(body);
      }
    }  // anything else is a probe or noise
  }
  zmq_close(socket_);
  socket_ = nullptr;
}

bool QuorvBusBroker::SendTo(const std::string& identity, const std::string& body) {
  if (zmq_send(socket_, identity.data(), identity.size(), ZMQ_SNDMORE) < 0) return false;
  return zmq_send(socket_, body.data(), body.size(), 0) >= 0;
}

void QuorvBusBroker::Broadcast(const std::string& body) {
  for (auto it = members_.begin(); it != members_.end();) {
    if (SendTo(*it, body)) {
      ++routed_;
      ++it;
    } else {
      it = members_.erase(it);  // gone; it says HELLO again when it comes back
    }
  }
}

void QuorvBusBroker::Route(std::string& body) {
  char* msg = &body[0];
  const std::string target = BusIdentity(Get16(msg, kOffDstProc), Get16(msg, kOffDstHandle));
  if (SendTo(target, body)) {
    ++routed_;
    return;
  }
  const unsigned long command = Get32(msg, kOffCmd);
  if (QuorvMsgGetKind(reinterpret_cast<QuorvCmdMSG*>(msg)) == kKindAnswer) {
    ++dropped_;
    LogProcess::Warn("[Bus] answer to " + target + " dropped, command " + std::to_string(command),
                     LocationInfo::getLocationUnavailable());
    return;
  }
  // Back to the sender as an empty answer: the header turned round, the
  // payload cut, the texts kept.
  const std::size_t length = FrameMessageLength(body.data(), body.size());
  // The bounce keeps the header and everything after the message's own `length` octets, that is
  // the token, the address and their length trailer, and drops the payload between them.
  std::string bounce = body.substr(0, kHeaderSize) + body.substr(length);
  char* b = &bounce[0];
  const uint16_t srcProc = Get16(b, kOffSrcProc), srcHandle = Get16(b, kOffSrcHandle);
  Put16(b, kOffSrcProc, Get16(b, kOffDstProc));
  Put16(b, kOffSrcHandle, Get16(b, kOffDstHandle));
  Put16(b, kOffDstProc, srcProc);
  Put16(b, kOffDstHandle, srcHandle);
  Put32(b, kOffLength, kLengthBias);  // no payload
  QuorvCmdMSG* header = reinterpret_cast<QuorvCmdMSG*>(b);
  QuorvMsgSetKind(header, kKindAnswer);
  QuorvMsgSetErrorCode(header, QUORV_ERR_UNREACHABLE);
  const std::string back = BusIdentity(srcProc, srcHandle);
  if (SendTo(back, bounce)) {
    ++bounced_;
  } else {
    ++dropped_;
    LogProcess::Warn("[Bus] request for " + target + " dropped, sender " + back + " gone",
                     LocationInfo::getLocationUnavailable());
  }
}
