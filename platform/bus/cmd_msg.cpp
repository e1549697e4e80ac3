/*
 * Allocates command messages as one zeroed calloc block with a hidden Prefix in front, holding the
 * real length and the token, address and reply-subject texts, and hands out the address just past
 * it as the QuorvCmdMSG. PrefixOf steps back from a message to that prefix, so these functions
 * work only on messages from this allocator. Header fields are read and written with memcpy in
 * host order at fixed offsets. Requests are built field by field, and answers copy their request's
 * leading octets, then swap sender and target.
 */
#include <tessel/platform/bus/cmd_msg.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include <tessel/platform/bus/identity.h>
#include <tessel/platform/bus/task.h>

namespace quorvbus {

// memcpy avoids unaligned access, since offsets such as 26 or 38 need not suit the type's
// alignment.
uint16_t Get16(const void* msg, unsigned offset) {
  uint16_t v;
  std::memcpy(&v, static_cast<const unsigned char*>(msg) + offset, sizeof v);
  return v;
}

uint32_t Get32(const void* msg, unsigned offset) {
  uint32_t v;
  std::memcpy(&v, static_cast<const unsigned char*>(msg) + offset, sizeof v);
  return v;
}

void Put16(void* msg, unsigned offset, uint16_t value) {
  std::memcpy(static_cast<unsigned char*>(msg) + offset, &value, sizeof value);
}

void Put32(void* msg, unsigned offset, uint32_t value) {
  std::memcpy(static_cast<unsigned char*>(msg) + offset, &value, sizeof value);
}

}  // namespace quorvbus

using namespace quorvbus;

namespace {

// The bus's own header fields, in octets the senders leave alone.
const unsigned kOffKind = 2;   // 1
// These lie in the first 44 octets that QuorvNewAnswer copies from the request, so an answer
// inherits the request's serial number.
const unsigned kOffSn = 26;    // 2
const unsigned kOffError = 28; // 4

// What the allocator keeps in front of each message: its real length and the
// texts that travel beside the octets.
struct alignas(16) Prefix {
  // The message length given to operator new, not the block size.
  unsigned int total = 0;
  std::string token;
  std::string sip;
  std::string replyTo;
};

std::atomic<unsigned int> g_sizeLimit{0};

// The prefix sits exactly sizeof(Prefix) octets before the message.
Prefix* PrefixOf(const QuorvCmdMSG* msg) {
  return reinterpret_cast<Prefix*>(
      const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(msg)) - sizeof(Prefix));
}

}  // namespace

void* QuorvCmdMSG::operator new(std::size_t size, unsigned int total) noexcept {
  // A total below the header is raised to it, e.g. total 10 gives length 50, so header offsets
  // always lie inside the message.
  if (total < kHeaderSize) total = kHeaderSize;
  const unsigned int limit = g_sizeLimit.load(std::memory_order_relaxed);
  if (limit != 0 && total > limit) return nullptr;
  // The block always holds the 52-octet object, even for a 50-octet message.
  const std::size_t body = size > total ? size : total;
  // Zeroing here is what the empty constructor relies on.
  void* block = std::calloc(1, sizeof(Prefix) + body);
  if (block == nullptr) return nullptr;
  // Placement new constructs the strings inside the zeroed block.
  Prefix* prefix = new (block) Prefix;
  prefix->total = total;
  return static_cast<unsigned char*>(block) + sizeof(Prefix);
}

void QuorvCmdMSG::operator delete(void* block, std::size_t) {
  if (block == nullptr) return;
  Prefix* prefix = PrefixOf(static_cast<QuorvCmdMSG*>(block));
  // The strings are destroyed before the whole block is freed from its start.
  prefix->~Prefix();
  std::free(prefix);
}

void QuorvCmdMSG::operator delete(void* block, unsigned int) {
  QuorvCmdMSG::operator delete(block, sizeof(QuorvCmdMSG));
}

void QuorvCmdMSG::SetSizeLimit(unsigned int total) {
  g_sizeLimit.store(total, std::memory_order_relaxed);
}

QuorvCmdMSG* QuorvNewMsg(const void* octets, unsigned int total) {
  // Null octets return the zeroed message as is; otherwise exactly total octets are copied from
  // octets.
  QuorvCmdMSG* msg = new (total) QuorvCmdMSG();
  if (msg != nullptr && octets != nullptr) std::memcpy(msg->Data(), octets, total);
  return msg;
}

QuorvCmdMSG* QuorvNewMsgWithPayload(const void* payload, unsigned int payloadLen) {
  QuorvCmdMSG* msg = new (payloadLen + kHeaderSize) QuorvCmdMSG();
  if (msg == nullptr) return nullptr;
  if (payloadLen != 0) std::memcpy(msg->Data() + kHeaderSize, payload, payloadLen);
  // The field carries the payload plus kLengthBias, e.g. a 10-octet payload writes 12.
  Put32(msg->Data(), kOffLength, payloadLen + kLengthBias);
  return msg;
}

QuorvCmdMSG* QuorvNewRequest(unsigned short dstProc, unsigned short dstHandle, unsigned char attr,
                             unsigned long cmd, const void* payload, unsigned int payloadLen) {
  QuorvCmdMSG* msg = QuorvNewMsgWithPayload(payload, payloadLen);
  if (msg == nullptr) return nullptr;
  unsigned char* h = msg->Data();
  h[kOffFormat] = kFormatStandard;
  Put16(h, kOffDesk, QuorvGetDeskId());
  Put16(h, kOffSrcHandle, QuorvGetProcHandle());
  Put16(h, kOffDstHandle, dstHandle);
  Put16(h, kOffSrcProc, QuorvGetProcId());
  Put16(h, kOffDstProc, dstProc);
  Put32(h, kOffCmd, static_cast<uint32_t>(cmd));
  h[kOffMsgClass] = kMsgClassCommand;
  h[kOffAttr] = attr;
  return msg;
}

void QuorvDeleteMsg(QuorvCmdMSG* msg) { delete msg; }

unsigned int QuorvMsgGetLength(const QuorvCmdMSG* msg) {
  return msg != nullptr ? PrefixOf(msg)->total : 0;
}

long QuorvMsgGetPayloadLength(const QuorvCmdMSG* msg) {
  if (msg == nullptr) return -1;
  const uint32_t field = Get32(msg->Data(), kOffLength);
  // A field below the bias, such as 1, names no payload.
  if (field < kLengthBias) return -1;
  const uint32_t payload = field - kLengthBias;
  // A payload larger than the room past the header is rejected, e.g. a 60-octet message with field
  // 20 gives 18 > 10, so -1.
  if (payload > QuorvMsgGetLength(msg) - kHeaderSize) return -1;
  return static_cast<long>(payload);
}

void QuorvMsgSetSn(QuorvCmdMSG* msg, unsigned short sn) {
  if (msg != nullptr) Put16(msg->Data(), kOffSn, sn);
}

unsigned short QuorvMsgGetSn(const QuorvCmdMSG* msg) {
  return msg != nullptr ? Get16(msg->Data(), kOffSn) : 0;
}

unsigned long QuorvMsgGetErrorCode(const QuorvCmdMSG* msg) {
  return msg != nullptr ? Get32(msg->Data(), kOffError) : 0;
}

void QuorvMsgSetErrorCode(QuorvCmdMSG* msg, unsigned long code) {
  if (msg != nullptr) Put32(msg->Data(), kOffError, static_cast<uint32_t>(code));
}

unsigned char QuorvMsgGetKind(const QuorvCmdMSG* msg) {
  // A null message reads as a request.
  return msg != nullptr ? msg->Data()[kOffKind] : kKindRequest;
}

void QuorvMsgSetKind(QuorvCmdMSG* msg, unsigned char kind) {
  if (msg != nullptr) msg->Data()[kOffKind] = kind;
}

namespace {

// The request the current task is serving, or null.
const QuorvCmdMSG* CurrentRequest() {
  // Only a general task carries a request; any other current task gives null.
  const QuorvGnlTask* task = dynamic_cast<const QuorvGnlTask*>(QuorvGetCurrentTask());
  return task != nullptr ? task->GetRequestMsg() : nullptr;
}

}  // namespace

int QuorvMsgGetToken(std::string& token, const QuorvCmdMSG* msg) {
  if (msg == nullptr) msg = CurrentRequest();
  if (msg == nullptr) return -1;
  // The text is copied out before it is checked, so the caller gets it even when -1 is returned.
  token = PrefixOf(msg)->token;
  if (token.empty()) return 0;
  if (token.size() > kMaxTokenLength) return -1;
  for (char c : token) {
    // Space, control octets and 0x7F fail; where char is signed, octets 0x80..0xFF are negative
    // and fail too.
    if (c < 0x21 || c > 0x7E) return -1;
  }
  return 1;
}

void QuorvMsgSetToken(QuorvCmdMSG* msg, const std::string& token) {
  if (msg != nullptr) PrefixOf(msg)->token = token;
}

const char* QuorvMsgGetSIP(const QuorvCmdMSG* msg) {
  if (msg == nullptr) msg = CurrentRequest();
  // The pointer lives in the prefix, valid until the message is deleted or its address is set
  // again.
  return msg != nullptr ? PrefixOf(msg)->sip.c_str() : "";
}

void QuorvMsgSetSIP(QuorvCmdMSG* msg, const std::string& address) {
  if (msg != nullptr) PrefixOf(msg)->sip = address;
}

const std::string& QuorvMsgGetReplyTo(const QuorvCmdMSG* msg) {
  // The static empty string gives a reference valid for any lifetime.
  static const std::string none;
  return msg != nullptr ? PrefixOf(msg)->replyTo : none;
}

void QuorvMsgSetReplyTo(QuorvCmdMSG* msg, const std::string& subject) {
  if (msg != nullptr) PrefixOf(msg)->replyTo = subject;
}

QuorvCmdMSG* QuorvNewAnswer(const QuorvCmdMSG* request, const void* payload,
                            unsigned int payloadLen, unsigned long code) {
  QuorvCmdMSG* answer = QuorvNewMsgWithPayload(payload, payloadLen);
  if (answer == nullptr || request == nullptr) return answer;
  unsigned char* a = answer->Data();
  const unsigned char* r = request->Data();
  // Copies octets 0..43, including the format, message word, command, class, serial and task id;
  // the lines below then overwrite the sender, target, kind and error.
  std::memcpy(a, r, kOffLength);  // all fields before the length
  a[kOffTaskMgr] = r[kOffTaskMgr];
  a[kOffAttr] = r[kOffAttr];
  Put16(a, kOffDesk, QuorvGetDeskId());
  Put16(a, kOffSrcHandle, QuorvGetProcHandle());
  Put16(a, kOffDstHandle, Get16(r, kOffSrcHandle));
  Put16(a, kOffSrcProc, QuorvGetProcId());
  Put16(a, kOffDstProc, Get16(r, kOffSrcProc));
  QuorvMsgSetKind(answer, kKindAnswer);
  QuorvMsgSetErrorCode(answer, code);
  // The answer carries the requester's token, address and reply subject back with it.
  QuorvMsgSetToken(answer, PrefixOf(request)->token);
  QuorvMsgSetSIP(answer, PrefixOf(request)->sip);
  PrefixOf(answer)->replyTo = PrefixOf(request)->replyTo;
  return answer;
}
