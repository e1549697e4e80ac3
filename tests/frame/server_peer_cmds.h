// What the serving process of the start-up and operation-log tests
// (test_server_peer) does and says.
//
// It joins the bus under the identity of its environment, calls Tessel::Init
// and says "threads=<n> handlers=<n> login=<0|1>" (the frame task manager's
// thread count, the handlers of the extended event manager and whether it
// holds a login record); with
// PEER_SECRET set it watches the memory freed during Init and says
// "secret=<blocks still holding PEER_SECRET> wiped=<blocks wiped with 0xCC>"
// (or "probe=off" where it cannot watch).  Then it installs the pre-work
// check, subscribes two notification managers, says "ready" and serves
// until its standard input closes, when it calls Tessel::DestroyQuorv and
// says "ended sac=<0|1> trace=<0|1>" (whether the security and trace clients
// are still started) and "bye".  Each notification is said as
// "notified <manager> <action> <id> <sourceip> <targetip or -> <path>".
#ifndef TESSEL_TESTS_FRAME_SERVER_PEER_CMDS_H_
#define TESSEL_TESTS_FRAME_SERVER_PEER_CMDS_H_

namespace server_peer {

// OCTET STRING -> OCTET STRING "user=<id> fill=<rc> write=<rc>": fills an
// operation-log record for the request, with result 0, and writes it.
const unsigned long kLoggedCmd = 0xE101;

}  // namespace server_peer

#endif  // TESSEL_TESTS_FRAME_SERVER_PEER_CMDS_H_
