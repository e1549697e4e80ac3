/*
 * Turns a bus message into the frame described in wire.h and back, and names the subjects frames
 * travel on. PackFrame appends the message octets, the token, the sender address and then the
 * two-length trailer. FrameMessageLength reads that trailer from the end to find where the message
 * stops, and UnpackFrame copies the message and both texts out from there. With a 100-octet
 * message, a 10-octet token and a 15-octet address, the frame is 129 octets and FrameMessageLength
 * gives 129-4-25=100.
 */
#include <tessel/platform/bus/nats/wire.h>

#include <tessel/platform/bus/cmd_msg.h>

namespace quorvbus {

namespace {
// The trailer holds two 16-bit lengths.
const std::size_t kTrailer = 4;
}  // namespace

std::string BusIdentity(const std::string& scope, unsigned short procType, unsigned short handle) {
  // Scope "s", type 3 and handle 7 give "s.p.3.7".
  return scope + ".p." + std::to_string(procType) + "." + std::to_string(handle);
}

std::string BroadcastSubject(const std::string& scope, unsigned char channel) {
  // std::to_string prints the channel as a number, so channel 5 in scope "s" gives "s.all.5".
  return scope + ".all." + std::to_string(channel);
}

std::string PackFrame(const QuorvCmdMSG* msg) {
  std::string token;
  QuorvMsgGetToken(token, msg);
  std::string sip = QuorvMsgGetSIP(msg);
  // Cutting to kMaxFrameText keeps each length within its 16-bit trailer field.
  if (token.size() > kMaxFrameText) token.resize(kMaxFrameText);
  if (sip.size() > kMaxFrameText) sip.resize(kMaxFrameText);
  const unsigned int length = QuorvMsgGetLength(msg);
  std::string frame;
  frame.reserve(length + token.size() + sip.size() + kTrailer);
  frame.append(reinterpret_cast<const char*>(msg->Data()), length);
  frame.append(token).append(sip);
  char lengths[kTrailer];
  Put16(lengths, 0, static_cast<uint16_t>(token.size()));
  Put16(lengths, 2, static_cast<uint16_t>(sip.size()));
  frame.append(lengths, kTrailer);
  return frame;
}

std::size_t FrameMessageLength(const void* frame, std::size_t size) {
  // A frame must hold at least a header and the trailer.
  if (size < kHeaderSize + kTrailer) return 0;
  const unsigned char* end = static_cast<const unsigned char*>(frame) + size;
  const std::size_t texts = std::size_t{Get16(end - kTrailer, 0)} + Get16(end - kTrailer, 2);
  // Lengths that claim more than what remains after the header are rejected.
  if (texts + kTrailer + kHeaderSize > size) return 0;
  return size - kTrailer - texts;
}

QuorvCmdMSG* UnpackFrame(const void* frame, std::size_t size) {
  const std::size_t length = FrameMessageLength(frame, size);
  // Messages longer than kMaxMessageLength are refused before any allocation.
  if (length == 0 || length > kMaxMessageLength) return nullptr;
  const char* p = static_cast<const char*>(frame);
  QuorvCmdMSG* msg = QuorvNewMsg(p, static_cast<unsigned int>(length));
  if (msg == nullptr) return nullptr;
  const std::size_t tokenLen = Get16(p + size - kTrailer, 0);
  const std::size_t sipLen = Get16(p + size - kTrailer, 2);
  QuorvMsgSetToken(msg, std::string(p + length, tokenLen));
  QuorvMsgSetSIP(msg, std::string(p + length + tokenLen, sipLen));
  return msg;
}

}  // namespace quorvbus
