// QuorvCmdMSG: a command message of the bus.
//
// A message is one block of octets: a 50-octet header followed by the
// payload.  Multi-octet header fields are in host order.  Besides the fields
// the senders fill (see the offsets below), the bus keeps three of its own:
// the kind (request or answer), the serial number and the error code; they
// are read and written only through the functions of this header.
//
// Every message also carries two texts outside its octets: the sending
// user's login token and the sender's address.  The sending connection fills
// them from the process's settings when the sender has not.
#ifndef TESSEL_PLATFORM_BUS_CMD_MSG_H_
#define TESSEL_PLATFORM_BUS_CMD_MSG_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvbus {

// Header offsets.  A request is made whole by QuorvNewRequest; the octets
// it leaves zero are named too, so that no sender writes a bare offset.
const unsigned kOffFormat = 0;       // 1: payload format, kFormat... below
const unsigned kOffMsgWord = 4;      // 4: message word, 0 in a request
const unsigned kOffDesk = 8;         // 2: sender's desk number
const unsigned kOffReserved1 = 10;   // 2: 0
const unsigned kOffSrcHandle = 12;   // 2: sender's process handle
const unsigned kOffDstHandle = 14;   // 2: target process handle
const unsigned kOffSrcProc = 16;     // 2: sender's process type (in an answer, the replier's)
const unsigned kOffDstProc = 18;     // 2: target process type
const unsigned kOffCmd = 20;         // 4: command code
const unsigned kOffMsgClass = 24;    // 1: kMsgClassCommand in a request
const unsigned kOffTaskId = 38;      // 2: id of the sending task, 0 outside a task
const unsigned kOffReserved2 = 40;   // 2: 0
const unsigned kOffLength = 44;      // 4: payload length + kLengthBias
const unsigned kOffTaskMgr = 48;     // 1: number of the sending task's manager
const unsigned kOffAttr = 49;        // 1: target attribute
const unsigned kHeaderSize = 50;     // the payload starts here

// The length field counts two octets more than the payload.
const unsigned kLengthBias = 2;

// Payload formats: a payload that fitted the sender's usual buffer, and one
// that needed the enlarged buffer.
const unsigned char kFormatStandard = 10;
const unsigned char kFormatEnlarged = 11;
// The class octet of a command request.
const unsigned char kMsgClassCommand = 6;

// Kind of a message (the bus's own field).
const unsigned char kKindRequest = 0;
const unsigned char kKindAnswer = 1;
// Goes to every process connected to the bus, the sender included.
const unsigned char kKindBroadcast = 2;

uint16_t Get16(const void* msg, unsigned offset);
uint32_t Get32(const void* msg, unsigned offset);
void Put16(void* msg, unsigned offset, uint16_t value);
void Put32(void* msg, unsigned offset, uint32_t value);

}  // namespace quorvbus

// Error codes the bus puts into the answers it makes itself.
const unsigned long QUORV_ERR_UNREACHABLE = 0x41016901UL;  // target process not connected
const unsigned long QUORV_ERR_NO_SERVICE = 0x41016902UL;   // command not served there
const unsigned long QUORV_ERR_SEND_FAILED = 0x41016903UL;  // the bus did not take the request
const unsigned long QUORV_ERR_BAD_REQUEST = 0x41016904UL;  // request body not decodable
const unsigned long QUORV_ERR_BAD_ANSWER = 0x41016905UL;   // response body not encodable
const unsigned long QUORV_ERR_REFUSED = 0x41016906UL;      // refused by the pre-work check

class QuorvCmdMSG {
 public:
  // A zeroed block of max(size, total) octets whose message length is
  // `total` (at least the header).  Null when it cannot be had: memory is
  // short or `total` passes the size limit.
  static void* operator new(std::size_t size, unsigned int total) noexcept;
  // REQUIRES: `size` is the object size (52).
  static void operator delete(void* block, std::size_t size);
  // Matches the placement form, for a constructor that throws.
  static void operator delete(void* block, unsigned int total);

  QuorvCmdMSG() {}  // the block is already zeroed
  ~QuorvCmdMSG() {}
  QuorvCmdMSG(const QuorvCmdMSG&) = delete;
  QuorvCmdMSG& operator=(const QuorvCmdMSG&) = delete;

  unsigned char* Data() { return reinterpret_cast<unsigned char*>(this); }
  const unsigned char* Data() const { return reinterpret_cast<const unsigned char*>(this); }

  // Largest message length the allocator hands out (0: no limit, the default).
  static void SetSizeLimit(unsigned int total);

 private:
  unsigned char m_head[52];
};

// A new message of `total` octets holding a copy of `octets`, or null.
QuorvCmdMSG* QuorvNewMsg(const void* octets, unsigned int total);
// A new message with a `payloadLen`-octet payload copied from `payload` (may
// be null when the length is 0); the length field is set.  Null on failure.
QuorvCmdMSG* QuorvNewMsgWithPayload(const void* payload, unsigned int payloadLen);
// A new request with a copy of the payload (`payload` may be null when
// `payloadLen` is 0): format kFormatStandard, class kMsgClassCommand, this
// process (QuorvGetDeskId, QuorvGetProcHandle, QuorvGetProcId) as the
// sender, the target's type, handle and attribute, the command code and the
// length; the task fields and every other header octet 0.  Null when it
// cannot be allocated.
QuorvCmdMSG* QuorvNewRequest(unsigned short dstProc, unsigned short dstHandle, unsigned char attr,
                             unsigned long cmd, const void* payload, unsigned int payloadLen);
// Deletes a message made by any of the functions above (null is ignored).
void QuorvDeleteMsg(QuorvCmdMSG* msg);

// The message's real length in octets (header and payload).
unsigned int QuorvMsgGetLength(const QuorvCmdMSG* msg);
// Payload length from the header's length field; -1 when the field does not
// fit the message's real length.
long QuorvMsgGetPayloadLength(const QuorvCmdMSG* msg);

void QuorvMsgSetSn(QuorvCmdMSG* msg, unsigned short sn);
unsigned short QuorvMsgGetSn(const QuorvCmdMSG* msg);
// The exchange's error code, 0 for success; 0 for a null message.
unsigned long QuorvMsgGetErrorCode(const QuorvCmdMSG* msg);
void QuorvMsgSetErrorCode(QuorvCmdMSG* msg, unsigned long code);
unsigned char QuorvMsgGetKind(const QuorvCmdMSG* msg);
void QuorvMsgSetKind(QuorvCmdMSG* msg, unsigned char kind);

// The sending user's login token.  A null `msg` stands for the request the
// current task is serving.  `token` gets the text the message carries, and
// the result says what it is: 1 a token, 0 none (empty), -1 no message to
// read or a text that is not a well-formed token (longer than
// kMaxTokenLength, or with octets outside printable ASCII 0x21..0x7E).
int QuorvMsgGetToken(std::string& token, const QuorvCmdMSG* msg);
const unsigned int kMaxTokenLength = 256;
void QuorvMsgSetToken(QuorvCmdMSG* msg, const std::string& token);
// The sender's address text.  A null `msg` stands for the request the
// current task is serving ("" when there is none).
const char* QuorvMsgGetSIP(const QuorvCmdMSG* msg);
void QuorvMsgSetSIP(QuorvCmdMSG* msg, const std::string& address);

// Where the answer to a received request goes: the reply subject it came
// with (empty when it wants none).  Kept beside the octets like the texts.
const std::string& QuorvMsgGetReplyTo(const QuorvCmdMSG* msg);
void QuorvMsgSetReplyTo(QuorvCmdMSG* msg, const std::string& subject);

// The answer to `request`: the same command, serial number, task fields,
// texts and reply subject, sender and target swapped so that it goes back to the requester,
// this process as the replier, `code` as its error code and the given
// payload.  Null when it cannot be allocated.
QuorvCmdMSG* QuorvNewAnswer(const QuorvCmdMSG* request, const void* payload,
                            unsigned int payloadLen, unsigned long code);

#endif  // TESSEL_PLATFORM_BUS_CMD_MSG_H_
