// What the event peer answers with.
#ifndef TESSEL_TESTS_PLATFORM_EVENT_EVENT_PEER_H_
#define TESSEL_TESTS_PLATFORM_EVENT_EVENT_PEER_H_

namespace event_peer {
// A peer answers event E (below this) with event E + kReplyOffset.
const long kReplyOffset = 0x1000000;
}  // namespace event_peer

#endif  // TESSEL_TESTS_PLATFORM_EVENT_EVENT_PEER_H_
