/// @file
/// Node and network services: which local address faces a remote one, the
/// cluster role of this node, the trap servers, and small helpers around
/// configuration and device registration.
#ifndef TESSEL_NODE_H_
#define TESSEL_NODE_H_

#include <tessel/errors.h>  // ERR_PING_FAILED: the probe and so every step failed
#include <tessel/messaging.h>
#include <tessel/storeproc.h>

#include <list>
#include <string>

/// Address of a process on the bus (process type, handle, attribute octet).
typedef Tessel::SMsgTarget CProcID;

namespace Tessel {

/// Command codes of the node services.
const unsigned long CMD_MC_GET_NODE_IP = 0xB0000FUL;    ///< asked of the main controller (3001)
/// asked of another node's element manager: its address facing a remote one
const unsigned long CMD_GET_REMOTE_NODE_IP = 0xB00011UL;
/// asked of another node's element manager: its node's trap servers
const unsigned long CMD_GET_REMOTE_TRAP_SERVER = 0xB00012UL;
/// asked of a process: whether its node is the master
const unsigned long CMD_IS_MASTER_NODE = 4193182UL;
const unsigned long CMD_FAULT_GET_TRAP_SERVER = 2167UL;  ///< asked of the fault domain (56)

/// The local address (or the NAT address in front of it) that a remote node
/// at `remoteIP` should use to reach this node.  Asks the main controller;
/// when it cannot be asked, reads the address table of the registry; when
/// neither answers for one of this node's addresses, probes `remoteIP` with
/// one ICMP echo request and takes the address the reply came to.
/// Returns 0 with `localIP` set, or ERR_PING_FAILED.
unsigned long GetLocalIpByRemoteIp(const std::string& remoteIP, std::string& localIP);

/// The step of GetLocalIpByRemoteIp whose answer was taken.
enum LocalIpSource {
  LOCAL_IP_NONE,   ///< every step failed
  LOCAL_IP_MC,     ///< the main controller's answer
  LOCAL_IP_TABLE,  ///< the registry's address table (the main controller did not answer)
  LOCAL_IP_PROBE,  ///< the ICMP probe
};
/// GetLocalIpByRemoteIp, also telling which step decided.
unsigned long GetLocalIpByRemoteIp(const std::string& remoteIP, std::string& localIP,
                                   LocalIpSource& source);

/// Asks the process `target` which of its node's addresses faces `remoteIP`.
/// Returns 0 with `nodeIP` set; the send code; or -1 when the answer is
/// empty (`nodeIP` unchanged).
int GetRemoteNodeIPByNemgr(std::string& nodeIP, CProcID& target, std::string& remoteIP);

/// One trap server as the fault domain process records it.  Only the
/// address and the scope are read here; the rest is carried through.
struct TrapServerState {
  /// A subscription of the trap server, carried through unread.
  struct SubInfo {
    /// device id
    int iNeID = 0;
    /// device type
    int iNeType = 0;
    /// least severity
    int iSeverity = 0;
    /// event type
    int iEventType = 0;
    /// filter text
    std::string strFilter;
    /// non-zero: in force
    int iEnable = 0;
    /// kept for the record's shape
    int iReserved = 0;
  };

  /// position in the fault domain's list
  int iIndex = 0;
  /// name
  std::string strName;
  /// UDP port
  int iPort = 0;
  /// SNMP community
  std::string strCommunity;
  std::string strIPAddr;  ///< the trap server's address
  /// SNMP version
  int iSnmpVersion = 0;
  /// SNMPv3 user
  std::string strUserName;
  int iScope = 0;  ///< non-zero: the address of one node; 0: of the cluster's master
  /// state
  int iState = 0;
  int iSecurityLevel = 0;  ///< 0 when the answer does not carry it
  /// how the subscriptions filter
  int iFilterMode = 0;
  /// the subscriptions
  std::list<SubInfo> subInfos;
};

/// True when one of this node's addresses is the system's primary fixed
/// address.  A node without addresses is never the master.
bool IsMasterNode();
/// Asks the process `target` whether its node is the master; false when it
/// cannot be asked.
bool IsMasterNode(CProcID& target);
/// The primary fixed address of the system configuration (empty when it
/// cannot be read).
std::string GetPrimaryIP();
/// True when a host of the system configuration has type 1 (a distributed
/// installation).
bool IsDistNMS();

/// Appends the trap servers that belong to this node: node-scope ones whose
/// address is one of this node's, and, on the master, the cluster-scope ones.
/// Returns 0, the send code (`out` unchanged), or the fault domain's error.
int GetLocalTrapServer(std::list<TrapServerState>& out);
/// Appends the trap servers that belong to the node of `target`, as that
/// process selects them.  Returns as GetLocalTrapServer.
int GetRemoteTrapServer(std::list<TrapServerState>& out, CProcID& target);

/// User configuration items of a sub-system in the common configuration
/// file ("PUBLIC"), as CFrameStoreProc::GetUserCfgInfo / GetUserCfgInfoList.
///@{
unsigned long GetUserCfgInfo(const std::string& subSystemName, const std::string& itemName,
                             std::string& value);
unsigned long GetUserCfgInfoList(const std::string& subSystemName,
                                 const std::list<std::string>& itemNames,
                                 std::list<UserCfgName2Value>& out);
///@}
/// The same for configuration file `fileName`; an empty `subSystemName`
/// stands for this process's own sub-system, found once through the settings
/// service (the service whose executable this process runs).  Returns the
/// lookup's code, or the code of finding the sub-system name.
///@{
unsigned long GetUserCfgInfo(std::string& value, const std::string& fileName,
                             const std::string& itemName, const std::string& subSystemName);
unsigned long GetUserCfgInfoList(std::list<UserCfgName2Value>& out, const std::string& fileName,
                                 const std::list<std::string>& itemNames,
                                 const std::string& subSystemName);
///@}

/// Reserves device identifier `neID` for the process (procType, procHandle).
/// Returns 0 or the database code.
int PreallocDevID(int neID, int procType, int procHandle);
/// Drops the reservations of `neID`.  Returns 0 or the database code.
int FreePreDevID(int neID);

/// The element-management flag: the last non-blank line, trimmed, of
/// common/unitedmgr/conf/emsflag.cfg under the installation path.  `flag`
/// is unchanged when the file cannot be read.
void GetEMSFlag(std::string& flag);
/// `out` = "EM=" + flag + "," + text, the flag read with GetEMSFlag when
/// `flag` is empty.
void AppendEMSFlag(std::string& out, const std::string& text, const std::string& flag);
/// When `text` begins with "EM=" and has a "," before its last character,
/// `rest` becomes what follows the first ","; otherwise `rest` is unchanged.
void RemoveEMSFlag(const std::string& text, std::string& rest);

}  // namespace Tessel

#endif  // TESSEL_NODE_H_
