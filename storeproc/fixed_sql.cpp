// Operations that run one fixed statement on registry tables rather than a
// procedure.  Caller strings go into the text as quoted literals.
#include <tessel/errors.h>
#include <tessel/storeproc.h>
#include <tessel/strutil.h>
#include <tessel/trace.h>

#include <algorithm>
#include <string>

#include "call_shapes.h"
#include <tessel/platform/log/log_process.h>

using Tessel::GetDBErrCode;
using Tessel::storeproc::ExecText;
using Tessel::storeproc::LogFailure;
using Tessel::storeproc::MyDBConnectionGuard;
using Tessel::storeproc::Qualified;

namespace {

// The platform log's information line, with this module as its source.
void Info(const std::string& text) {
  // The line is written only when LogProcess::isBackDate reports the info level; otherwise nothing
  // is built or logged.
  if (LogProcess::isBackDate(LOG_LEVEL_INFO))
    LogProcess::Info(text, LocationInfo("framestoreproc", "CFrameStoreProc", __LINE__));
}

// Runs `sql` and hands the first result table to `read`.  Returns 0, the
// statement's code (logged as "<what> executeSql is faild. error is <code>")
// or DB_ERR_GENERAL for a missing table (logged "<what> !resultTable.isValid()").
template <class Read>
unsigned long FirstTable(const std::string& sql, const std::string& what, Read read) {
  // The holder lives until the function returns, so `read` runs while the connection is still
  // held, and on Oracle the staging cleanup runs only after the rows are consumed.
  MyDBConnectionGuard holder(CMCDBPool::Instance());
  RWDBResult r = holder.Connection().executeSql(sql);
  const unsigned long rc = GetDBErrCode(r, sql.c_str());
  if (rc != 0) {
    Tessel::Trace("%s executeSql is faild. error is %d", what.c_str(), static_cast<int>(rc));
    return rc;
  }
  // Only the first result table is read; any further tables the statement yields are left unread.
  RWDBTable table = r.table();
  if (!table.isValid()) {
    Tessel::Trace("%s !resultTable.isValid()", what.c_str());
    return Tessel::DB_ERR_GENERAL;
  }
  RWDBReader reader = table.reader();
  // `read` is called once with the reader and decides itself how many rows to pull, which may be
  // none.
  read(reader);
  return 0;
}

}  // namespace

// Every dbName row for the procedure is appended to `dbNames`, which is not cleared first. No
// match returns 0 with the list unchanged. The name is quoted by toDbString, so ab'c becomes
// 'ab''c'.
unsigned long CFrameStoreProc::GetAppNESPDBName(const RWCString& procName,
                                                std::list<RWCString>& dbNames) {
  const std::string sql = "select dbName from " + Qualified("tbl_RegAppNESP") +
                          " where procName = " + toDbString(procName);
  // The index is ignored, so rows from every table the statement yields land in the same list.
  return ExecText(sql, "[GetAppNESPDBName]", [&](std::size_t, RWDBReader& reader) {
    while (reader()) {
      RWCString name;
      reader >> name;
      dbNames.push_back(name);
    }
  });
}

// The three numbers go into the text through std::to_string, so a type of 5 gives "ownerEMProcType
// = 5". Matching rows are appended in column order; no match returns 0 and adds nothing.
unsigned long CFrameStoreProc::CheckBmsMemProcReg(unsigned short ownerType,
                                                  unsigned short ownerHandle,
                                                  unsigned short memberType,
                                                  unsigned short /*memberHandle*/,
                                                  std::vector<s_OwnerMemberProc>& rows) {
  const std::string sql =
      std::string("select ownerEMProcType,ownerEMProcHandle,memberEMProcType,memberEMProcHandle ") +
      " from " + Qualified("tbl_RegMemberTable") +
      "  where ownerEMProcType = " + std::to_string(ownerType) +
      " and ownerEMProcHandle = " + std::to_string(ownerHandle) +
      " and memberEMProcType = " + std::to_string(memberType);
  return ExecText(sql, "[CheckBmsMemProcReg]", [&](std::size_t, RWDBReader& reader) {
    while (reader()) {
      s_OwnerMemberProc row;
      reader >> row.usOwnerType >> row.usOwnerHandle >> row.usMemberType >> row.usMemberHandle;
      rows.push_back(row);
    }
  });
}

// Each distinct EventID is appended to `eventIDs` without clearing it first.
unsigned long CFrameStoreProc::zonsp_GetAllEvents(std::vector<int>& eventIDs) {
  const std::string sql = "select distinct EventID from " + Qualified("tbl_SubscribEvent");
  return ExecText(sql, "[zonsp_GetAllEvents]", [&](std::size_t, RWDBReader& reader) {
    while (reader()) {
      int id = 0;
      reader >> id;
      eventIDs.push_back(id);
    }
  });
}

// "select *" is read positionally as type, equivalent-NE count and weight, which is the column
// order NETypeEquNE is created with; adding or reordering columns there changes what lands in each
// field.
unsigned long CFrameStoreProc::GetEquipTypeEquNENum(std::vector<CEquipTypeEquNE>& rows) {
  const std::string sql = "select * from " + Qualified("NETypeEquNE");
  MyDBConnectionGuard holder(CMCDBPool::Instance());
  RWDBResult r = holder.Connection().executeSql(sql);
  unsigned long rc = GetDBErrCode(r, sql.c_str());
  if (rc != 0) {
    LogFailure("GetEquipTypeEquNENum", "oConn.executeSql", rc);
    return rc;
  }
  // Each table's status is turned into a code before its rows are read; the loop ends when
  // r.table() returns an invalid table.
  for (RWDBTable t = r.table(); t.isValid(); t = r.table()) {
    rc = GetDBErrCode(t.status(), "[GetEquipTypeEquNENum]");
    if (rc != 0) {
      LogFailure("[GetEquipTypeEquNENum]", "RWDBResult.table()", rc);
      return rc;
    }
    RWDBReader reader = t.reader();
    while (reader()) {
      CEquipTypeEquNE row;
      reader >> row.ulEquipType >> row.fEquNE >> row.fWeight;
      rows.push_back(row);
    }
  }
  return 0;
}

// A missing item is not an error: `value` is cleared and 0 is returned. On a database error
// `value` is left as it was.
unsigned long CFrameStoreProc::GetUserCfgInfo(const std::string& subSystem,
                                              const std::string& item, std::string& value,
                                              const char* fileName) {
  const std::string what = "[CFrameStoreProc::GetUserCfgInfo]";
  // The arguments are checked before any connection is taken, so an empty name or a null file
  // gives ERR_FAILED without touching the database.
  if (subSystem.empty() || item.empty() || fileName == nullptr) {
    Tessel::Trace("%s invalid argument. strSubSystemName: [%s], strItemName: [%s]", what.c_str(),
                  subSystem.c_str(), item.c_str());
    return Tessel::ERR_FAILED;
  }
  // Only the sub-system is upper-cased, matching how it is stored: "alarm", "Port", "PUBLIC" gives
  // strSubSystemName = 'ALARM' and strItemName = 'Port' and strFileName='PUBLIC'.
  const std::string sql = "select strItemValue from " + Qualified("tbl_usercfg_param") +
                          " where strSubSystemName = " +
                          toDbString(Tessel::StrToUpper(subSystem)) +
                          " and strItemName = " + toDbString(item) +
                          " and strFileName=" + toDbString(fileName);
  Info(what + " osSQL: " + sql);
  bool found = false;
  const unsigned long rc = FirstTable(sql, what, [&](RWDBReader& reader) {
    // Only the first row is used; the table's primary key on sub-system, file and item allows at
    // most one match.
    if (!reader()) return;
    RWCString text;
    reader >> text;
    value = text.std();
    found = true;
  });
  if (rc != 0) return rc;
  if (!found) {
    Tessel::TraceInfo("%s item %s.%s not found.", what.c_str(), subSystem.c_str(), item.c_str());
    value.clear();
  }
  Tessel::TraceInfo("%s success", what.c_str());
  return 0;
}

// Every item of the sub-system and file is fetched, then kept only when its name is in
// `itemNames`. Names with no row are simply absent from `out`, which is appended to and follows
// the row order, not the order of `itemNames`.
unsigned long CFrameStoreProc::GetUserCfgInfoList(const std::string& subSystem,
                                                  const std::list<std::string>& itemNames,
                                                  std::list<UserCfgName2Value>& out,
                                                  const char* fileName) {
  const std::string what = "[CFrameStoreProc::GetUserCfgInfoList]";
  if (subSystem.empty() || itemNames.empty() || fileName == nullptr) {
    Tessel::Trace("%s invalid argument. strSubSystemName: [%s], lstItemName.size: [%d]",
                  what.c_str(), subSystem.c_str(), static_cast<int>(itemNames.size()));
    return Tessel::ERR_FAILED;
  }
  const std::string sql = "select strItemName, strItemValue from " +
                          Qualified("tbl_usercfg_param") + " where strSubSystemName = " +
                          toDbString(Tessel::StrToUpper(subSystem)) +
                          " and strFileName=" + toDbString(fileName);
  Info(what + " osSQL: " + sql);
  return FirstTable(sql, what, [&](RWDBReader& reader) {
    while (reader()) {
      UserCfgName2Value item;
      RWCString name, text;
      reader >> name >> text;
      item.strName = name.std();
      item.strValue = text.std();
      // The match is an exact, case-sensitive string comparison, and it scans the whole name list
      // once for each row.
      if (std::find(itemNames.begin(), itemNames.end(), item.strName) != itemNames.end())
        out.push_back(item);
    }
  });
}
