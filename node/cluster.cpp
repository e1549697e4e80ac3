// Cluster role of this node and the trap servers that belong to it.
#include <tessel/trace.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "node/node_internal.h"
#include <tessel/platform/config/sys_configure.h>

namespace Tessel {

namespace {

// Sent as iRequestType in both trap-server requests; the fault domain receives the value as is.
const int kAllTrapServers = 100;

// Message target of the fault domain process, with a fixed procType, handle 0 and attr 4.
// GetLocalTrapServer and AnswerRemoteTrapServer both send to it.
SMsgTarget FaultDomain() {
  SMsgTarget fault;
  fault.procType = 56;
  fault.procHandle = 0;
  fault.attr = 4;
  return fault;
}

// Takes only the type and handle from the CProcID; every other SMsgTarget field keeps its default.
SMsgTarget PlainTarget(const CProcID& target) {
  SMsgTarget to;
  to.procType = target.procType;
  to.procHandle = target.procHandle;
  return to;
}

void LogSendFailure(const char* tag, const SMsgTarget& to, int code) {
  Trace("[%s] send message to target process failure, procType = %ld, procHandle = %ld, "
        "iRet = %d",
        tag, static_cast<long>(to.procType), static_cast<long>(to.procHandle), code);
}

// Narrows an ASN integer to int through AsnIntType; every numeric field read from a message goes
// through here.
int Int(const AsnInt& value) { return static_cast<int>(static_cast<AsnIntType>(value)); }

// Copies one ASN entry into a plain TrapServerState so the result does not depend on the response
// message. iSecurityLevel is optional: when it is absent, the field keeps the TrapServerState
// default. Sub-entries keep their order.
TrapServerState CopyEntry(const AsnTrapServerInfo& e) {
  TrapServerState s;
  s.iIndex = Int(e.iIndex);
  s.strName = e.strName.str();
  s.iPort = Int(e.iPort);
  s.strCommunity = e.strCommunity.str();
  s.strIPAddr = e.strIPAddr.str();
  s.iSnmpVersion = Int(e.iSnmpVersion);
  s.strUserName = e.strUserName.str();
  s.iScope = Int(e.iScope);
  s.iState = Int(e.iState);
  if (e.iSecurityLevel != nullptr) s.iSecurityLevel = Int(*e.iSecurityLevel);
  s.iFilterMode = Int(e.iFilterMode);
  for (const AsnTrapServerSubInfo& sub : e.subInfos) {
    TrapServerState::SubInfo copy;
    copy.iNeID = Int(sub.iNeID);
    copy.iNeType = Int(sub.iNeType);
    copy.iSeverity = Int(sub.iSeverity);
    copy.iEventType = Int(sub.iEventType);
    copy.strFilter = sub.strFilter.str();
    copy.iEnable = Int(sub.iEnable);
    copy.iReserved = Int(sub.iReserved);
    s.subInfos.push_back(copy);
  }
  return s;
}

}  // namespace

// This node is the master when one of its addresses equals the configured primary fixed IP.
// Interface addresses are tried first, and host-name addresses only when the interfaces give none.
// The list is cleared before the fallback so partial results are not mixed in. With no address at
// all the answer is false.
bool IsMasterNode() {
  std::list<std::string> ips;
  int count = GetAllIPEx(ips);
  if (count <= 0) {
    TraceWarn("[IsMasterNode] The count of all ips is %d", count);
    ips.clear();
    count = GetAllIP(ips);
    if (count <= 0) {
      TraceWarn("[IsMasterNode2] The count of all ips is %d", count);
      return false;
    }
  }
  const std::string primary = GetPrimaryIP();
  // Not being the master is an answer, not a failure: information level.
  TraceInfo("[IsMasterNode] Primary fix ip is %s", primary.c_str());
  // The local addresses are logged in one record, and only when none of them matches.
  std::string seen;
  for (const std::string& ip : ips) {
    if (ip == primary) return true;
    seen += "[IsMasterNode] Local ip is " + ip + "\n";
  }
  TraceInfo("%s", seen.c_str());
  return false;
}

// Asks another node's process whether that node is the master. A send failure is reported as "not
// master".
bool IsMasterNode(CProcID& target) {
  AsnInt request(0);
  // An exchange that decodes nothing must not read as "master" (0).
  AsnInt response(1);
  const SMsgTarget to = PlainTarget(target);
  const int sent = SynSendMsg(to, CMD_IS_MASTER_NODE, request, &response, kSendWait);
  if (sent != 0) {
    LogSendFailure("IsMasterNode", to, sent);
    return false;
  }
  // The remote handler answers 0 for master and 1 otherwise, as AnswerIsMasterNode encodes it.
  return Int(response) == 0;
}

std::string GetPrimaryIP() {
  std::string ip;
  QUORVcommon::SysConfigure().getPrimaryFixIP(ip);
  return ip;
}

// The system is distributed when any host record from the system configuration has type 1. A
// failed configuration read counts as not distributed.
bool IsDistNMS() {
  std::vector<std::map<std::string, std::string>> hosts;
  const int rc = QUORVcommon::SysConfigure().getHostInfos(hosts);
  if (rc != 0) {
    Trace("[IsDistNMS] getHostInfos failed, ret: %d", rc);
    return false;
  }
  bool distributed = false;
  std::string seen;
  for (const std::map<std::string, std::string>& host : hosts) {
    const auto name = host.find("fixedServerName");
    const auto type = host.find("type");
    const std::string typeText = type != host.end() ? type->second : std::string();
    seen += "[IsDistNMS] fixedServerName: " +
            (name != host.end() ? name->second : std::string()) + ", type: " + typeText + "\n";
    // A missing or non-numeric "type" reads as 0 through atoi. For example, types "0" and "1" give
    // true, while "abc" alone gives false. The loop keeps going after a match so that every host
    // is logged.
    if (std::atoi(typeText.c_str()) == 1) distributed = true;
  }
  Trace("%s", seen.c_str());
  return distributed;
}

// A non-zero scope ties the server to whichever node owns its IP address; scope 0 ties it to the
// master node. Every call with scope 0 reads the local addresses again.
bool TrapServerOnThisNode(const AsnTrapServerInfo& entry) {
  return Int(entry.iScope) != 0 ? IsLocalIP(entry.strIPAddr.str()) : IsMasterNode();
}

// A non-zero error code in the answer is returned as is, and `out` is left untouched. Entries are
// appended, so `out` keeps whatever it held before the call.
int DoTrapServerResult(AsnCltToSvrGetTrapServerResp& response, std::list<TrapServerState>& out,
                       bool filter) {
  const int error = Int(response.iErrorCode);
  if (error != 0) {
    Trace("[DoTrapServerResult] Error from FaultDm is %d.", error);
    return error;
  }
  for (const AsnTrapServerInfo& entry : response.trapServers) {
    // Empty entries are dropped whether or not filtering is on.
    if (entry.IsEmpty()) continue;
    if (filter && !TrapServerOnThisNode(entry)) continue;
    out.push_back(CopyEntry(entry));
  }
  // The logged count is the size of `out`, so it includes entries that were already there before
  // the call.
  Trace("[DoTrapServerResult] The count of trap server is %d", static_cast<int>(out.size()));
  return 0;
}

// Asks the fault domain for all trap servers and keeps only those that belong to this node.
// Returns the send code when the send fails, otherwise DoTrapServerResult's result.
int GetLocalTrapServer(std::list<TrapServerState>& out) {
  AsnCltToSvrGetTrapServerReq request;
  request.iRequestType = kAllTrapServers;
  AsnCltToSvrGetTrapServerResp response;
  const SMsgTarget fault = FaultDomain();
  const int sent = SynSendMsg(fault, CMD_FAULT_GET_TRAP_SERVER, request, &response, kSendWait);
  if (sent != 0) {
    LogSendFailure("GetLocalTrapServer", fault, sent);
    return sent;
  }
  return DoTrapServerResult(response, out, true);
}

// The target answers through AnswerRemoteTrapServer, which filters on its own side, so no
// filtering is done here.
int GetRemoteTrapServer(std::list<TrapServerState>& out, CProcID& target) {
  AsnCltToSvrGetTrapServerReq request;
  request.iRequestType = kAllTrapServers;
  AsnCltToSvrGetTrapServerResp response;
  const SMsgTarget to = PlainTarget(target);
  const int sent = SynSendMsg(to, CMD_GET_REMOTE_TRAP_SERVER, request, &response, kSendWait);
  if (sent != 0) {
    LogSendFailure("GetRemoteTrapServer", to, sent);
    return sent;
  }
  // The target has kept only its own node's trap servers.
  return DoTrapServerResult(response, out, false);
}

namespace {

// Factories the command registry uses to build each command's request and response objects.
AsnType* NewInt() { return new AsnInt; }
AsnType* NewTrapReq() { return new AsnCltToSvrGetTrapServerReq; }
AsnType* NewTrapResp() { return new AsnCltToSvrGetTrapServerResp; }

// Command 4193182: 0 when this node is the master, else 1.
void AnswerIsMasterNode(AsnType*, AsnType* resp, QuorvGnlTask*) {
  // Writes 0 for master and 1 otherwise; IsMasterNode(CProcID&) depends on this encoding.
  if (resp != nullptr) *static_cast<AsnInt*>(resp) = IsMasterNode() ? 0 : 1;
}

// Command 0xB00012: the fault domain's trap servers that belong to this node.
void AnswerRemoteTrapServer(AsnType* req, AsnType* resp, QuorvGnlTask*) {
  // The request is forwarded unchanged, so the asker's iRequestType reaches the fault domain. The
  // fault domain's answer is written straight into the response that goes back to the asker.
  auto* request = static_cast<AsnCltToSvrGetTrapServerReq*>(req);
  auto* response = static_cast<AsnCltToSvrGetTrapServerResp*>(resp);
  if (request == nullptr || response == nullptr) return;
  const SMsgTarget fault = FaultDomain();
  const int sent = SynSendMsg(fault, CMD_FAULT_GET_TRAP_SERVER, *request, response, kSendWait);
  if (sent != 0) {
    LogSendFailure("GetRemoteTrapServer", fault, sent);
    // The asker must not read a failed forward as "no trap servers".
    response->iErrorCode = sent;
    response->trapServers.Clear();
    return;
  }
  const int error = Int(response->iErrorCode);
  if (error != 0) {
    Trace("[GetRemoteTrapServer] Error from FaultDm is %d.", error);
    // An error answer from the fault domain goes back to the asker unfiltered.
    return;
  }
  AsnTrapServerInfoList& list = response->trapServers;
  Trace("[GetRemoteTrapServer] The count of fault's Response trap server is %d",
        static_cast<int>(list.Count()));
  // Filters the list in place, removing empty entries and entries not on this node. The cursor is
  // advanced only past entries that are kept.
  list.SetCurrToFirst();
  while (AsnTrapServerInfo* entry = list.Curr()) {
    if (entry->IsEmpty() || !TrapServerOnThisNode(*entry)) {
      // Checked before the removal, while the entry still exists. When the last entry is removed,
      // the loop stops instead of reading Curr() again.
      const bool wasLast = entry == list.Last();
      list.RemoveCurrFromList();
      if (wasLast) break;
    } else {
      list.GoNext();
    }
  }
  Trace("[GetRemoteTrapServer] The count of Response trap server is %d",
        static_cast<int>(list.Count()));
}

// Static objects that bind each command to its factories and handler when they are constructed.
// The task manager number and the final flag are passed through unchanged.
TModel_RegisterCmd g_isMasterNode(CMD_IS_MASTER_NODE, NewInt, NewInt, kFrameTaskMgrNo, CreateQuorvGnlTask,
                                  AnswerIsMasterNode, true);
TModel_RegisterCmd g_remoteTrapServer(CMD_GET_REMOTE_TRAP_SERVER, NewTrapReq, NewTrapResp, kFrameTaskMgrNo,
                                      CreateQuorvGnlTask, AnswerRemoteTrapServer, true);

}  // namespace

}  // namespace Tessel
