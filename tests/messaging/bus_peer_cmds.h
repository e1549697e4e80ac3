// Commands served by the bus peer (test_bus_peer) and what they do.
#ifndef TESSEL_TESTS_MESSAGING_BUS_PEER_CMDS_H_
#define TESSEL_TESTS_MESSAGING_BUS_PEER_CMDS_H_

namespace bus_peer {

// OCTET STRING -> OCTET STRING "<text> from <type> token=<token> sip=<address>".
const unsigned long kEcho = 0xE001;
// INTEGER mode -> INTEGER 42, with the twist the mode names.
const unsigned long kTwist = 0xE002;
// No bodies: answers with error code kNoBodyOk when both bodies were null.
const unsigned long kNoBody = 0xE003;
// Unrelated command code of the messages the twists send before the answer.
const unsigned long kOther = 0xE0FF;
// Registered in the peer only for task manager 7, which the peer does not run.
const unsigned long kNoManager = 0xE004;

// INTEGER v -> INTEGER 42 at once; also keeps, until kRelease, a second
// answer to the same request that passes for a kDelayed answer: command
// kDelayed, INTEGER -v.
const unsigned long kHold = 0xE005;
// No request -> INTEGER n: sends the n answers kept by kHold.
const unsigned long kRelease = 0xE006;
// INTEGER v -> INTEGER v, after 300 ms.
const unsigned long kDelayed = 0xE007;

// With --events the peer answers every event E (below kEventReply) on the
// extended event manager with event E + kEventReply and the same argument.
const long kEventReply = 0x1000000;

const unsigned long kNoBodyOk = 0xB0D1E5;
const unsigned long kTwistError = 0x12345;
// The pre-work check refuses requests whose token is kDeniedToken with kDenied.
const char kDeniedToken[] = "denied";
const unsigned long kDenied = 0xDE1;
const int kAnswer = 42;
const int kEarly = 7;

enum Twist {
  kPlain = 0,
  kSetAside = 1,        // first an unrelated message and one of another serial number
  kWrongReplier = 2,    // first an answer without serial number from another replier (INTEGER 7)
  kNoSerial = 3,        // first an answer without serial number from the right replier (INTEGER 7)
  kErrorCode = 4,       // the answer carries kTwistError
  kBadLength = 5,       // the only answer claims more payload than it has
  kBadPayload = 6,      // the only answer's payload is not an INTEGER
  kFlood = 7,           // unrelated messages every 50 ms for 4 s, never the answer
  kSlow = 8,            // answers after 5 s
  kNested = 9,          // asks the fault domain process (56) for an echo first, inside its task
};

}  // namespace bus_peer

#endif  // TESSEL_TESTS_MESSAGING_BUS_PEER_CMDS_H_
