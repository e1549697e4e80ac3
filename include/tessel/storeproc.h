// Stored procedures of the registry database "MCDB": one static operation per
// procedure, each on a connection of its own that goes back on every path.
//
// Every operation returns 0 or the code of Tessel::GetDBErrCode and logs its
// failure as "<tag> <step> error:<code>".  On Oracle the procedures hand rows
// back through an out-SQL text; on SQL Server and Sybase as result tables.
#ifndef TESSEL_STOREPROC_H_
#define TESSEL_STOREPROC_H_

#include <string>
#include <vector>

#include "platform/rwdb/rwdb.h"

class CFrameStoreProc {
 public:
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

 protected:
  // One information line of the platform's output.
  static void Log(const std::string& text);
  // `text` between single quotes, each embedded quote doubled.
  static std::string toDbString(const RWCString& text);
};

#endif  // TESSEL_STOREPROC_H_
