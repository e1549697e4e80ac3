// The catalogue's stored procedures.  One function serves both dialect
// families: called with output slots (Oracle) it hands its values back
// through them; called with inputs only (exec) it yields result tables.
// Null arguments given for an owner or name match every value.
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include <tessel/platform/rwdb/date_time.h>
#include <tessel/platform/rwdb/procedure.h>
#include "registry/catalogue.h"
#include "registry/proc_util.h"
#include "registry/query_catalogue.h"

namespace registry {

const char kStagingTable[] = "temp.tmp_OutRows";

namespace {

// Rows changed by the last statement of the call's connection.
long Changes(Ctx& c) { return c.changes(); }

// 0 when `sql` changed rows, 1 when it matched none.
int ChangeOrOne(Ctx& c, const std::string& sql, const Values& params) {
  if (!Exec(c, sql, params)) return -1;
  return Changes(c) > 0 ? 0 : 1;
}

// "(? is null or col = ?)", with its value bound twice.
std::string Match(const char* column, const RWDBValue& v, Values& params) {
  params.push_back(v);
  params.push_back(v);
  return std::string("(? is null or ") + column + " = ?)";
}

// Matches arguments 0 and 1 (type, handle) against two columns.
std::string OwnerMatch(const char* typeColumn, const char* handleColumn, const Ctx& c,
                       Values& params) {
  std::string where = Match(typeColumn, c.arg(0), params);
  return where + " and " + Match(handleColumn, c.arg(1), params);
}

// The next value of an id series; `skipUsed` passes over device ids that
// are already in use.  Each update takes its value under the counter row's
// lock and is whole by itself, so the series stays unique across
// connections and processes without a transaction around the call.
long NextId(Ctx& c, const char* series, bool skipUsed) {
  // One statement takes the next value and tells whether a device uses it,
  // so that the counter's row stays locked for as short a time as the call
  // allows.
  const std::string sql = "update " + Tbl("tbl_IDCounter") +
                          " set iLast = iLast + 1 where strName = ? returning iLast,"
                          " (select count(*) from " + Tbl("tbl_NE") +
                          " n where n.iNEID = tbl_IDCounter.iLast)";
  for (;;) {
    RWDBProcRows r;
    if (!Exec(c, sql, {RWDBValue(series)}, &r)) return -1;
    if (r.rows.empty()) {
      c.fail(std::string("no id series ") + series);
      return -1;
    }
    const long id = r.rows[0][0].asLong();
    if (!skipUsed || r.rows[0][1].asLong() == 0) return id;
  }
}

// The first row of `sql`, or none.
bool FirstRow(Ctx& c, const std::string& sql, const Values& params, Values& row, bool& found) {
  RWDBProcRows r;
  if (!Exec(c, sql, params, &r)) return false;
  found = !r.rows.empty();
  if (found) row = r.rows[0];
  return true;
}

// Hands `sql`'s first row back: through the output slots from `firstOut`
// on when the call has them, else as one result table.  Returns 0, or 1
// when no row matched (the outputs are then zero).
int Answer(Ctx& c, const std::string& sql, const Values& params, std::size_t firstOut) {
  if (!c.isOutput(firstOut)) {
    return Failed(c, c.select(sql, params)) ? -1 : 0;
  }
  Values row;
  bool found = false;
  if (!FirstRow(c, sql, params, row, found)) return -1;
  for (std::size_t i = firstOut; i < c.numArgs(); ++i) {
    const std::size_t col = i - firstOut;
    c.setOutput(i, found && col < row.size() ? row[col] : RWDBValue(0L));
  }
  return found ? 0 : 1;
}

RWDBDateTime Now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return RWDBDateTime(static_cast<unsigned>(tm.tm_year + 1900), static_cast<unsigned>(tm.tm_mon + 1),
                      static_cast<unsigned>(tm.tm_mday), static_cast<unsigned>(tm.tm_hour),
                      static_cast<unsigned>(tm.tm_min), static_cast<unsigned>(tm.tm_sec));
}

// --- owner/member pairs -------------------------------------------------------

RWDBProcedure AddPair(const char* table) {
  return [table](Ctx& c) {
    Exec(c,
         "insert into " + Tbl(table) +
             " (ownerEMProcType, ownerEMProcHandle, memberEMProcType, memberEMProcHandle)"
             " values (?, ?, ?, ?) on conflict do nothing",
         {c.arg(0), c.arg(1), c.arg(2), c.arg(3)});
    return 0;
  };
}

RWDBProcedure DeletePair(const char* table) {
  return [table](Ctx& c) {
    return ChangeOrOne(c,
                       "delete from " + Tbl(table) +
                           " where ownerEMProcType = ? and ownerEMProcHandle = ?"
                           " and memberEMProcType = ? and memberEMProcHandle = ?",
                       {c.arg(0), c.arg(1), c.arg(2), c.arg(3)});
  };
}

// --- registrations of a manager ---------------------------------------------

// "insert into `table` (columns) values (?, ...)" that replaces the row
// whose first `keys` columns match.
std::string Upsert(const char* table, const std::vector<std::string>& columns, std::size_t keys) {
  std::string names, marks, keyNames, updates;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    names += (i == 0 ? "" : ", ") + columns[i];
    marks += i == 0 ? "?" : ", ?";
    if (i < keys) {
      keyNames += (i == 0 ? "" : ", ") + columns[i];
    } else {
      updates += (i == keys ? "" : ", ") + columns[i] + " = excluded." + columns[i];
    }
  }
  return "insert into " + Tbl(table) + " (" + names + ") values (" + marks + ") on conflict (" +
         keyNames + ") do update set " + updates;
}

// Inserts or replaces a row of `columns`, all values taken from the
// arguments in order; the first `keys` columns are the table's key.
RWDBProcedure Register(const char* table, std::vector<std::string> columns, std::size_t keys) {
  const std::string sql = Upsert(table, columns, keys);
  return [sql, n = columns.size()](Ctx& c) {
    Values params;
    for (std::size_t i = 0; i < n; ++i) params.push_back(c.arg(i));
    Exec(c, sql, params);
    return 0;
  };
}

int UnRegNESP(Ctx& c) {
  Values p;
  std::string where = Match("EMProcType", c.arg(0), p);
  where += " and " + Match("EMProcHandle", c.arg(1), p);
  where += " and " + Match("strProcName", c.arg(2), p);
  return ChangeOrOne(c, "delete from " + Tbl("tbl_RegNESP") + " where " + where, p);
}

// Removes the matching managers and everything they registered; their
// devices stay, unowned.
int UnRegNEMgr(Ctx& c) {
  Values p;
  const std::string mgr = OwnerMatch("EMProcType", "EMProcHandle", c, p);
  Values po;
  const std::string owner = OwnerMatch("ownerEMProcType", "ownerEMProcHandle", c, po);
  if (!Exec(c, "delete from " + Tbl("tbl_NEMgr") + " where " + mgr, p)) return -1;
  const long removed = Changes(c);
  for (const char* t : {"tbl_RegNETable", "tbl_RegNEView", "tbl_RegDevTypeTable", "tbl_RegNESP",
                        "tbl_SubscribEvent"}) {
    if (!Exec(c, "delete from " + Tbl(t) + " where " + mgr, p)) return -1;
  }
  for (const char* t : {"tbl_RegMemberTable", "tbl_RegPublicEMProc"}) {
    if (!Exec(c, "delete from " + Tbl(t) + " where " + owner, po)) return -1;
  }
  if (!Exec(c, "update " + Tbl("tbl_NE") + " set EMProcType = 0, EMProcHandle = 0 where " + mgr, p))
    return -1;
  return removed > 0 ? 0 : 1;
}

int UnNEMgrSvr(Ctx& c) {
  Values p;
  const std::string mgr = OwnerMatch("EMProcType", "EMProcHandle", c, p);
  return ChangeOrOne(c, "update " + Tbl("tbl_NEMgr") + " set strServer = '' where " + mgr, p);
}

// --- events -------------------------------------------------------------------

int RecvEvent(Ctx& c) {
  Exec(c, Upsert("tbl_SubscribEvent", {"EventID", "EMProcType", "EMProcHandle", "fExpiry", "bActive"}, 3),
       {c.arg(3), c.arg(1), c.arg(2), c.arg(0), RWDBValue(c.arg(4).asLong() != 0 ? 1 : 0)});
  return 0;
}

int ClearOverdueEvent(Ctx& c) {
  const RWDBValue before =
      c.numArgs() > 0 && !c.arg(0).isNull() ? c.arg(0) : RWDBValue(static_cast<long>(std::time(nullptr)));
  Exec(c, "delete from " + Tbl("tbl_SubscribEvent") + " where fExpiry < ?", {before});
  return 0;
}

// --- ids ----------------------------------------------------------------------

int AllocMPID(Ctx& c) {
  const long id = NextId(c, "MPID", false);
  if (id < 0) return -1;
  if (!Exec(c, "insert into " + Tbl("tbl_AllocMPID") + " values (?)", {RWDBValue(id)})) return -1;
  if (c.isOutput(0)) {
    c.setOutput(0, RWDBValue(id));
  } else {
    RWDBProcRows t;
    t.columns.emplace_back("iMPID", RWDBValue::Long, 0);
    t.rows.push_back({RWDBValue(id)});
    c.addTable(t);
  }
  return 0;
}

int Exists(Ctx& c, const std::string& sql, const Values& params) {
  Values row;
  bool found = false;
  if (!FirstRow(c, sql, params, row, found)) return -1;
  return found ? 1 : 0;
}

// 1 when the id was handed out and no device uses it yet.
int VerifyDevID(Ctx& c) {
  const long id = c.arg(0).asLong();
  Values row;
  bool found = false;
  if (!FirstRow(c, "select iLast from " + Tbl("tbl_IDCounter") + " where strName = 'DevID'", {},
                row, found))
    return -1;
  if (!found || id <= 0 || id > row[0].asLong()) return 0;
  const int used = Exists(c, "select 1 from " + Tbl("tbl_NE") + " where iNEID = ?", {c.arg(0)});
  return used < 0 ? -1 : 1 - used;
}

// Devices of the managers that match a server name, a manager name and a
// device type; an empty text matches every value.
int NEMgrSvrEquNECount(Ctx& c) {
  Values row;
  bool found = false;
  if (!FirstRow(c,
                "select count(*) from " + Tbl("tbl_NE") + " n join " + Tbl("tbl_NEMgr") +
                    " m on n.EMProcType = m.EMProcType and n.EMProcHandle = m.EMProcHandle"
                    " where (? = '' or m.strServer = ?) and (? = '' or m.strName = ?)"
                    " and (? = '' or cast(n.iDevType as text) = ?)",
                {c.arg(0), c.arg(0), c.arg(1), c.arg(1), c.arg(2), c.arg(2)}, row, found))
    return -1;
  return found ? static_cast<int>(row[0].asLong()) : 0;
}

// --- backup flag and time -------------------------------------------------------

// Seconds since the backup flag was set, -1 when it is not set.
int TimeDiffForDbBackup(Ctx& c) {
  Values row;
  bool found = false;
  if (!FirstRow(c, "select tSetTime from " + Tbl("tbl_DbBackupFlag"), {}, row, found)) return -1;
  const int diff = found ? static_cast<int>(std::time(nullptr) - row[0].asLong()) : -1;
  if (c.isOutput(0)) {
    c.setOutput(0, RWDBValue(diff));
    return 0;
  }
  return diff;
}

int GetDateTime(Ctx& c) {
  const RWDBValue now(Now());
  if (c.isOutput(0)) {
    c.setOutput(0, now);
  } else {
    RWDBProcRows t;
    t.columns.emplace_back("dtNow", RWDBValue::DateTime, 0);
    t.rows.push_back({now});
    c.addTable(t);
  }
  return 0;
}

// --- lookups of a device -------------------------------------------------------

// A lookup on every device event: its texts are built once.
int DevOwnerByDevID(Ctx& c) {
  static const std::string owner =
      "select EMProcType, EMProcHandle from " + Tbl("tbl_NE") + " where iNEID = ?";
  static const std::string device = "select iNEID from " + Tbl("tbl_NE") + " where iNEID = ?";
  if (c.isOutput(1)) return Answer(c, owner, {c.arg(0)}, 1);
  if (Failed(c, c.select(owner, {c.arg(0)}))) return -1;
  return Failed(c, c.select(device, {c.arg(0)})) ? -1 : 0;
}

RWDBProcedure Lookup(const std::string& columns, const char* key) {
  return [columns, key](Ctx& c) {
    return Answer(c, "select " + columns + " from " + Tbl("tbl_NE") + " where " + key + " = ?",
                  {c.arg(0)}, 1);
  };
}

// Staged cells are kept as text, which every engine holds alike; readers
// convert them back.
RWDBStatus EnsureStaging(Ctx& c) {
  return c.exec("create temp table if not exists tmp_OutRows"
                " (iSeq integer, c1 text, c2 text, c3 text, c4 text, c5 text, c6 text)");
}

int TruncateTmpTable(Ctx& c) {
  if (Failed(c, EnsureStaging(c))) return -1;
  Exec(c, std::string("delete from ") + kStagingTable);
  return 0;
}

struct Entry {
  const char* name;
  RWDBProcedure fn;
  bool writes;
  bool standalone = false;  // each statement whole by itself
};

}  // namespace

RWDBStatus StageRow(RWDBProcContext& c, int seq, const std::vector<RWDBValue>& cells) {
  RWDBStatus st = EnsureStaging(c);
  if (!st.isValid()) return st;
  Values params{RWDBValue(seq)};
  for (std::size_t i = 0; i < 6; ++i) params.push_back(i < cells.size() ? cells[i] : RWDBValue());
  return c.exec(std::string("insert into ") + kStagingTable + " values (?, ?, ?, ?, ?, ?, ?)",
                params);
}

void RegisterCatalogueProcedures() {
  static std::once_flag once;
  std::call_once(once, ReplaceCatalogueProcedures);
}

void ReplaceCatalogueProcedures() {
  {
    const std::vector<std::string> kNETableColumns = {
        "EMProcType", "EMProcHandle", "strName", "strDBName", "strDevType", "strVersion",
        "strOption"};
    const std::vector<Entry> entries = {
        {"p_AddMemberToNEMgr", AddPair("tbl_RegMemberTable"), true},
        {"p_DeleteMemberFromNEMgr", DeletePair("tbl_RegMemberTable"), true},
        {"p_RegPublicEMProc", AddPair("tbl_RegPublicEMProc"), true},
        {"p_UnRegPublicEMProc", DeletePair("tbl_RegPublicEMProc"), true},
        {"p_RegNETable", Register("tbl_RegNETable", kNETableColumns, 4), true},
        {"p_RegNEView", Register("tbl_RegNEView", kNETableColumns, 4), true},
        {"p_RegDevTypeTable",
         Register("tbl_RegDevTypeTable",
                  {"EMProcType", "EMProcHandle", "strName", "strDBName", "strDevType", "strOption"},
                  4),
         true},
        {"p_RegNESP",
         Register("tbl_RegNESP",
                  {"EMProcType", "EMProcHandle", "strProcName", "strDBName", "strOption"}, 3),
         true},
        {"p_UnRegNESP", UnRegNESP, true},
        {"p_RegNEMgrInfo",
         Register("tbl_NEMgr", {"EMProcType", "EMProcHandle", "strName", "strServer"}, 2), true},
        {"p_UnRegNEMgr", UnRegNEMgr, true},
        {"p_UnNEMgrSvr", UnNEMgrSvr, true},
        {"p_UpdtNEMgrName",
         [](Ctx& c) {
           return ChangeOrOne(c,
                              "update " + Tbl("tbl_NEMgr") +
                                  " set strName = ? where EMProcType = ? and EMProcHandle = ?",
                              {c.arg(2), c.arg(0), c.arg(1)});
         },
         true},
        {"p_RegAppNESP",
         [](Ctx& c) {
           Exec(c,
                "insert into " + Tbl("tbl_RegAppNESP") +
                    " (procName, dbName) values (?, ?) on conflict do nothing",
                {c.arg(0), c.arg(1)});
           return 0;
         },
         true},
        {"p_UnRegAppNESP",
         [](Ctx& c) {
           return ChangeOrOne(
               c, "delete from " + Tbl("tbl_RegAppNESP") + " where procName = ? and dbName = ?",
               {c.arg(0), c.arg(1)});
         },
         true},
        {"p_UnRegAppNESPByDBName",
         [](Ctx& c) {
           return ChangeOrOne(c, "delete from " + Tbl("tbl_RegAppNESP") + " where dbName = ?",
                              {c.arg(0)});
         },
         true},
        {"zonsp_RecvEvent", RecvEvent, true},
        {"zonsp_ClearOverdueEvent", ClearOverdueEvent, true},
        {"ip_RestoreSubscribeEvent",
         [](Ctx& c) {
           Exec(c,
                "update " + Tbl("tbl_SubscribEvent") +
                    " set bActive = 1 where EMProcType = ? and EMProcHandle = ?",
                {c.arg(0), c.arg(1)});
           return 0;
         },
         true},
        {"p_AllocDevID", [](Ctx& c) { return static_cast<int>(NextId(c, "DevID", true)); }, true,
         true},
        {"p_AllocTL1PhyID", [](Ctx& c) { return static_cast<int>(NextId(c, "TL1PhyID", false)); },
         true, true},
        {"p_AllocMPID", AllocMPID, true},
        {"p_HasNEExisted",
         [](Ctx& c) {
           return Exists(c, "select 1 from " + Tbl("tbl_NE") + " where iNEID = ?", {c.arg(0)});
         },
         false},
        {"p_VerifyDevID", VerifyDevID, false},
        {"p_CheckMPID",
         [](Ctx& c) {
           return Exists(c, "select 1 from " + Tbl("tbl_AllocMPID") + " where iMPID = ?",
                         {RWDBValue(c.arg(0).asLong())});
         },
         false},
        {"ip_GetNEMgrSvrEquNECount", NEMgrSvrEquNECount, false},
        {"ip_GetTimeDiffForDbBackup", TimeDiffForDbBackup, false},
        {"ip_GetDateTime", GetDateTime, false},
        {"ip_SetupDbBackupFlag",
         [](Ctx& c) {
           Exec(c, Upsert("tbl_DbBackupFlag", {"iID", "tSetTime"}, 1),
                {RWDBValue(1), RWDBValue(static_cast<long>(std::time(nullptr)))});
           return 0;
         },
         true},
        {"ip_CleanDbBackupFlag",
         [](Ctx& c) {
           Exec(c, "delete from " + Tbl("tbl_DbBackupFlag"));
           return 0;
         },
         true},
        {"ip_GetDevOwnerByDevID", DevOwnerByDevID, false},
        {"p_GetNEVersionByNEID", Lookup("iVersion", "iNEID"), false},
        {"p_GetNEParaByNEID", Lookup("iDevType, EMProcType, EMProcHandle", "iNEID"), false},
        {"p_GetNEIDByNEName", Lookup("iDevType, iNEID", "strName"), false},
        {"p_GetNENameByNEID", Lookup("strName, iDevType", "iNEID"), false},
        {"sp_truncatetmptable", TruncateTmpTable, true},
    };
    for (const Entry& e : entries) {
      RWDBRegisterProcedure(std::string("MCDB.") + e.name, e.fn, e.writes, e.standalone);
    }
  }
  ReplaceQueryProcedures();
}

}  // namespace registry
