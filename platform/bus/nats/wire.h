// The frame a message travels in on the bus: the message's octets, then the
// login token and the sender's address, then their two lengths (16 bits
// each, host order).  And the subjects that frames are published on.
#ifndef TESSEL_PLATFORM_BUS_NATS_WIRE_H_
#define TESSEL_PLATFORM_BUS_NATS_WIRE_H_

#include <cstddef>
#include <string>

#include <tessel/platform/bus/cmd_msg.h>

class QuorvCmdMSG;

namespace quorvbus {

// The largest message the library sends (a payload in the enlarged buffer),
// the longest text a frame carries beside it, and so the largest frame: the
// server's max_payload.
const std::size_t kMaxMessageLength = kHeaderSize + 64 * (65536 - kHeaderSize);
const std::size_t kMaxFrameText = 1024;
const std::size_t kMaxFrameLength = kMaxMessageLength + 2 * kMaxFrameText + 4;

// The subject of process (type, handle) in installation `scope`.
std::string BusIdentity(const std::string& scope, unsigned short procType, unsigned short handle);
// The subject of broadcasts on `channel` (their attribute octet) in
// installation `scope`.
std::string BroadcastSubject(const std::string& scope, unsigned char channel);

// The frame of `msg` (texts cut to kMaxFrameText octets).
std::string PackFrame(const QuorvCmdMSG* msg);
// The message in `frame`, or null when the frame is malformed or the
// message cannot be allocated.
QuorvCmdMSG* UnpackFrame(const void* frame, std::size_t size);
// Octets of the message inside `frame` (0 when malformed).
std::size_t FrameMessageLength(const void* frame, std::size_t size);

}  // namespace quorvbus

#endif  // TESSEL_PLATFORM_BUS_NATS_WIRE_H_
