// Stored procedures of the registry database "MCDB": one static operation per
// procedure, each on a connection of its own that goes back on every path.
//
// Every operation returns 0 or the code of Tessel::GetDBErrCode and logs its
// failure as "<tag> <step> error:<code>".  On Oracle the procedures hand rows
// back through an out-SQL text; on SQL Server and Sybase as result tables.
#ifndef TESSEL_STOREPROC_H_
#define TESSEL_STOREPROC_H_

#include <list>
#include <map>
#include <string>
#include <vector>

#include <tessel/platform/rwdb/rwdb.h>

// The platform's map type, as the catalogue hands maps back.
template <class K, class V>
using v_map = std::map<K, V>;

// Devices of one element manager, keyed by (type << 16) | handle.
struct TENEMgrNESum {
  unsigned long ulNEMgrKey = 0;
  int iNESum = 0;
};

// Equivalent-NE number of one element manager.
struct CNEMgrEquNE {
  unsigned short usType = 0;
  unsigned short usHandle = 0;
  int iReserved = 0;  // GetNEMgrEquNENum sets 255
  float fEquNENum = 0;
};

// Weights of one equipment type in the equivalent-NE number.
struct CEquipTypeEquNE {
  unsigned long ulEquipType = 0;
  float fEquNE = 0;
  float fWeight = 0;
};

// One user configuration item.
struct UserCfgName2Value {
  std::string strName;
  std::string strValue;
};

class CFrameStoreProc {
 public:
  // --- records the queries fill ----------------------------------------------
  struct s_NeMgrNeCount {
    unsigned short usType = 0;  // logged as PID
    unsigned short usHandle = 0;
    float fNeCount = 0;
  };
  struct s_DevOwner {
    std::vector<unsigned long> vDevID;
    unsigned short usType = 0;
    unsigned short usHandle = 0;
    int iDevNum = 0;  // devices of the owner
  };
  struct s_NEMgrCapacity {
    unsigned short usType = 0;
    unsigned short usHandle = 0;
    int iNENum = 0;       // devices of the manager
    int iDevTypeNum = 0;  // device types it registered
  };
  struct s_DevIDPhyID {
    unsigned long ulDevID = 0;
    unsigned long ulPhyID = 0;
  };
  struct s_OwnerMemberProc {
    unsigned short usOwnerType = 0;
    unsigned short usOwnerHandle = 0;
    unsigned short usMemberType = 0;
    unsigned short usMemberHandle = 0;
  };
  struct s_DevInst {
    unsigned short usType = 0;
    unsigned short usHandle = 0;
    unsigned long ulDevID = 0;
    unsigned long ulDevType = 0;
  };
  struct s_ProcInfo {
    unsigned short usType = 0;
    unsigned short usHandle = 0;
  };
  struct s_AllEMGroup {
    unsigned short usOwnerType = 0;
    unsigned short usOwnerHandle = 0;
    std::vector<s_ProcInfo> vMembers;  // tbl_RegMemberTable
    std::vector<s_ProcInfo> vPublic;   // tbl_RegPublicEMProc
  };

  CFrameStoreProc() = default;
  ~CFrameStoreProc() = default;
  CFrameStoreProc(const CFrameStoreProc&) = default;
  CFrameStoreProc& operator=(const CFrameStoreProc&) = default;

  // Separates the statements of a multi-statement out-SQL.
  static const char* const SPLICT_STR;

  // Runs the bound `storeProc` on `oConn` into `result`, fetches its output
  // parameters, hands its return value to `retValue` (when given; otherwise a
  // non-null, non-zero one is only logged) and, when `outSql` holds one
  // statement, runs it into `result` for the caller to read.  An empty
  // out-SQL or one holding SPLICT_STR is not run.  A non-zero return value is
  // never an error here.
  static unsigned long ExecDBStoredProc(const RWDBConnection& oConn, RWDBStoredProc& storeProc,
                                        const RWCString& outSql, RWDBResult& result,
                                        RWDBValue* retValue);

  // Splits `text` at any character of `separators`; returns the count.
  static int Split(std::vector<std::string>& out, const std::string& text,
                   const std::string& separators);

  // --- registration and commands (the return value is only logged) ---------
  static unsigned long AddMemberToNEMgr(unsigned short ownerType, unsigned short ownerHandle,
                                        unsigned short memberType, unsigned short memberHandle);
  static unsigned long DeleteMemberFromNEMgr(unsigned short ownerType, unsigned short ownerHandle,
                                             unsigned short memberType,
                                             unsigned short memberHandle);
  static unsigned long RegPublicEMProc(unsigned short ownerType, unsigned short ownerHandle,
                                       unsigned short memberType, unsigned short memberHandle);
  static unsigned long UnRegPublicEMProc(unsigned short ownerType, unsigned short ownerHandle,
                                         unsigned short memberType, unsigned short memberHandle);
  // `opt` null binds a null value.
  static unsigned long RegNETable(unsigned short type, unsigned short handle,
                                  const RWCString& tableName, const RWCString& dbName,
                                  const RWCString& devType, const RWCString& version,
                                  const RWCString* opt);
  static unsigned long RegNEView(unsigned short type, unsigned short handle,
                                 const RWCString& viewName, const RWCString& dbName,
                                 const RWCString& devType, const RWCString& version,
                                 const RWCString* opt);
  static unsigned long RegDevTypeTable(unsigned short type, unsigned short handle,
                                       const RWCString& tableName, const RWCString& dbName,
                                       const RWCString& devType, const RWCString* opt);
  static unsigned long RegDevTypeView(unsigned short type, unsigned short handle,
                                      const RWCString& viewName, const RWCString& dbName,
                                      const RWCString& devType, const RWCString* opt);
  static unsigned long RegNESP(unsigned short type, unsigned short handle,
                               const RWCString& procName, const RWCString& dbName,
                               const RWCString* opt);
  // Null arguments match every value.
  static unsigned long UnRegNESP(const unsigned short* type, const unsigned short* handle,
                                 const RWCString* procName);
  static unsigned long RegNEMgrInfo(unsigned short type, unsigned short handle,
                                    const RWCString& name, const RWCString& server);
  static unsigned long UnRegNEMgr(const unsigned short* type, const unsigned short* handle);
  static unsigned long UnNEMgrSvr(const unsigned short* type, const unsigned short* handle);
  static unsigned long UpdtNEMgrName(unsigned short type, unsigned short handle,
                                     const RWCString& name);
  static unsigned long RegAppNESP(const RWCString& procName, const RWCString& dbName);
  static unsigned long UnRegAppNESP(const RWCString& procName, const RWCString& dbName);
  static unsigned long UnRegAppNESPByDBName(const RWCString& dbName);
  static unsigned long zonsp_RecvEvent(float expiry, unsigned short type, unsigned short handle,
                                       int eventID, unsigned char flag);
  // Null: clears what is overdue now.
  static unsigned long zonsp_ClearOverdueEvent(const int* before);

  // --- return values and output parameters -----------------------------------
  static unsigned long AllocDevID(unsigned long& devID);
  static unsigned long AllocTL1PhyID(int& phyID);
  static unsigned long HasNEExisted(unsigned long devID, int& exists);
  static unsigned long VerifyDevID(unsigned long devID, int& result);
  static unsigned long CheckMPID(int mpID, int& result);
  static unsigned long GetNEMgrSvrEquNECount(const RWCString& server, const RWCString& name,
                                             const RWCString& devType, int& count);
  static unsigned long AllocMPID(unsigned long& mpID);
  static unsigned long GetTimeDiffForDbBackup(int& diff);
  static unsigned long GetDbCurrTime(std::string& now);
  static unsigned long GetDevOwnerByDevID(unsigned long devID, unsigned short& type,
                                          unsigned short& handle);
  static unsigned long GetNEVersionByNEID(unsigned long neID, int& version);
  static unsigned long GetNEParaByNEID(unsigned long neID, unsigned long& devType,
                                       int& ownerType, int& ownerHandle);
  static unsigned long GetNEIDByNEName(const RWCString& name, unsigned long& neID,
                                       unsigned long& devType);
  static unsigned long GetNENameByNEID(unsigned long neID, RWCString& name,
                                       unsigned long& devType);
  static unsigned long SetupDbBackupFlag();
  static unsigned long CleanDbBackupFlag();
  static unsigned long RestoreSubscribeEvent(const unsigned short& type,
                                             const unsigned short& handle);

  // --- queries (rows are appended to the caller's container) ---------------
  static unsigned long GetDevTypeSupportByNEMgr(unsigned short type, unsigned short handle,
                                                std::vector<unsigned long>& devTypes);
  // Sorted by NE count, smallest first.
  static unsigned long GetNEMgrListSupportDevType(unsigned long devType,
                                                  std::vector<s_NeMgrNeCount>& mgrs);
  static unsigned long GetAllDevOwner(std::vector<s_DevOwner>& owners);
  static unsigned long GetNENumOfAllNEMgr(std::vector<s_NEMgrCapacity>& mgrs);
  static unsigned long GetAllDevID(unsigned short type, unsigned short handle,
                                   std::vector<unsigned long>& devIDs);
  static unsigned long GetNMMgrDevType(std::vector<unsigned long>& devTypes);
  static unsigned long GetAllMPID(std::vector<int>& ids);
  static unsigned long GetDevIDPhyIDPair(std::vector<s_DevIDPhyID>& pairs);
  static unsigned long GetDevIDListOfNEMgr(unsigned short type, unsigned short handle,
                                           std::vector<unsigned long>& devIDs);
  static unsigned long GetDevIDListOfNEMgrInst(unsigned short type,
                                               std::vector<unsigned long>& devIDs);
  // Null `devType`: devices of every type.
  static unsigned long GetDevInst(const unsigned long* devType, std::vector<s_DevInst>& devs);
  static unsigned long GetAllNeIDs(std::vector<s_DevInst>& devs);
  static unsigned long GetNEMgrNESum(std::vector<TENEMgrNESum>& sums);
  static unsigned long GetAllEMGroup(std::vector<s_AllEMGroup>& groups);
  static unsigned long GetEMProcByProcType(const unsigned short& type,
                                           std::vector<s_ProcInfo>& procs);
  // Owners of the member process (type, handle).
  static unsigned long GetOwnerProcType(unsigned short type, unsigned short handle,
                                        std::vector<s_ProcInfo>& owners);
  // Subscriptions of (type, handle) with that active flag expiring after
  // `after`, as whole rows.
  static unsigned long zonsp_GetEvents(unsigned short type, unsigned short handle,
                                       unsigned char active, float after,
                                       std::vector<RWDBRow>& rows);
  // Null type or handle: every manager.
  static unsigned long GetNEMgrEquNENum(const unsigned short* type, const unsigned short* handle,
                                        std::vector<CNEMgrEquNE>& mgrs);
  static unsigned long GetAllDevInfo(v_map<unsigned long, short>& devs);
  // The registered device-type tables, one inner vector per result table.
  // SQL Server and Sybase read beyond 25 rows in pages of 10 on worker
  // threads; Oracle runs the statements of the out-SQL once per page.
  static unsigned long GetAllNEMgrInfo(std::vector<std::vector<RWDBRow>>& tables);

  // --- fixed SQL ----------------------------------------------------------------
  static unsigned long GetAppNESPDBName(const RWCString& procName, std::list<RWCString>& dbNames);
  // Every member handle of the owner and member type matches: `memberHandle`
  // is not part of the condition.
  static unsigned long CheckBmsMemProcReg(unsigned short ownerType, unsigned short ownerHandle,
                                          unsigned short memberType, unsigned short memberHandle,
                                          std::vector<s_OwnerMemberProc>& rows);
  static unsigned long zonsp_GetAllEvents(std::vector<int>& eventIDs);
  static unsigned long GetEquipTypeEquNENum(std::vector<CEquipTypeEquNE>& rows);
  // ERR_FAILED for an empty name or a null file name; an item without a row
  // succeeds with an empty value.
  static unsigned long GetUserCfgInfo(const std::string& subSystem, const std::string& item,
                                      std::string& value, const char* fileName);
  // Appends the rows whose name is one of `itemNames`.
  static unsigned long GetUserCfgInfoList(const std::string& subSystem,
                                          const std::list<std::string>& itemNames,
                                          std::list<UserCfgName2Value>& out, const char* fileName);

 protected:
  // One information line of the platform's output.
  static void Log(const std::string& text);
  // `text` between single quotes, each embedded quote doubled.
  static std::string toDbString(const RWCString& text);
};

#endif  // TESSEL_STOREPROC_H_
