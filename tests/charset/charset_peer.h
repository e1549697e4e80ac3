// What the charset peer serves.
#ifndef TESSEL_TESTS_CHARSET_CHARSET_PEER_H_
#define TESSEL_TESTS_CHARSET_CHARSET_PEER_H_

namespace charset_peer {
// Device update (AsnEmsIfUpdateDevReq -> AsnTopoRespMsg): answers return
// code kRefusedCode for device kRefusedDev, 0 for any other.
const unsigned long kCmdUpdateDev = 19;
const unsigned int kRefusedDev = 313;
const int kRefusedCode = 5;
// The peer's cached set of a device (AsnInt -> AsnOcts).
const unsigned long kCmdGetCharset = 990001;
}  // namespace charset_peer

#endif  // TESSEL_TESTS_CHARSET_CHARSET_PEER_H_
