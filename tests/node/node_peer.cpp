// A server process for the node tests: joins the bus under the identity its
// environment gives, runs with the addresses and installation its arguments
// give, and serves as a main controller or fault domain process when asked.
// Prints "ready" and runs until its standard input closes.
//
//   test_node_peer [addrs=a,b] [probe=<local address>] [server=<path>]
//                  [mc=<result>|<nms>/<nat>,...] [fault=<error>|<ip>/<scope>,...]
//
// In mc, "$" in an address stands for the address asked about.  Fault
// entries are numbered from 0 and their other fields derive from the
// number; iState carries the request's value.
#include <tessel/messaging.h>
#include <tessel/node.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <tessel/platform/asnmods/asn_frame.h>
#include <tessel/platform/asnmods/emf_common.h>
#include <tessel/platform/bus/bus.h>
#include <tessel/platform/bus/nats/tsan_suppressions.h>
#include "tests/node/fake_net.h"
#include "tests/support/crash_report.h"
#include "tests/support/peer_main.h"

namespace {

// Empty text gives no parts at all. Otherwise n separators give n+1 parts, empty ones included, so
// "a,,b" splits into {"a","","b"}.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  std::size_t pos = 0;
  while (true) {
    const std::size_t next = text.find(sep, pos);
    parts.push_back(text.substr(pos, next - pos));
    if (next == std::string::npos) break;
    pos = next + 1;
  }
  return parts;
}

// main sets these from the command line before joining the bus. The request handlers read them
// afterwards.
std::string g_mc, g_fault;
node_test::FakeNet g_net;

// Only the first '$' is replaced.
std::string Subst(std::string text, const std::string& asked) {
  const std::size_t at = text.find('$');
  if (at != std::string::npos) text.replace(at, 1, asked);
  return text;
}

// Answers a node-address request from g_mc. The number before '|' becomes iResult. Each
// comma-separated entry after it adds one node: the part before '/' is nmsIP, and the part after
// it is natIP. The address asked about is the first octet string of the request, or an empty
// string when the list is empty.
void AnswerAsMC(AsnType* req, AsnType* resp, QuorvGnlTask*) {
  auto* request = static_cast<asn_frame::AsnOctsList*>(req);
  auto* response = static_cast<asn_frame::AsnFrameGetNodeIPResponse*>(resp);
  const std::string asked = request->First() ? request->First()->str() : "";
  const std::vector<std::string> parts = Split(g_mc, '|');
  // atoi turns a missing or non-numeric result into 0.
  response->iResult = parts.empty() ? 0 : std::atoi(parts[0].c_str());
  for (const std::string& entry : Split(parts.size() > 1 ? parts[1] : "", ',')) {
    const std::vector<std::string> ip = Split(entry, '/');
    asn_frame::AsnFrameNodeIP* node = response->nodeIPList.Append();
    node->nmsIP = Subst(ip[0], asked);
    // natIP is left unset when an entry has no '/' or nothing follows it.
    if (ip.size() > 1 && !ip[1].empty()) node->natIP = new AsnOcts(Subst(ip[1], asked));
  }
}

// Builds one trap server per entry of g_fault. Every field except the address and the scope is
// derived from the entry's number, which starts at 0. This lets tests predict names, ports and
// communities exactly.
void AnswerAsFault(AsnType* req, AsnType* resp, QuorvGnlTask*) {
  auto* request = static_cast<AsnCltToSvrGetTrapServerReq*>(req);
  auto* response = static_cast<AsnCltToSvrGetTrapServerResp*>(resp);
  const std::vector<std::string> parts = Split(g_fault, '|');
  response->iErrorCode = parts.empty() ? 0 : std::atoi(parts[0].c_str());
  int i = 0;
  for (const std::string& entry : Split(parts.size() > 1 ? parts[1] : "", ',')) {
    const std::vector<std::string> ip = Split(entry, '/');
    AsnTrapServerInfo* e = response->trapServers.Append();
    e->iIndex = i;
    e->strName = "ts" + std::to_string(i);
    e->iPort = 162 + i;
    e->strCommunity = "public" + std::to_string(i);
    e->strIPAddr = ip[0];
    e->iSnmpVersion = 2;
    e->strUserName = "u" + std::to_string(i);
    e->iScope = ip.size() > 1 ? std::atoi(ip[1].c_str()) : 0;
    // The request's type is echoed back in iState, so the caller's value can be seen in the
    // output.
    e->iState = request->iRequestType;
    // Only entries with odd numbers carry a security level.
    if (i % 2 == 1) e->iSecurityLevel = new AsnInt(3);
    e->iFilterMode = i * 10;
    AsnTrapServerSubInfo* sub = e->subInfos.Append();
    sub->iNeID = i;
    sub->iNeType = 1;
    sub->iSeverity = 2;
    sub->iEventType = 3;
    sub->strFilter = "f" + std::to_string(i);
    sub->iEnable = 1;
    sub->iReserved = 0;
    ++i;
  }
}

// Factories that the registrations below use to create request and response objects.
AsnType* NewOctsList() { return new asn_frame::AsnOctsList; }
AsnType* NewNodeIPResp() { return new asn_frame::AsnFrameGetNodeIPResponse; }
AsnType* NewTrapReq() { return new AsnCltToSvrGetTrapServerReq; }
AsnType* NewTrapResp() { return new AsnCltToSvrGetTrapServerResp; }

// These objects are constructed during static initialisation, before main runs. Each one connects
// a command number to its factories and its handler.
TModel_RegisterCmd g_mcCmd(Tessel::CMD_MC_GET_NODE_IP, NewOctsList, NewNodeIPResp, 0,
                           CreateQuorvGnlTask, AnswerAsMC, true);
TModel_RegisterCmd g_faultCmd(Tessel::CMD_FAULT_GET_TRAP_SERVER, NewTrapReq, NewTrapResp, 0,
                              CreateQuorvGnlTask, AnswerAsFault, true);

}  // namespace

int main(int argc, char** argv) {
  tessel_test::InstallCrashReport();
  // Opening a probe fails with EPERM unless a probe= argument clears the error and supplies the
  // local address for the echo.
  g_net.openErr = EPERM;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::size_t eq = arg.find('=');
    // Arguments with an unknown key are ignored.
    const std::string key = arg.substr(0, eq), value = arg.substr(eq + 1);
    if (key == "addrs") {
      g_net.ifAddrs = Split(value, ',');
      // The host's addresses are the same list as the interface addresses.
      g_net.hostAddrs = g_net.ifAddrs;
    } else if (key == "probe") {
      g_net.openErr = 0;
      g_net.echoLocal = value;
    } else if (key == "server") {
      setenv("QUORV_SERVER_PATH", value.c_str(), 1);
    } else if (key == "mc") {
      g_mc = value;
    } else if (key == "fault") {
      g_fault = value;
    }
  }
  // The fake network takes effect for the whole process here. It is swapped back out after serving
  // ends.
  QuorvNet::Swap(&g_net);

  // When joining fails, the peer prints no "ready" line and exits with status 1.
  if (QuorvJoinBus(Tessel::kFrameTaskMgrNo, QuorvGetProcId() == 3001 ? 50 : 10) == nullptr) {
    std::fprintf(stderr, "test_node_peer: cannot join the bus\n");
    return 1;
  }
  tessel_test::SayReadyAndServe();
  QuorvAppMgr::Destroy();
  QuorvNet::Swap(nullptr);
  return 0;
}
