// Allocation and lookup procedures: answers come back as the return value,
// as output parameters (Oracle) or as result tables (SQL Server, Sybase).
#include <tessel/storeproc.h>

#include <string>

#include "call_shapes.h"

using Tessel::storeproc::CallProc;
using Tessel::storeproc::DirectProc;
using Tessel::storeproc::ExecOf;
using Tessel::storeproc::ExecText;
using Tessel::storeproc::IsOracle;
using Tessel::storeproc::NoArgs;
using Tessel::storeproc::Qualified;

unsigned long CFrameStoreProc::AllocDevID(unsigned long& devID) {
  RWDBValue rv;
  // The new id is the procedure's return value; `devID` is left unchanged when the call fails.
  const unsigned long rc = CallProc("p_AllocDevID", "[AllocDevID]", NoArgs, &rv);
  if (rc == 0) devID = rv.asUnsignedLong();
  return rc;
}

unsigned long CFrameStoreProc::AllocTL1PhyID(int& phyID) {
  RWDBValue rv;
  // As in AllocDevID, the id comes from the return value and is written only on success.
  const unsigned long rc = CallProc("p_AllocTL1PhyID", "[AllocTL1PhyID]", NoArgs, &rv);
  if (rc == 0) phyID = rv.asInt();
  return rc;
}

unsigned long CFrameStoreProc::HasNEExisted(unsigned long devID, int& exists) {
  RWDBValue rv;
  const unsigned long rc =
      CallProc("p_HasNEExisted", "[HasNEExisted]", [&](RWDBStoredProc& sp) { sp << devID; }, &rv);
  if (rc == 0) exists = rv.asInt();
  return rc;
}

unsigned long CFrameStoreProc::VerifyDevID(unsigned long devID, int& result) {
  RWDBValue rv;
  // The return value is fetched after a direct execute, because DirectProc asks for it whenever
  // `rv` is given.
  const unsigned long rc = DirectProc("p_VerifyDevID", "[VerifyDevID]", "dbProc.execute",
                                      [&](RWDBStoredProc& sp) { sp << devID; }, &rv);
  if (rc == 0) result = rv.asInt();
  return rc;
}

unsigned long CFrameStoreProc::CheckMPID(int mpID, int& result) {
  // The id is bound as text, so 42 goes in as "42".
  const RWCString id(std::to_string(mpID));
  RWDBValue rv;
  const unsigned long rc = DirectProc("p_CheckMPID", "[CheckMPID]", "dbProc.execute",
                                      [&](RWDBStoredProc& sp) { sp << id; }, &rv);
  if (rc == 0) result = rv.asInt();
  return rc;
}

unsigned long CFrameStoreProc::GetNEMgrSvrEquNECount(const RWCString& server,
                                                     const RWCString& name,
                                                     const RWCString& devType, int& count) {
  RWDBValue rv;
  const unsigned long rc =
      DirectProc("ip_GetNEMgrSvrEquNECount", "[GetNEMgrSvrEquNECount]", " dbProc.execute",
                 [&](RWDBStoredProc& sp) { sp << server << name << devType; }, &rv);
  if (rc == 0) count = rv.asInt();
  return rc;
}

unsigned long CFrameStoreProc::AllocMPID(unsigned long& mpID) {
  // On Oracle, the id is bound as an output parameter and filled when ExecDBStoredProc fetches
  // those parameters. Elsewhere it is read from the first result table: with several rows the last
  // one wins, and with none `mpID` keeps its value.
  if (IsOracle())
    return CallProc("p_AllocMPID", "[AllocMPID]", [&](RWDBStoredProc& sp) { sp << &mpID; });
  RWDBResult result;
  const unsigned long rc = CallProc("p_AllocMPID", "[AllocMPID]", NoArgs, nullptr, &result);
  if (rc != 0) return rc;
  RWDBReader reader = result.table().reader();
  while (reader()) reader >> mpID;
  return 0;
}

unsigned long CFrameStoreProc::GetTimeDiffForDbBackup(int& diff) {
  // Oracle hands the difference back through an output parameter; the other engines give it as the
  // return value.
  if (IsOracle()) {
    return CallProc("ip_GetTimeDiffForDbBackup", "[GetTimeDiffForDbBackup]",
                    [&](RWDBStoredProc& sp) { sp << &diff; });
  }
  RWDBValue rv;
  const unsigned long rc =
      CallProc("ip_GetTimeDiffForDbBackup", "[GetTimeDiffForDbBackup]", NoArgs, &rv);
  if (rc == 0) diff = rv.asInt();
  return rc;
}

unsigned long CFrameStoreProc::GetDbCurrTime(std::string& now) {
  RWDBDateTime when;
  unsigned long rc;
  if (IsOracle()) {
    rc = CallProc("ip_GetDateTime", "[GetDbCurrTime]", [&](RWDBStoredProc& sp) { sp << &when; });
  } else {
    RWDBResult result;
    rc = CallProc("ip_GetDateTime", "[GetDbCurrTime]", NoArgs, nullptr, &result);
    if (rc == 0) {
      RWDBReader reader = result.table().reader();
      if (reader()) reader >> when;
    }
  }
  // `now` is set only when the date is valid, so the call can return 0 and still leave `now`
  // unchanged.
  if (rc == 0 && when.isValid()) now = when.asString().std();
  return rc;
}

unsigned long CFrameStoreProc::GetDevOwnerByDevID(unsigned long devID, unsigned short& type,
                                                  unsigned short& handle) {
  const char* tag = "[GetDevOwnerByDevID]";
  if (IsOracle()) {
    // The id is copied so it can be bound by pointer next to the two output parameters.
    unsigned long id = devID;
    return CallProc("ip_GetDevOwnerByDevID", tag,
                    [&](RWDBStoredProc& sp) { sp << &id << &type << &handle; });
  }
  // Owner tables and device tables alternate; only the owners are kept.
  return ExecText(ExecOf("ip_GetDevOwnerByDevID", std::to_string(devID)), tag,
                  [&](std::size_t index, RWDBReader& reader) {
                    while (reader()) {
                      // The result tables alternate: even-indexed ones carry type and handle, and
                      // odd-indexed ones are read and discarded. With tables 0, 1 and 2, the last
                      // row of table 2 gives the final owner.
                      if (index % 2 == 0) {
                        reader >> type >> handle;
                      } else {
                        unsigned long ignored = 0;
                        reader >> ignored;
                      }
                    }
                  });
}

unsigned long CFrameStoreProc::GetNEVersionByNEID(unsigned long neID, int& version) {
  const char* tag = "[GetNEVersionByNEID]";
  if (IsOracle()) {
    unsigned long id = neID;
    return CallProc("p_GetNEVersionByNEID", tag,
                    [&](RWDBStoredProc& sp) { sp << &id << &version; });
  }
  // Every row assigns `version`, so the last row read decides it; no rows leave it unchanged.
  return ExecText(ExecOf("p_GetNEVersionByNEID", std::to_string(neID)), tag,
                  [&](std::size_t, RWDBReader& reader) {
                    while (reader()) reader >> version;
                  });
}

unsigned long CFrameStoreProc::GetNEParaByNEID(unsigned long neID, unsigned long& devType,
                                               int& ownerType, int& ownerHandle) {
  const char* tag = "[GetNEParaByNEID]";
  if (IsOracle()) {
    unsigned long id = neID;
    return CallProc("p_GetNEParaByNEID", tag, [&](RWDBStoredProc& sp) {
      sp << &id << &devType << &ownerType << &ownerHandle;
    });
  }
  // The three outputs are read in the order device type, owner type, owner handle.
  return ExecText("exec " + Qualified(" p_GetNEParaByNEID ") + std::to_string(neID), tag,
                  [&](std::size_t, RWDBReader& reader) {
                    while (reader()) reader >> devType >> ownerType >> ownerHandle;
                  });
}

unsigned long CFrameStoreProc::GetNEIDByNEName(const RWCString& name, unsigned long& neID,
                                               unsigned long& devType) {
  const char* tag = "[GetNEIDByNEName]";
  if (IsOracle()) {
    RWCString copy = name;
    // On Oracle, the name is bound first and is followed by device type and then id. Elsewhere the
    // name goes into the text quoted by toDbString.
    return CallProc("p_GetNEIDByNEName", tag,
                    [&](RWDBStoredProc& sp) { sp << &copy << &devType << &neID; });
  }
  return ExecText("exec " + Qualified(" p_GetNEIDByNEName ") + toDbString(name), tag,
                  [&](std::size_t, RWDBReader& reader) {
                    while (reader()) reader >> devType >> neID;
                  });
}

unsigned long CFrameStoreProc::GetNENameByNEID(unsigned long neID, RWCString& name,
                                               unsigned long& devType) {
  const char* tag = "[GetNENameByNEID]";
  if (IsOracle()) {
    // The id is bound by value, while name and device type are bound by pointer as outputs.
    return CallProc("p_GetNENameByNEID", tag,
                    [&](RWDBStoredProc& sp) { sp << neID << &name << &devType; });
  }
  return ExecText(ExecOf("p_GetNENameByNEID", std::to_string(neID)), tag,
                  [&](std::size_t, RWDBReader& reader) {
                    while (reader()) reader >> name >> devType;
                  });
}

unsigned long CFrameStoreProc::SetupDbBackupFlag() {
  // No inputs are bound and no return value is asked for, so the result is just the execution
  // status.
  return DirectProc("ip_SetupDbBackupFlag", "SetupDbBackupFlag", "storeProc.execute(oConn);",
                    NoArgs);
}

unsigned long CFrameStoreProc::CleanDbBackupFlag() {
  return DirectProc("ip_CleanDbBackupFlag", "CleanDbBackupFlag", "storeProc.execute(oConn);",
                    NoArgs);
}

unsigned long CFrameStoreProc::RestoreSubscribeEvent(const unsigned short& type,
                                                     const unsigned short& handle) {
  const auto bind = [&](RWDBStoredProc& sp) { sp << type << handle; };
  // On Oracle, the call goes through ExecDBStoredProc, which traces a non-zero return value, and a
  // failure is logged as "oConn.executeSql". Elsewhere the procedure is executed directly.
  if (IsOracle()) {
    return CallProc("ip_RestoreSubscribeEvent", "[RestoreSubscribeEvent]", bind, nullptr, nullptr,
                    "oConn.executeSql");
  }
  return DirectProc("ip_RestoreSubscribeEvent", "[RestoreSubscribeEvent]", "dbProc.execute", bind);
}
