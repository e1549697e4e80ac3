/*
 * Links one process to the broker with two DEALER sockets. The receiving socket carries the
 * process's routing identity and announces it with HELLO, and the reader thread reads its frames,
 * either raising the welcome flag or handing each unpacked message to the deliver function. Open
 * waits for that flag, then pings through the sending socket until it accepts a frame, so a
 * successful Open means both directions are usable. Close shuts the context down to end the
 * reader, then closes the sockets, the sending one under the send mutex so that concurrent senders
 * find it gone.
 */
#include <tessel/platform/bus/zmq/connection.h>

#include <zmq.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <tessel/platform/bus/cmd_msg.h>
#include <tessel/platform/bus/identity.h>
#include <tessel/platform/bus/zmq/wire.h>

namespace quorvbus {

namespace {
// Messages a sender may have queued towards a slow broker before sends fail.
const int kSendQueue = 100000;
}  // namespace

BusConnection::BusConnection(Deliver deliver) : deliver_(std::move(deliver)) {}

BusConnection::~BusConnection() { Close(); }

bool BusConnection::Open(const std::string& endpoint, unsigned short procType,
                         unsigned short handle, int waitMs) {
  if (context_ != nullptr) return false;
  context_ = zmq_ctx_new();
  const int zero = 0, one = 1, queue = kSendQueue;

  recvSocket_ = zmq_socket(context_, ZMQ_DEALER);
  const std::string identity = BusIdentity(procType, handle);
  zmq_setsockopt(recvSocket_, ZMQ_ROUTING_ID, identity.data(), identity.size());
  zmq_setsockopt(recvSocket_, ZMQ_RCVHWM, &zero, sizeof zero);
  zmq_setsockopt(recvSocket_, ZMQ_LINGER, &zero, sizeof zero);

  sendSocket_ = zmq_socket(context_, ZMQ_DEALER);
  // ZMQ_IMMEDIATE keeps the socket from queueing before its connection is up, so the ping loop
  // fails until the link exists instead of succeeding into a local queue.
  zmq_setsockopt(sendSocket_, ZMQ_IMMEDIATE, &one, sizeof one);
  zmq_setsockopt(sendSocket_, ZMQ_SNDHWM, &queue, sizeof queue);
  zmq_setsockopt(sendSocket_, ZMQ_LINGER, &zero, sizeof zero);

  if (zmq_connect(recvSocket_, endpoint.c_str()) != 0 ||
      zmq_connect(sendSocket_, endpoint.c_str()) != 0 ||
      zmq_send(recvSocket_, kHello, std::strlen(kHello), 0) < 0) {
    zmq_close(recvSocket_);
    zmq_close(sendSocket_);
    zmq_ctx_term(context_);
    recvSocket_ = sendSocket_ = context_ = nullptr;
    return false;
  }
  reader_ = std::thread(&BusConnection::Read, this);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  bool known;
  {
    std::unique_lock<std::mutex> lock(stateMutex_);
    known = welcomed_.wait_until(lock, deadline, [this] { return welcome_; });
  }
  // The sending socket takes nothing until its own link is up.
  bool ready = false;
  // Each failed ping sleeps 1 ms and retries until the deadline shared with the welcome wait; with
  // waitMs 0 the wait fails at once unless WELCOME has already been read.
  while (known && !ready) {
    ready = SendFrame(kPing);
    if (!ready) {
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (!ready) Close();
  return ready;
}

bool BusConnection::SendFrame(const std::string& frame) {
  std::lock_guard<std::mutex> lock(sendMutex_);
  if (sendSocket_ == nullptr) return false;
  int rc;
  do {
    // ZMQ_DONTWAIT makes a full queue or an unready link fail at once; only a send cut short by a
    // signal is retried.
    rc = zmq_send(sendSocket_, frame.data(), frame.size(), ZMQ_DONTWAIT);
  } while (rc < 0 && zmq_errno() == EINTR);
  return rc >= 0;
}

bool BusConnection::Send(QuorvCmdMSG* msg) {
  if (msg == nullptr) return false;
  std::string token;
  QuorvMsgGetToken(token, msg);
  if (token.empty()) QuorvMsgSetToken(msg, QuorvGetLoginToken());
  if (*QuorvMsgGetSIP(msg) == '\0') QuorvMsgSetSIP(msg, QuorvGetHostIP());
  const std::string frame = PackFrame(msg);
  // The message is deleted before the send, so the caller must not use it afterwards, whatever the
  // result.
  QuorvDeleteMsg(msg);
  return SendFrame(frame);
}

void BusConnection::Read() {
  for (;;) {
    zmq_msg_t part;
    if (!RecvPart(recvSocket_, &part)) break;
    const char* data = static_cast<const char*>(zmq_msg_data(&part));
    const std::size_t size = zmq_msg_size(&part);
    if (size == std::strlen(kWelcome) && std::memcmp(data, kWelcome, size) == 0) {
      std::lock_guard<std::mutex> lock(stateMutex_);
      welcome_ = true;
      welcomed_.notify_all();
    } else if (QuorvCmdMSG* msg = UnpackFrame(data, size)) {
      deliver_(msg);
    }
    zmq_msg_close(&part);
  }
}

void BusConnection::Close() {
  if (context_ == nullptr) return;
  zmq_ctx_shutdown(context_);
  if (reader_.joinable()) reader_.join();
  {
    std::lock_guard<std::mutex> lock(sendMutex_);
    zmq_close(sendSocket_);
    sendSocket_ = nullptr;
  }
  zmq_close(recvSocket_);
  recvSocket_ = nullptr;
  zmq_ctx_term(context_);
  context_ = nullptr;
  std::lock_guard<std::mutex> lock(stateMutex_);
  welcome_ = false;
}

}  // namespace quorvbus
