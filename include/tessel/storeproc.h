/// @file
/// Stored procedures of the registry database "MCDB": one static operation per
/// procedure, each on a connection of its own that goes back on every path.
///
/// Every operation returns 0 or the code of Tessel::GetDBErrCode and logs its
/// failure as "<tag> <step> error:<code>".  On Oracle the procedures hand rows
/// back through an out-SQL text; on SQL Server and Sybase as result tables.
#ifndef TESSEL_STOREPROC_H_
#define TESSEL_STOREPROC_H_

#include <list>
#include <map>
#include <string>
#include <vector>

#include <tessel/platform/rwdb/rwdb.h>

/// The platform's map type, as the catalogue hands maps back.
template <class K, class V>
using v_map = std::map<K, V>;

/// Devices of one element manager, keyed by (type << 16) | handle.
struct TENEMgrNESum {
  /// (type << 16) | handle of the element manager
  unsigned long ulNEMgrKey = 0;
  /// its devices
  int iNESum = 0;
};

/// Equivalent-NE number of one element manager.
struct CNEMgrEquNE {
  /// process type of the manager
  unsigned short usType = 0;
  /// its handle
  unsigned short usHandle = 0;
  int iReserved = 0;  ///< GetNEMgrEquNENum sets 255
  /// its equivalent-NE number
  float fEquNENum = 0;
};

/// Weights of one equipment type in the equivalent-NE number.
struct CEquipTypeEquNE {
  /// equipment type
  unsigned long ulEquipType = 0;
  /// equivalent NEs of one device
  float fEquNE = 0;
  /// weight of the type
  float fWeight = 0;
};

/// One user configuration item.
struct UserCfgName2Value {
  /// item name
  std::string strName;
  /// item value
  std::string strValue;
};

/// The calling side of the registry's stored procedures (see the file's description).
class CFrameStoreProc {
 public:
  // --- records the queries fill ----------------------------------------------
  /// An element manager and its NE count.
  struct s_NeMgrNeCount {
    unsigned short usType = 0;  ///< logged as PID
    /// process handle
    unsigned short usHandle = 0;
    /// equivalent NE count
    float fNeCount = 0;
  };
  /// An owner process and its devices.
  struct s_DevOwner {
    /// the devices
    std::vector<unsigned long> vDevID;
    /// owner's process type
    unsigned short usType = 0;
    /// owner's handle
    unsigned short usHandle = 0;
    int iDevNum = 0;  ///< devices of the owner
  };
  /// An element manager's size.
  struct s_NEMgrCapacity {
    /// process type
    unsigned short usType = 0;
    /// handle
    unsigned short usHandle = 0;
    int iNENum = 0;       ///< devices of the manager
    int iDevTypeNum = 0;  ///< device types it registered
  };
  /// A device id and its physical id.
  struct s_DevIDPhyID {
    /// device id
    unsigned long ulDevID = 0;
    /// physical id
    unsigned long ulPhyID = 0;
  };
  /// An owner process and one member process.
  struct s_OwnerMemberProc {
    /// owner's type
    unsigned short usOwnerType = 0;
    /// owner's handle
    unsigned short usOwnerHandle = 0;
    /// member's type
    unsigned short usMemberType = 0;
    /// member's handle
    unsigned short usMemberHandle = 0;
  };
  /// A device and its owner process.
  struct s_DevInst {
    /// owner's type
    unsigned short usType = 0;
    /// owner's handle
    unsigned short usHandle = 0;
    /// device id
    unsigned long ulDevID = 0;
    /// device type
    unsigned long ulDevType = 0;
  };
  /// A process (type, handle).
  struct s_ProcInfo {
    /// process type
    unsigned short usType = 0;
    /// handle
    unsigned short usHandle = 0;
  };
  /// An element-manager group: its owner, members and public processes.
  struct s_AllEMGroup {
    /// owner's type
    unsigned short usOwnerType = 0;
    /// owner's handle
    unsigned short usOwnerHandle = 0;
    std::vector<s_ProcInfo> vMembers;  ///< tbl_RegMemberTable
    std::vector<s_ProcInfo> vPublic;   ///< tbl_RegPublicEMProc
  };

  /// Operations are static; an object carries nothing.
  ///@{
  CFrameStoreProc() = default;
  ~CFrameStoreProc() = default;
  CFrameStoreProc(const CFrameStoreProc&) = default;
  CFrameStoreProc& operator=(const CFrameStoreProc&) = default;
  ///@}

  /// Separates the statements of a multi-statement out-SQL.
  static const char* const SPLICT_STR;

  /// Runs the bound `storeProc` on `oConn` into `result`, fetches its output
  /// parameters, hands its return value to `retValue` (when given; otherwise a
  /// non-null, non-zero one is only logged) and, when `outSql` holds one
  /// statement, runs it into `result` for the caller to read.  An empty
  /// out-SQL or one holding SPLICT_STR is not run.  A non-zero return value is
  /// never an error here.
  static unsigned long ExecDBStoredProc(const RWDBConnection& oConn, RWDBStoredProc& storeProc,
                                        const RWCString& outSql, RWDBResult& result,
                                        RWDBValue* retValue);

  /// Splits `text` at any character of `separators`; returns the count.
  static int Split(std::vector<std::string>& out, const std::string& text,
                   const std::string& separators);

  // --- registration and commands (the return value is only logged) ---------
  /// Adds the member process to the element manager's members.
  static unsigned long AddMemberToNEMgr(unsigned short ownerType, unsigned short ownerHandle,
                                        unsigned short memberType, unsigned short memberHandle);
  /// Removes the member process from the element manager's members.
  static unsigned long DeleteMemberFromNEMgr(unsigned short ownerType, unsigned short ownerHandle,
                                             unsigned short memberType,
                                             unsigned short memberHandle);
  /// Registers the member process as a public process of the element manager.
  static unsigned long RegPublicEMProc(unsigned short ownerType, unsigned short ownerHandle,
                                       unsigned short memberType, unsigned short memberHandle);
  /// Removes that public-process registration.
  static unsigned long UnRegPublicEMProc(unsigned short ownerType, unsigned short ownerHandle,
                                         unsigned short memberType, unsigned short memberHandle);
  /// `opt` null binds a null value.
  static unsigned long RegNETable(unsigned short type, unsigned short handle,
                                  const RWCString& tableName, const RWCString& dbName,
                                  const RWCString& devType, const RWCString& version,
                                  const RWCString* opt);
  /// Registers a device view of the element manager; `opt` as for RegNETable.
  static unsigned long RegNEView(unsigned short type, unsigned short handle,
                                 const RWCString& viewName, const RWCString& dbName,
                                 const RWCString& devType, const RWCString& version,
                                 const RWCString* opt);
  /// Registers a device-type table of the element manager; `opt` null binds a null value.
  static unsigned long RegDevTypeTable(unsigned short type, unsigned short handle,
                                       const RWCString& tableName, const RWCString& dbName,
                                       const RWCString& devType, const RWCString* opt);
  /// Registers a device-type view of the element manager; `opt` as for RegDevTypeTable.
  static unsigned long RegDevTypeView(unsigned short type, unsigned short handle,
                                      const RWCString& viewName, const RWCString& dbName,
                                      const RWCString& devType, const RWCString* opt);
  /// Registers a stored procedure of the element manager; `opt` null binds a null value.
  static unsigned long RegNESP(unsigned short type, unsigned short handle,
                               const RWCString& procName, const RWCString& dbName,
                               const RWCString* opt);
  /// Null arguments match every value.
  static unsigned long UnRegNESP(const unsigned short* type, const unsigned short* handle,
                                 const RWCString* procName);
  /// Registers the element manager's name and server.
  static unsigned long RegNEMgrInfo(unsigned short type, unsigned short handle,
                                    const RWCString& name, const RWCString& server);
  /// Removes the element manager's registration; null arguments match every value.
  static unsigned long UnRegNEMgr(const unsigned short* type, const unsigned short* handle);
  /// Removes the element manager's server; null arguments match every value.
  static unsigned long UnNEMgrSvr(const unsigned short* type, const unsigned short* handle);
  /// Renames the element manager.
  static unsigned long UpdtNEMgrName(unsigned short type, unsigned short handle,
                                     const RWCString& name);
  /// Registers an application stored procedure of database `dbName`.
  static unsigned long RegAppNESP(const RWCString& procName, const RWCString& dbName);
  /// Removes that registration.
  static unsigned long UnRegAppNESP(const RWCString& procName, const RWCString& dbName);
  /// Removes every application procedure of database `dbName`.
  static unsigned long UnRegAppNESPByDBName(const RWCString& dbName);
  /// Subscribes (type, handle) to event `eventID` until `expiry`, with `flag`.
  static unsigned long zonsp_RecvEvent(float expiry, unsigned short type, unsigned short handle,
                                       int eventID, unsigned char flag);
  /// Null: clears what is overdue now.
  static unsigned long zonsp_ClearOverdueEvent(const int* before);

  // --- return values and output parameters -----------------------------------
  /// A new device id.
  static unsigned long AllocDevID(unsigned long& devID);
  /// A new TL1 physical id.
  static unsigned long AllocTL1PhyID(int& phyID);
  /// `exists` non-zero when the device is registered.
  static unsigned long HasNEExisted(unsigned long devID, int& exists);
  /// `result` 1 when the device id was allocated and no device has it, else 0.
  static unsigned long VerifyDevID(unsigned long devID, int& result);
  /// `result` 1 when the MP id is allocated, else 0.
  static unsigned long CheckMPID(int mpID, int& result);
  /// The equivalent NE count of the server's element manager `name` for `devType`.
  static unsigned long GetNEMgrSvrEquNECount(const RWCString& server, const RWCString& name,
                                             const RWCString& devType, int& count);
  /// A new MP id.
  static unsigned long AllocMPID(unsigned long& mpID);
  /// Seconds since the database-backup flag was set; -1 when it is not set.
  static unsigned long GetTimeDiffForDbBackup(int& diff);
  /// The database server's current time as text.
  static unsigned long GetDbCurrTime(std::string& now);
  /// The owner process (type, handle) of the device.
  static unsigned long GetDevOwnerByDevID(unsigned long devID, unsigned short& type,
                                          unsigned short& handle);
  /// The device's version.
  static unsigned long GetNEVersionByNEID(unsigned long neID, int& version);
  /// The device's type and owner process.
  static unsigned long GetNEParaByNEID(unsigned long neID, unsigned long& devType,
                                       int& ownerType, int& ownerHandle);
  /// The device id and type of the device so named.
  static unsigned long GetNEIDByNEName(const RWCString& name, unsigned long& neID,
                                       unsigned long& devType);
  /// The name and type of the device.
  static unsigned long GetNENameByNEID(unsigned long neID, RWCString& name,
                                       unsigned long& devType);
  /// Sets the database-backup flag, with the time.
  static unsigned long SetupDbBackupFlag();
  /// Clears the database-backup flag.
  static unsigned long CleanDbBackupFlag();
  /// Makes the event subscriptions of (type, handle) active again.
  static unsigned long RestoreSubscribeEvent(const unsigned short& type,
                                             const unsigned short& handle);

  // --- queries (rows are appended to the caller's container) ---------------
  /// The device types the element manager supports.
  static unsigned long GetDevTypeSupportByNEMgr(unsigned short type, unsigned short handle,
                                                std::vector<unsigned long>& devTypes);
  /// Sorted by NE count, smallest first.
  static unsigned long GetNEMgrListSupportDevType(unsigned long devType,
                                                  std::vector<s_NeMgrNeCount>& mgrs);
  /// Every owner process with its devices.
  static unsigned long GetAllDevOwner(std::vector<s_DevOwner>& owners);
  /// Every element manager's device and device-type counts.
  static unsigned long GetNENumOfAllNEMgr(std::vector<s_NEMgrCapacity>& mgrs);
  /// The devices of the element manager (type, handle).
  static unsigned long GetAllDevID(unsigned short type, unsigned short handle,
                                   std::vector<unsigned long>& devIDs);
  /// The types of the registered devices, ascending.
  static unsigned long GetNMMgrDevType(std::vector<unsigned long>& devTypes);
  /// Every MP id.
  static unsigned long GetAllMPID(std::vector<int>& ids);
  /// Every device id with its physical id.
  static unsigned long GetDevIDPhyIDPair(std::vector<s_DevIDPhyID>& pairs);
  /// The devices of the element manager (type, handle).
  static unsigned long GetDevIDListOfNEMgr(unsigned short type, unsigned short handle,
                                           std::vector<unsigned long>& devIDs);
  /// The devices of every element manager of process type `type`.
  static unsigned long GetDevIDListOfNEMgrInst(unsigned short type,
                                               std::vector<unsigned long>& devIDs);
  /// Null `devType`: devices of every type.
  static unsigned long GetDevInst(const unsigned long* devType, std::vector<s_DevInst>& devs);
  /// Every device with its owner.
  static unsigned long GetAllNeIDs(std::vector<s_DevInst>& devs);
  /// Every element manager's device count.
  static unsigned long GetNEMgrNESum(std::vector<TENEMgrNESum>& sums);
  /// Every element-manager group.
  static unsigned long GetAllEMGroup(std::vector<s_AllEMGroup>& groups);
  /// The element-manager processes of process type `type`.
  static unsigned long GetEMProcByProcType(const unsigned short& type,
                                           std::vector<s_ProcInfo>& procs);
  /// Owners of the member process (type, handle).
  static unsigned long GetOwnerProcType(unsigned short type, unsigned short handle,
                                        std::vector<s_ProcInfo>& owners);
  /// Subscriptions of (type, handle) with that active flag expiring after
  /// `after`, as whole rows.
  static unsigned long zonsp_GetEvents(unsigned short type, unsigned short handle,
                                       unsigned char active, float after,
                                       std::vector<RWDBRow>& rows);
  /// Null type or handle: every manager.
  static unsigned long GetNEMgrEquNENum(const unsigned short* type, const unsigned short* handle,
                                        std::vector<CNEMgrEquNE>& mgrs);
  /// Device id -> device type, for every device.
  static unsigned long GetAllDevInfo(v_map<unsigned long, short>& devs);
  /// The registered device-type tables, one inner vector per result table.
  /// SQL Server and Sybase read beyond 25 rows in pages of 10 on worker
  /// threads; Oracle runs the statements of the out-SQL once per page.
  static unsigned long GetAllNEMgrInfo(std::vector<std::vector<RWDBRow>>& tables);

  // --- fixed SQL ----------------------------------------------------------------
  /// The databases of the application procedure `procName`.
  static unsigned long GetAppNESPDBName(const RWCString& procName, std::list<RWCString>& dbNames);
  /// Every member handle of the owner and member type matches: `memberHandle`
  /// is not part of the condition.
  static unsigned long CheckBmsMemProcReg(unsigned short ownerType, unsigned short ownerHandle,
                                          unsigned short memberType, unsigned short memberHandle,
                                          std::vector<s_OwnerMemberProc>& rows);
  /// Every event id subscribed to.
  static unsigned long zonsp_GetAllEvents(std::vector<int>& eventIDs);
  /// The equivalent-NE weights of every equipment type.
  static unsigned long GetEquipTypeEquNENum(std::vector<CEquipTypeEquNE>& rows);
  /// ERR_FAILED for an empty name or a null file name; an item without a row
  /// succeeds with an empty value.
  static unsigned long GetUserCfgInfo(const std::string& subSystem, const std::string& item,
                                      std::string& value, const char* fileName);
  /// Appends the rows whose name is one of `itemNames`.
  static unsigned long GetUserCfgInfoList(const std::string& subSystem,
                                          const std::list<std::string>& itemNames,
                                          std::list<UserCfgName2Value>& out, const char* fileName);

 protected:
  /// One information line of the platform's output.
  static void Log(const std::string& text);
  /// `text` between single quotes, each embedded quote doubled.
  static std::string toDbString(const RWCString& text);
};

#endif  // TESSEL_STOREPROC_H_
