// The frame a message travels in between a process and the broker: the
// message's octets, then the login token and the sender's address, then
// their two lengths (16 bits each, host order).  The broker reads the header
// at the front and passes the rest on untouched.
#ifndef TESSEL_PLATFORM_BUS_ZMQ_WIRE_H_
#define TESSEL_PLATFORM_BUS_ZMQ_WIRE_H_

#include <cstddef>
#include <string>

class QuorvCmdMSG;
struct zmq_msg_t;

namespace quorvbus {

// Control frames (shorter than any message): a receiving socket says HELLO
// once connected and the broker answers WELCOME; sending sockets probe with
// PING, which the broker ignores.
extern const char kHello[];
extern const char kWelcome[];
extern const char kPing[];

// The routing identity of the receiving socket of process (type, handle).
std::string BusIdentity(unsigned short procType, unsigned short handle);

// The frame of `msg` (texts cut to 65535 octets).
std::string PackFrame(const QuorvCmdMSG* msg);
// The message in `frame`, or null when the frame is malformed or the
// message cannot be allocated.
QuorvCmdMSG* UnpackFrame(const void* frame, std::size_t size);
// Octets of the message inside `frame` (0 when malformed).
std::size_t FrameMessageLength(const void* frame, std::size_t size);

// Receives the next part on `socket` into `part` (initialised here), again
// when a signal cuts the wait short.  False when the socket was shut down or
// failed, `part` then closed; otherwise the caller closes it.
bool RecvPart(void* socket, zmq_msg_t* part);

}  // namespace quorvbus

#endif  // TESSEL_PLATFORM_BUS_ZMQ_WIRE_H_
