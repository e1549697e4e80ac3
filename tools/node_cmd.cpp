// tessel node: which local address reaches a remote one and why, whether a
// node is the master, and the trap servers of a node.
#include <tessel/node.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <list>
#include <string>

#include <tessel/platform/bus/bus.h>
#include <tessel/platform/log/log_process.h>
#include "tools/commands.h"

namespace tesseltool {

namespace {

void PrintNodeHelp() {
  std::fputs(
      "usage: tessel node [--root DIR] local-ip <remote-address> [--bus ENDPOINT]\n"
      "       tessel node [--root DIR] master [--proc TYPE/HANDLE] [--bus ENDPOINT]\n"
      "       tessel node [--root DIR] trap-servers [--proc TYPE/HANDLE] [--bus ENDPOINT]\n"
      "\n"
      "Node services of the installation (--root, or QUORV_SERVER_PATH):\n"
      "  local-ip      the local address (or the NAT address in front of it) that a\n"
      "                node at <remote-address> should use to reach this node, and\n"
      "                which step decided: the main controller (process 3001), the\n"
      "                address table of the registry, or an ICMP echo probe\n"
      "  master        whether this node is the master (it owns the primary fixed\n"
      "                address), and whether the installation is distributed; with\n"
      "                --proc, whether the node of that process is the master\n"
      "  trap-servers  the trap servers of this node, as the fault domain process\n"
      "                (56) knows them; with --proc, those of that process's node\n"
      "\n"
      "options:\n"
      "  --root DIR          the installation folder (default: QUORV_SERVER_PATH)\n"
      "  --proc TYPE/HANDLE  a process on the bus, for example 400/1\n"
      "  --bus ENDPOINT      the bus to join (default: the QUORV_BUS setting); local-ip\n"
      "                      joins only when given it (to ask the main controller),\n"
      "                      master only with --proc\n"
      "  -h, --help          show this help\n"
      "\n"
      "exit status: 0 answered; 1 no answer could be had; 2 wrong command line\n"
      "(also a remote address that is not an IP address).\n",
      stdout);
}

// The tool's own identity on the bus: a type of its own, a handle per run.
const unsigned short kToolType = 3990;

// Filled by RunNode from the command line: what holds the question (local-ip, master or
// trap-servers), remote is set only for local-ip, and endpoint starts as the configured bus, with
// busGiven recording that --bus replaced it. proc means something only when hasProc is true.
struct NodeOptions {
  std::string what;
  std::string remote;
  std::string endpoint;
  bool busGiven = false;
  bool hasProc = false;
  CProcID proc;
};

// Accepts TYPE/HANDLE with both parts decimal and at most 0xFFFF, e.g. "400/1" gives type 400 and
// handle 1. The slash must be neither first nor last, the type must end exactly at the slash
// ("4x/1" fails), and the handle must run to the end of the text. proc is written only after every
// check passes, so a rejected text leaves it unchanged.
bool ParseProc(const std::string& text, CProcID& proc) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == text.size()) return false;
  char* end = nullptr;
  const unsigned long type = std::strtoul(text.c_str(), &end, 10);
  // A negative type such as "-1" is wrapped by strtoul to a huge value and is refused by the
  // 0xFFFF limit.
  if (end != text.c_str() + slash || type > 0xFFFF) return false;
  const unsigned long handle = std::strtoul(text.c_str() + slash + 1, &end, 10);
  if (*end != '\0' || handle > 0xFFFF) return false;
  proc.procType = static_cast<unsigned int>(type);
  proc.procHandle = static_cast<unsigned int>(handle);
  return true;
}

// Joins the bus with a frame task manager, so that the library's commands
// are served while the tool asks.
bool Join(const std::string& endpoint) {
  // The handle is the process id folded into 1..0xFFFF, so it is never 0: pid 65535 gives 0 + 1 =
  // 1, and pid 70000 gives 4465 + 1 = 4466.
  QuorvSetProcIdentity(kToolType, static_cast<unsigned short>(getpid() % 0xFFFF + 1));
  // A null result from QuorvJoinBus counts as not joined, and callers take false as the endpoint
  // being unreachable.
  return QuorvJoinBus(Tessel::kFrameTaskMgrNo, 2, endpoint, 1000) != nullptr;
}

bool IsIpAddress(const std::string& text) {
  // The buffer is sized for an IPv6 address, which also holds an IPv4 one. Only the return codes
  // matter and the parsed bytes are dropped, so host names are not accepted.
  unsigned char addr[sizeof(in6_addr)];
  return inet_pton(AF_INET, text.c_str(), addr) == 1 || inet_pton(AF_INET6, text.c_str(), addr) == 1;
}

std::string ProcText(const CProcID& p) {
  return std::to_string(p.procType) + "/" + std::to_string(p.procHandle);
}

int Failed(const std::string& text) {
  std::fprintf(stderr, "tessel: node: %s\n", text.c_str());
  return kExitFailure;
}

// Codes are printed in upper-case hex, e.g. 3054 gives 0xBEE.
std::string Hex(unsigned long code) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lX", code);
  return text;
}

// Asks the library for the local address facing o.remote, along with the step that produced it.
// onBus changes only how an address-table answer is explained: with the bus joined it means the
// main controller gave no answer, and without it the controller was never asked.
int LocalIp(const NodeOptions& o, bool onBus) {
  std::string local;
  Tessel::LocalIpSource source;
  const unsigned long rc = Tessel::GetLocalIpByRemoteIp(o.remote, local, source);
  // Any non-zero code means no step produced an address; the code goes into the message in hex.
  if (rc != 0) {
    return Failed("no local address found for " + o.remote + ": the main controller, the " +
                  "address table and the probe gave none (code " + Hex(rc) + ")");
  }
  const char* why = "";
  switch (source) {
    case Tessel::LOCAL_IP_MC:
      why = "main controller";
      break;
    case Tessel::LOCAL_IP_TABLE:
      why = onBus ? "address table (the main controller did not answer)"
                  : "address table (not on the bus)";
      break;
    // Any source other than the controller or the table is reported as the probe.
    default:
      why = "ICMP probe";
      break;
  }
  std::printf("remote address: %s\nlocal address:  %s\ndecided by:     %s\n", o.remote.c_str(),
              local.c_str(), why);
  return kExitOk;
}

// With --proc, asks over the bus about that process's node. A false reply cannot tell "not master"
// from "no answer", so both still exit 0. Without --proc, only local queries are made and the bus
// is never joined.
int Master(NodeOptions& o) {
  if (o.hasProc) {
    const bool master = Tessel::IsMasterNode(o.proc);
    std::printf("process %s: %s\n", ProcText(o.proc).c_str(),
                master ? "its node is the master" : "its node is not the master, or it did not answer");
    return kExitOk;
  }
  const std::string primary = Tessel::GetPrimaryIP();
  std::printf("this node: %s\nprimary fixed address: %s\ndistributed installation: %s\n",
              Tessel::IsMasterNode() ? "master" : "not the master",
              primary.empty() ? "(not configured)" : primary.c_str(),
              Tessel::IsDistNMS() ? "yes" : "no");
  return kExitOk;
}

// Fills servers from the fault domain of this node, or over the bus from the node of o.proc. Any
// non-zero code ends with failure, and nothing is listed.
int TrapServers(NodeOptions& o) {
  std::list<Tessel::TrapServerState> servers;
  const int rc = o.hasProc ? Tessel::GetRemoteTrapServer(servers, o.proc)
                           : Tessel::GetLocalTrapServer(servers);
  if (rc != 0) {
    return Failed(std::string("no trap servers: ") +
                  (o.hasProc ? "process " + ProcText(o.proc) : std::string("the fault domain")) +
                  " answered with code " + Hex(static_cast<unsigned int>(rc)));
  }
  std::printf("trap servers of %s: %zu\n",
              o.hasProc ? ("the node of process " + ProcText(o.proc)).c_str() : "this node",
              servers.size());
  for (const Tessel::TrapServerState& s : servers) {
    std::printf("  %s:%d  %-7s  %s  community=%s  snmp=%d  state=%d\n", s.strIPAddr.c_str(),
                s.iPort, s.iScope != 0 ? "node" : "cluster", s.strName.c_str(),
                s.strCommunity.c_str(), s.iSnmpVersion, s.iState);
  }
  return kExitOk;
}

// Parses the command line into NodeOptions and checks it. It joins the bus only when the question
// needs it, answers, and tears down the application manager before returning the answer's status.
int RunNode(const Args& args) {
  NodeOptions o;
  // Starts from the configured bus endpoint; a later --bus replaces it and sets busGiven.
  o.endpoint = QuorvGetBusEndpoint();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string a = args[i];
    if (IsHelp(a)) return kExitHelp;
    // TakeRoot consumes --root and its value, advancing i; kValue means it did so.
    const Option root = TakeRoot(args, &i);
    if (root == Option::kMissing) return UsageError("node", "--root needs a value");
    if (root == Option::kValue) continue;
    if (a == "--bus" || a == "--proc") {
      std::string value;
      if (TakeValue(args, &i, a, &value) == Option::kMissing) {
        return UsageError("node", a + " needs a value");
      }
      if (a == "--bus") {
        o.endpoint = value;
        o.busGiven = true;
      } else if (!ParseProc(value, o.proc)) {
        return UsageError("node", "--proc wants TYPE/HANDLE, not '" + value + "'");
      } else {
        o.hasProc = true;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      return UsageError("node", "unknown option '" + a + "'");
    } else if (o.what.empty()) {
      o.what = a;
    } else if (o.what == "local-ip" && o.remote.empty()) {
      o.remote = a;
    } else {
      return UsageError("node", "unexpected argument '" + a + "'");
    }
  }
  if (o.what.empty()) return UsageError("node", "say what to show: local-ip, master or trap-servers");
  if (o.what != "local-ip" && o.what != "master" && o.what != "trap-servers") {
    return UsageError("node", "no such question '" + o.what + "'");
  }
  if (o.what == "local-ip" && o.remote.empty()) {
    return UsageError("node", "local-ip needs the remote address");
  }
  if (o.what == "local-ip" && o.hasProc) return UsageError("node", "local-ip takes no --proc");
  if (o.what == "local-ip" && !IsIpAddress(o.remote)) {
    return UsageError("node", "'" + o.remote + "' is not an IP address");
  }

  // The library's own records would drown the answer; failures are told below.
  SetLibraryLogLevel(6);  // none
  // trap-servers always asks a process, and any --proc makes master ask one too.
  const bool needsBus = o.what == "trap-servers" || o.hasProc;
  // Joining waits for the bus; only what asks a process pays for that.
  const bool onBus = (needsBus || (o.what == "local-ip" && o.busGiven)) && Join(o.endpoint);
  if (needsBus && !onBus) {
    // The application manager is destroyed on this early exit, as on the normal one below.
    QuorvAppMgr::Destroy();
    return Failed("cannot join the bus at " + o.endpoint);
  }
  int status = kExitFailure;
  if (o.what == "local-ip") {
    status = LocalIp(o, onBus);
  } else if (o.what == "master") {
    status = Master(o);
  } else {
    status = TrapServers(o);
  }
  // Reached on every path once the options are accepted, whether or not a join was attempted.
  QuorvAppMgr::Destroy();
  return status;
}

}  // namespace

// Registers the node command: its name, one-line summary, runner and help printer.
const Command kNodeCommand = {
    "node", "the local address facing a remote one, the master node, trap servers", RunNode,
    PrintNodeHelp};

}  // namespace tesseltool
