// Which local address a remote node should use to reach this one.
#include <tessel/db_guard.h>
#include <tessel/db_sql.h>
#include <tessel/db_status.h>
#include <tessel/errors.h>
#include <tessel/trace.h>

#include <arpa/inet.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "db/frm_mcdb_pool.h"
#include "node/node_internal.h"
#include <tessel/platform/net/net.h>

namespace Tessel {

namespace {

// Process type of the main controller that GetLocalIpByRemoteIp asks first.
const unsigned int kMainController = 3001;
// Seconds DoPing2 waits on each receive pass.
const int kPingWait = 2;
const char kLoopback[] = "127.0.0.1";

// Host-order number of a dotted IPv4 address; false when `text` is not one.
bool ParseIPv4(const std::string& text, uint32_t& out) {
  in_addr addr;
  if (inet_pton(AF_INET, text.c_str(), &addr) != 1) return false;
  out = ntohl(addr.s_addr);
  return true;
}

std::string Dotted(const in_addr& addr) {
  char text[INET_ADDRSTRLEN] = "";
  // If the conversion fails the result is an empty string, because the buffer starts empty.
  inet_ntop(AF_INET, &addr, text, sizeof text);
  return text;
}

// RFC 1071 checksum.
uint16_t InternetChecksum(const unsigned char* data, std::size_t len) {
  // Adds 16-bit big-endian words, padding an odd last byte with a zero low byte. Carries are
  // folded back until the sum fits in 16 bits, then the result is inverted. For example, words
  // 0x0800 and 0x1234 sum to 0x1A34, which gives 0xE5CB.
  uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < len; i += 2) sum += (data[i] << 8) | data[i + 1];
  if (len & 1) sum += data[len - 1] << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

unsigned short ThreadEchoId() {
  // The low 16 bits of the thread id become the echo identifier. Threads whose ids differ in those
  // bits get different identifiers.
  return static_cast<unsigned short>(syscall(SYS_gettid) & 0xFFFF);
}

// One received ICMP message and where it travelled.
struct EchoReply {
  // -1 marks a reply that has not been parsed.
  int type = -1;
  unsigned short id = 0;
  unsigned short seq = 0;
  std::string source;
  std::string dest;
};

// Reads a reply as the socket hands it over: a whole IP packet (raw) or the
// ICMP message alone (datagram).  False when it is too short to hold what
// is read from it.
bool ParseReply(const unsigned char* buf, std::size_t len, bool datagram, const in_addr& from,
                const in_addr& to, EchoReply& reply) {
  // For a datagram socket the ICMP message starts at byte 0, and the addresses come from the
  // socket's receive call.
  std::size_t icmp = 0;
  if (datagram) {
    reply.source = Dotted(from);
    reply.dest = Dotted(to);
  } else {
    if (len < 1) return false;
    // The IP header length is the low nibble of the first byte, in 4-byte words; for example, 0x45
    // gives 20. A length under 20, or one longer than the data received, is rejected.
    icmp = static_cast<std::size_t>(buf[0] & 0x0F) * 4;
    if (icmp < 20 || len < icmp) return false;
    in_addr src, dst;
    // The IPv4 source and destination addresses are at byte offsets 12 and 16.
    std::memcpy(&src, buf + 12, 4);
    std::memcpy(&dst, buf + 16, 4);
    reply.source = Dotted(src);
    reply.dest = Dotted(dst);
  }
  // The ICMP header is 8 bytes. Type is byte 0; the identifier and sequence are big-endian at
  // bytes 4 and 6.
  if (len < icmp + 8) return false;
  reply.type = buf[icmp];
  reply.id = static_cast<unsigned short>((buf[icmp + 4] << 8) | buf[icmp + 5]);
  reply.seq = static_cast<unsigned short>((buf[icmp + 6] << 8) | buf[icmp + 7]);
  return true;
}

// This node's addresses: the interfaces', else the host name's.  `tag` and
// `tag2` name the caller in the two failure lines.  0 addresses on failure.
std::size_t CollectLocalIPs(std::list<std::string>& ips, const char* tag, const char* tag2) {
  // Same fallback as IsMasterNode. The list is cleared after each failure so it never holds
  // partial results.
  int count = GetAllIPEx(ips);
  if (count <= 0) {
    Trace("[%s] The count of all ips is %d", tag, count);
    ips.clear();
    count = GetAllIP(ips);
    if (count <= 0) {
      Trace("[%s] The count of all ips is %d", tag2, count);
      ips.clear();
    }
  }
  return ips.size();
}

}  // namespace

// Appends each resolved address of the node name to `out` without clearing it first. The returned
// count includes addresses that failed conversion, so it can be larger than the number appended.
int GetAllIP(std::list<std::string>& out) {
  QuorvNet* net = QuorvNet::Instance();
  std::string nodeName;
  int err = net->NodeName(nodeName);
  if (err != 0) {
    Trace("[GetAllIP] uname failure, lasterror = %d", err);
    return 0;
  }
  Trace("[GetAllIP] nodeName = %s", nodeName.c_str());
  std::vector<in_addr> addrs;
  err = net->HostAddresses(nodeName, addrs);
  if (err != 0) {
    Trace("[GetAllIP] gethostbyname failure, lasterror = %d", err);
    return 0;
  }
  int count = 0;
  for (const in_addr& addr : addrs) {
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &addr, text, sizeof text) == nullptr) {
      Trace("[GetAllIP] inet_ntoa is NULL: %d", count);
    } else {
      out.push_back(text);
    }
    ++count;
  }
  Trace("[GetAllIP] Count of all ip is %d", count);
  return count;
}

int GetAllIPEx(std::list<std::string>& out) {
  std::vector<std::string> addrs;
  const int err = QuorvNet::Instance()->InterfaceAddresses(addrs);
  if (err != 0) {
    Trace("[GetAllIPEx] get_ip_interfaces failure, lasterror = %d", err);
    return 0;
  }
  // Appends without clearing. On error nothing is appended and the result is 0.
  out.insert(out.end(), addrs.begin(), addrs.end());
  return static_cast<int>(addrs.size());
}

bool IsLocalIP(const std::string& ip) {
  Trace("[IsLocalIP] strIP = %s", ip.c_str());
  std::list<std::string> ips;
  if (CollectLocalIPs(ips, "IsLocalIP", "IsLocalIP2") == 0) return false;
  std::string seen;
  for (const std::string& local : ips) {
    if (local == ip) return true;
    seen += local;
  }
  Trace("%s", seen.c_str());
  return false;
}

int GetNmsIPOrNATIP(std::string& out, const std::string& localAddress,
                    const asn_frame::AsnFrameNodeIPList& nodes) {
  std::string seen;
  int result = -1;
  for (const asn_frame::AsnFrameNodeIP& node : nodes) {
    seen += "[GetNmsIPOrNATIP] nmsIP is " + node.nmsIP.str();
    if (node.nmsIP.str() == localAddress) {
      out = node.natIP != nullptr && node.natIP->Len() != 0 ? node.natIP->str() : node.nmsIP.str();
      result = 0;
      break;
    }
  }
  LogError(0, seen);
  return result;
}

unsigned long GetLocalIpRspFromDB(const std::string& remoteIP,
                                  asn_frame::AsnFrameGetNodeIPResponse& response) {
  const std::string sql = "select beginNEIP, endNEIP, nmsip, natip from " +
                          CombineDbNameObject("MCDB", "tbl_neip2nmsip");
  Trace("SelectDBIPTable. sql: %s", sql.c_str());
  struct Row {
    std::string begin, end, nms, nat;
  };
  // Rows are copied out first so the pooled connection is released before the response is built.
  std::vector<Row> rows;
  {
    CDBConnectionGuard guard(CFrmMCDBConnectPool::Instance());
    RWDBResult result = guard.Connection().executeSql(sql);
    const unsigned long code = GetDBErrCode(result, sql.c_str());
    if (code != 0) {
      Trace("SelectMCDBIPTable failed.");
      return code;
    }
    // A result may hold several tables, and the rows of each one are read.
    for (RWDBTable table = result.table(); table.isValid(); table = result.table()) {
      RWDBReader reader = table.reader();
      while (reader()) {
        Row row;
        reader >> row.begin >> row.end >> row.nms >> row.nat;
        rows.push_back(row);
      }
    }
  }

  // Clearing here also drops anything a failed main-controller exchange may have left in the
  // response.
  response.nodeIPList.Clear();
  uint32_t remote = 0;
  // A malformed remote address is in no range.
  const bool remoteOk = ParseIPv4(remoteIP, remote);
  std::string seen;
  for (const Row& row : rows) {
    uint32_t begin = 0, end = 0;
    if (!ParseIPv4(row.begin, begin) || !ParseIPv4(row.end, end)) {
      Trace("[GetLocalIpRspFromDB] skip row with bad range, beginIP=%s, endIP=%s",
            row.begin.c_str(), row.end.c_str());
      continue;
    }
    char line[160];
    std::snprintf(line, sizeof line, "[GetLocalIpRspFromDB] ulRemoteIP=%d, beginIP=%d, endIP=%d\n",
                  static_cast<int>(remote), static_cast<int>(begin), static_cast<int>(end));
    seen += line;
    if (!remoteOk || remote < begin || remote > end) continue;
    // The entry is appended before its columns are checked, so a row with both addresses empty
    // still adds an entry with default fields.
    asn_frame::AsnFrameNodeIP* entry = response.nodeIPList.Append();
    if (!row.nat.empty()) {
      Trace("[GetLocalIpRspFromDB] NAT IP is %s", row.nat.c_str());
      entry->natIP = new AsnOcts(row.nat);
    }
    if (!row.nms.empty()) {
      Trace("[GetLocalIpRspFromDB] NMS IP is %s", row.nms.c_str());
      entry->nmsIP = row.nms;
    }
  }
  // Returns success once the query has run, even when no row matched.
  response.iResult = 0;
  LogInfo(seen);
  return 0;
}

// Sends one echo request and reads replies until the answer to it arrives. That reply's
// destination is the local address the remote host sends to. The socket is closed on every exit.
unsigned long DoPing2(const std::string& remoteIP, std::string& localIP, int iTimeOut) {
  Trace("[DoPing2] RemoteIP is %s, iTimeOut = %d", remoteIP.c_str(), iTimeOut);
  Trace("[DoPing2] os is not linux");
  QuorvNet* net = QuorvNet::Instance();
  int err = 0;
  std::unique_ptr<QuorvProbeSocket> sock = net->OpenProbe(err);
  if (!sock) {
    Trace("[DoPing2] create socket failure, lasterror is %d", err);
    return ERR_PING_FAILED;
  }
  // Shared failure exit: closes the socket and returns ERR_PING_FAILED whatever the close returns.
  const auto fail = [&sock]() {
    if (sock->Close() != 0) Trace("[DoPing2] Close socket error, lasterror = %d", errno);
    return ERR_PING_FAILED;
  };

  int bufSize = 0;
  // The buffer is enlarged tenfold only when its current size can be read.
  if (sock->GetRecvBufSize(bufSize) == 0) sock->SetRecvBufSize(bufSize * 10);

  in_addr remote;
  if (inet_pton(AF_INET, remoteIP.c_str(), &remote) != 1) {
    Trace("[DoPing2] send echo failure, lasterror = %d ", EINVAL);
    return fail();
  }
  const unsigned short written = ThreadEchoId();
  // 16 bytes: type 8, code 0, checksum bytes zero while the sum is computed, identifier
  // big-endian, sequence 0, then eight zero payload bytes.
  unsigned char request[16] = {8, 0, 0, 0, static_cast<unsigned char>(written >> 8),
                               static_cast<unsigned char>(written & 0xFF), 0, 0};
  const uint16_t sum = InternetChecksum(request, sizeof request);
  request[2] = static_cast<unsigned char>(sum >> 8);
  request[3] = static_cast<unsigned char>(sum & 0xFF);
  if (sock->SendTo(request, sizeof request, remote) < 0) {
    Trace("[DoPing2] send echo failure, lasterror = %d ", errno);
    return fail();
  }
  // Replies are matched on the identifier the socket reports through EchoId, not directly on the
  // value written.
  const unsigned short expectedId = sock->EchoId(written);

  // Each wait is iTimeOut seconds plus 100 ms; for example, 2 gives 2100 ms. A single wait with
  // nothing to read ends the probe.
  const int waitMs = iTimeOut * 1000 + 100;
  double start = 0;
  bool limitPassed = false;
  // If the start time cannot be read, the 10-second limit counts as already passed, leaving only
  // the pass count to stop the loop.
  if (net->MonotonicSeconds(start) != 0) {
    Trace("[DoPing2] gmtime_r begin time fail.");
    limitPassed = true;
  }
  unsigned char buf[2048];
  for (int pass = 1;; ++pass) {
    const int ready = sock->WaitReadable(waitMs);
    if (ready < 0) {
      Trace("[DoPing2] select error, lasterror = %d handler=%d ", errno, sock->Handle());
      return fail();
    }
    if (ready == 0) {
      Trace("[DoPing2] TimeOut. nRet = %d", ready);
      return fail();
    }
    in_addr from, to;
    const ssize_t n = sock->Recv(buf, sizeof buf, from, to);
    if (n < 0) {
      Trace("[DoPing2] RecvEchoReply error, lasterror = %d", errno);
      return fail();
    }
    Trace("[DoPing] Receive echo reply, nRet = %d", static_cast<int>(n));
    EchoReply reply;
    if (!ParseReply(buf, static_cast<std::size_t>(n), sock->IsDatagram(), from, to, reply)) {
      Trace("[DoPing2] reply too short, nRet = %d", static_cast<int>(n));
    } else {
      Trace("[DoPing2] Message type is:%d, Source IP is:%s, Dest IP is:%s", reply.type,
            reply.source.c_str(), reply.dest.c_str());
      // Only the answer to our own request decides.
      if (reply.type == 0 && reply.id == expectedId && reply.seq == 0 &&
          reply.source == remoteIP && reply.dest != kLoopback && reply.dest != "0.0.0.0") {
        localIP = reply.dest;
        Trace("[DoPing2] Localip is %s", localIP.c_str());
        if (sock->Close() != 0) {
          Trace("[DoPing2] Close socket error, lasterror = %d", errno);
          return ERR_PING_FAILED;
        }
        return 0;
      }
    }
    // Replies that do not match keep the loop going. It stops after more than 10 passes once 10
    // seconds have gone by, or after more than 100 passes in any case. For example, pass 11 at 12
    // seconds fails, while pass 11 at 3 seconds continues.
    if (!limitPassed) {
      double now = 0;
      if (net->MonotonicSeconds(now) != 0) {
        Trace("[DoPing2] gmtime_r current time fail.");
        limitPassed = true;
      } else if (now - start > 10) {
        Trace("[DoPing2] exceed 10 seconds.");
        limitPassed = true;
      }
    }
    if (pass > 10 && limitPassed) {
      Trace("[DoPing2] it can not receive reply message in 10 times and exceed 10 seconds.");
      return fail();
    }
    if (pass > 100) {
      Trace("[DoPing2] it can not receive reply message in 100 times.");
      return fail();
    }
  }
}

unsigned long GetLocalIpByRemoteIp(const std::string& remoteIP, std::string& localIP,
                                   LocalIpSource& source) {
  // Tries the main controller first, then the registry table, and matches local addresses against
  // the answer. Every dead end falls back to the ping probe. `source` tells which step supplied
  // localIP and stays LOCAL_IP_NONE on failure.
  source = LOCAL_IP_NONE;
  const auto probe = [&]() {
    const unsigned long rc = DoPing2(remoteIP, localIP, kPingWait);
    if (rc == 0) source = LOCAL_IP_PROBE;
    return rc;
  };
  asn_frame::AsnOctsList request;
  *request.Append() = remoteIP;
  asn_frame::AsnFrameGetNodeIPResponse response;
  SMsgTarget mc;
  mc.procType = kMainController;
  LocalIpSource answered = LOCAL_IP_MC;
  const int sent = SynSendMsg(mc, CMD_MC_GET_NODE_IP, request, &response, kSendWait);
  if (sent != 0) {
    Trace("[GetLocalIpByRemoteIp] send message to MC failure, iRet = %d", sent);
    // If the table read fails as well, the probe decides.
    if (GetLocalIpRspFromDB(remoteIP, response) != 0) return probe();
    answered = LOCAL_IP_TABLE;
  }
  // Result 100 sends any answer, from the controller or the table, straight to the probe.
  if (response.iResult == 100) {
    Trace("[GetLocalIpByRemoteIp] Configuration file is not exist, do ping action. iResult = %d",
          static_cast<int>(response.iResult));
    return probe();
  }
  std::list<std::string> ips;
  // Only host-name addresses are matched here, not interface addresses. The first local address
  // found in the answer wins.
  const int count = GetAllIP(ips);
  if (count <= 0) {
    Trace("[GetLocalIpByRemoteIp] GetAllIP is failure. stCount = %d", count);
    return probe();
  }
  bool found = false;
  std::string seen;
  for (const std::string& ip : ips) {
    seen += ip;
    if (GetNmsIPOrNATIP(localIP, ip, response.nodeIPList) == 0) {
      Trace("[GetLocalIpByRemoteIp] Get local ip is %s, remote ip is %s.", localIP.c_str(),
            remoteIP.c_str());
      found = true;
      break;
    }
  }
  Trace("%s", seen.c_str());
  if (!found) {
    Trace("[GetLocalIpByRemoteIp] failure, do ping action.");
    return probe();
  }
  // LOCAL_IP_MC, or LOCAL_IP_TABLE when the table replaced a failed send.
  source = answered;
  return 0;
}

unsigned long GetLocalIpByRemoteIp(const std::string& remoteIP, std::string& localIP) {
  LocalIpSource source;
  return GetLocalIpByRemoteIp(remoteIP, localIP, source);
}

// Asks another node's process which of its addresses faces remoteIP; that process answers through
// GetRemoteNodeIP. Returns the send code when the send fails, and -1 when the answer list is
// empty.
int GetRemoteNodeIPByNemgr(std::string& nodeIP, CProcID& target, std::string& remoteIP) {
  asn_frame::AsnOctsList request;
  *request.Append() = remoteIP;
  asn_frame::AsnOctsList response;
  SMsgTarget to;
  to.procType = target.procType;
  to.procHandle = target.procHandle;
  const int sent = SynSendMsg(to, CMD_GET_REMOTE_NODE_IP, request, &response, kSendWait);
  if (sent != 0) {
    Trace("[GetNodeIPByNemgr] send message to target process failure, procType = %ld, "
          "procHandle = %ld, iRet = %d",
          static_cast<long>(target.procType), static_cast<long>(target.procHandle), sent);
    return sent;
  }
  if (response.First() == nullptr) {
    Trace("[GetNodeIPByNemgr] The content of response is empty.");
    return -1;
  }
  nodeIP = response.First()->str();
  return 0;
}

namespace {

AsnType* NewOctsList() { return new asn_frame::AsnOctsList; }

// Command 0xB00011: the local address facing the remote address asked about.
void GetRemoteNodeIP(AsnType* req, AsnType* resp, QuorvGnlTask*) {
  auto* request = static_cast<asn_frame::AsnOctsList*>(req);
  auto* response = static_cast<asn_frame::AsnOctsList*>(resp);
  // A missing request item leaves the response empty, which the asker reads as -1.
  if (request == nullptr || response == nullptr || request->First() == nullptr) return;
  std::string localIP;
  const unsigned long code = GetLocalIpByRemoteIp(request->First()->str(), localIP);
  if (code != 0) {
    TraceError(code, "[GetRemoteNodeIP] Call GetLocalIpByRemoteIp failure, errCode = %ld",
               static_cast<long>(code));
    // The response stays empty, so the asker gets -1.
    return;
  }
  *response->Append() = localIP;
}

// Binds CMD_GET_REMOTE_NODE_IP to GetRemoteNodeIP, with list factories for both the request and
// the response.
TModel_RegisterCmd g_getRemoteNodeIP(CMD_GET_REMOTE_NODE_IP, NewOctsList, NewOctsList, kFrameTaskMgrNo,
                                     CreateQuorvGnlTask, GetRemoteNodeIP, true);

}  // namespace

}  // namespace Tessel
