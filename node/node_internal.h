// Inner steps of the node services, exported to the library's own tests.
#ifndef TESSEL_NODE_NODE_INTERNAL_H_
#define TESSEL_NODE_NODE_INTERNAL_H_

#include <tessel/node.h>

#include <list>
#include <string>

#include <tessel/platform/asnmods/asn_frame.h>
#include <tessel/platform/asnmods/emf_common.h>

namespace Tessel {

// Seconds a node service waits for another process's answer.
const int kSendWait = 60;

// Host addresses of the node name; returns how many the resolver gave
// (addresses that cannot be written as text are counted, not listed), 0 on
// failure.
int GetAllIP(std::list<std::string>& out);
// Interface addresses (IPv4); returns how many, 0 on failure.
int GetAllIPEx(std::list<std::string>& out);
bool IsLocalIP(const std::string& ip);

// 0 with `out` set to the NAT address (else the NMS address) of the first
// entry whose NMS address is `localAddress`; -1 when none is.
int GetNmsIPOrNATIP(std::string& out, const std::string& localAddress,
                    const asn_frame::AsnFrameNodeIPList& nodes);
// Fills `response` from the registry's address table: one entry per row
// whose range holds `remoteIP`.  0 or the database code.
unsigned long GetLocalIpRspFromDB(const std::string& remoteIP,
                                  asn_frame::AsnFrameGetNodeIPResponse& response);
// One ICMP echo request to `remoteIP`; waits `iTimeOut` seconds + 100 ms per
// pass.  0 with `localIP` set to the address our reply came to, or
// ERR_PING_FAILED.
unsigned long DoPing2(const std::string& remoteIP, std::string& localIP, int iTimeOut);

// Takes over a fault domain answer: appends its non-empty entries (with
// `filter`, only those that belong to this node) to `out`.  0, or the
// answer's error code.
int DoTrapServerResult(AsnCltToSvrGetTrapServerResp& response, std::list<TrapServerState>& out,
                       bool filter);
// Whether the trap server `entry` belongs to this node.
bool TrapServerOnThisNode(const AsnTrapServerInfo& entry);

// The sub-system name of the running process (cached).  0 or a code.
int GetSubSysName(std::string& name);
// Forgets the cached sub-system name (tests).
void ResetSubSysName();

// Platform log records with a source location, written when the level is on.
void LogError(unsigned long code, const std::string& text);
void LogInfo(const std::string& text);
void LogDebug(const std::string& text);

}  // namespace Tessel

#endif  // TESSEL_NODE_NODE_INTERNAL_H_
