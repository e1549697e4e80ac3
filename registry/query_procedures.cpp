// The query procedures of the registry.  Called with inputs only (exec
// family) a procedure yields result tables; called with its out-SQL slot (the
// last argument, Oracle) it hands back the text of one query over the
// registry's tables, its integer arguments written into it as literals.
//
// Statements keep to standard SQL (window functions, no engine-specific
// functions) so they run on every engine of the registry.
#include <cstdio>
#include <string>
#include <vector>

#include <tessel/platform/rwdb/procedure.h>
#include "registry/proc_util.h"
#include "registry/query_catalogue.h"

namespace registry {

namespace {

// A number as a literal of the out-SQL.
std::string Literal(const RWDBValue& v) {
  if (v.type() == RWDBValue::Float || v.type() == RWDBValue::Double) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", v.asDouble());
    return buf;
  }
  return std::to_string(v.asLong());
}

// `sql` with each '?' replaced by its value's literal.
std::string Inline(const std::string& sql, const Values& params) {
  std::string out;
  std::size_t next = 0;
  for (char ch : sql) {
    if (ch == '?' && next < params.size()) {
      out += Literal(params[next++]);
    } else {
      out += ch;
    }
  }
  return out;
}

// Answers with the rows of `sql`: as the out-SQL when argument `slot` is an
// output, else as the next result table.
int AnswerRows(Ctx& c, std::size_t slot, const std::string& sql, const Values& params = {}) {
  if (c.isOutput(slot)) {
    c.setOutput(slot, RWDBValue(Inline(sql, params)));
    return 0;
  }
  return Failed(c, c.select(sql, params)) ? -1 : 0;
}

// A result table built here; the first column names its columns' types.
RWDBProcRows Table(const std::vector<std::pair<const char*, RWDBValue::ValueType>>& columns) {
  RWDBProcRows t;
  for (std::size_t i = 0; i < columns.size(); ++i)
    t.columns.emplace_back(columns[i].first, columns[i].second, i);
  return t;
}

// Owners of devices, with their device count, in owner order.
const char kDevOwners[] =
    "select EMProcType, EMProcHandle, count(*) from MCDB.tbl_NE"
    " where EMProcType > 0 group by EMProcType, EMProcHandle order by EMProcType, EMProcHandle";

// Device ids of one owner.
const char kDevsOfOwner[] =
    "select iNEID from MCDB.tbl_NE where EMProcType = ? and EMProcHandle = ? order by iNEID";

// The owner table of the listings per owner: (type, handle).
RWDBProcRows OwnerHead() {
  return Table({{"EMProcType", RWDBValue::Long}, {"EMProcHandle", RWDBValue::Long}});
}

// The exec answer of the listings per owner: for each row of `ownersSql`
// (type and handle first), a table of that row under `head`'s columns, then
// the owner's device ids.
int TablesPerOwner(Ctx& c, const std::string& ownersSql, const Values& params,
                   const RWDBProcRows& head) {
  RWDBProcRows owners;
  if (!Exec(c, ownersSql, params, &owners)) return -1;
  for (const auto& o : owners.rows) {
    RWDBProcRows table = head;
    table.rows.push_back(o);
    c.addTable(table);
    if (Failed(c, c.select(kDevsOfOwner, {o[0], o[1]}))) return -1;
  }
  return 0;
}

// --- one result table (or one out-SQL) ----------------------------------------

int DevTypeSupportByNEMgr(Ctx& c) {
  return AnswerRows(c, 2,
                "select distinct iDevType from " + Tbl("tbl_NE") +
                    " where EMProcType = ? and EMProcHandle = ? order by iDevType",
                {c.arg(0), c.arg(1)});
}

// Managers with a device of the type and their device count, largest type
// first: callers sort by the count themselves.  The exec form leads with a
// one-column table holding the number of managers.
int NEMgrListSupportDevType(Ctx& c) {
  const std::string sql =
      "select n.EMProcType, n.EMProcHandle, cast(count(*) as real) from " + Tbl("tbl_NE") +
      " n where exists (select 1 from " + Tbl("tbl_NE") +
      " d where d.EMProcType = n.EMProcType and d.EMProcHandle = n.EMProcHandle"
      " and d.iDevType = ?) and n.EMProcType > 0 group by n.EMProcType, n.EMProcHandle"
      " order by n.EMProcType desc, n.EMProcHandle desc";
  if (c.isOutput(1)) return AnswerRows(c, 1, sql, {c.arg(0)});
  RWDBProcRows rows;
  if (!Exec(c, sql, {c.arg(0)}, &rows)) return -1;
  RWDBProcRows count = Table({{"iNEMgrNum", RWDBValue::Long}});
  count.rows.push_back({RWDBValue(static_cast<long>(rows.rows.size()))});
  c.addTable(count);
  c.addTable(rows);
  return 0;
}

int NENumOfAllNEMgr(Ctx& c) {
  return AnswerRows(c, 0,
                "select m.EMProcType, m.EMProcHandle,"
                " (select count(*) from " + Tbl("tbl_NE") +
                    " n where n.EMProcType = m.EMProcType and n.EMProcHandle = m.EMProcHandle),"
                    " (select count(*) from " + Tbl("tbl_RegDevTypeTable") +
                    " t where t.EMProcType = m.EMProcType and t.EMProcHandle = m.EMProcHandle)"
                    " from " + Tbl("tbl_NEMgr") + " m order by m.EMProcType, m.EMProcHandle");
}

int AllDevID(Ctx& c) { return AnswerRows(c, 2, kDevsOfOwner, {c.arg(0), c.arg(1)}); }

int NMMgrDevType(Ctx& c) {
  return AnswerRows(c, 0,
                "select distinct iDevType from " + Tbl("tbl_NE") +
                    " where iDevType > 0 order by iDevType");
}

int AllMPID(Ctx& c) {
  return AnswerRows(c, 0, "select iMPID from " + Tbl("tbl_AllocMPID") + " order by iMPID");
}

int DevIDPhyIDPair(Ctx& c) {
  return AnswerRows(c, 0, "select iNEID, iPhyID from " + Tbl("tbl_NE") + " order by iNEID");
}

int NEMgrNESum(Ctx& c) {
  return AnswerRows(c, 0,
                "select EMProcType * 65536 + EMProcHandle, count(*) from " + Tbl("tbl_NE") +
                    " where EMProcType > 0 group by EMProcType, EMProcHandle"
                    " order by EMProcType, EMProcHandle");
}

int EMProcByProcType(Ctx& c) {
  return AnswerRows(c, 1,
                "select EMProcType, EMProcHandle from " + Tbl("tbl_NEMgr") +
                    " where EMProcType = ? order by EMProcHandle",
                {c.arg(0)});
}

int OwnerProcType(Ctx& c) {
  return AnswerRows(c, 2,
                "select ownerEMProcType, ownerEMProcHandle from " + Tbl("tbl_RegMemberTable") +
                    " where memberEMProcType = ? and memberEMProcHandle = ?"
                    " order by ownerEMProcType, ownerEMProcHandle",
                {c.arg(0), c.arg(1)});
}

// Subscriptions of a process with the active flag given that expire after
// the time given.
int GetEvents(Ctx& c) {
  return AnswerRows(c, 4,
                "select EventID, EMProcType, EMProcHandle, fExpiry, bActive from " +
                    Tbl("tbl_SubscribEvent") +
                    " where EMProcType = ? and EMProcHandle = ? and bActive = ? and fExpiry > ?"
                    " order by EventID",
                {c.arg(0), c.arg(1), RWDBValue(c.arg(2).asLong()), RWDBValue(c.arg(3).asDouble())});
}

// Devices of a manager weighted by their type's equivalent-NE number (1 for
// a type without one).  A null or zero type or handle matches every value.
int NEMgrEquNENum(Ctx& c) {
  std::string where = " where n.EMProcType > 0";
  Values params;
  const char* columns[] = {"n.EMProcType", "n.EMProcHandle"};
  for (std::size_t i = 0; i < 2; ++i) {
    if (c.arg(i).isNull() || c.arg(i).asLong() == 0) continue;
    where += std::string(" and ") + columns[i] + " = ?";
    params.push_back(c.arg(i));
  }
  return AnswerRows(c, 2,
                "select n.EMProcType, n.EMProcHandle, cast(sum(coalesce(e.fEquNE, 1)) as real)"
                " from " + Tbl("tbl_NE") + " n left join " + Tbl("NETypeEquNE") +
                    " e on e.iEquipType = n.iDevType" + where +
                    " group by n.EMProcType, n.EMProcHandle order by n.EMProcType, n.EMProcHandle",
                params);
}

int AllDevInfo(Ctx& c) {
  return AnswerRows(c, 0, "select iNEID, iVersion from " + Tbl("tbl_NE") + " order by iNEID");
}

// --- tables per owner (exec) or grouped rows (Oracle) ---------------------------

// Exec: per owner a table (type, handle, device count) then its device ids.
// Oracle: (device id, type, handle, device count, group key) ordered by group.
int AllDevOwner(Ctx& c) {
  if (c.isOutput(0)) {
    return AnswerRows(c, 0,
                  "select iNEID, EMProcType, EMProcHandle,"
                  " count(*) over (partition by EMProcType, EMProcHandle),"
                  " dense_rank() over (order by EMProcType, EMProcHandle) as iGroup from " +
                      Tbl("tbl_NE") + " where EMProcType > 0 order by iGroup, iNEID");
  }
  return TablesPerOwner(c, kDevOwners, {},
                        Table({{"EMProcType", RWDBValue::Long},
                               {"EMProcHandle", RWDBValue::Long},
                               {"iDevNum", RWDBValue::Long}}));
}

// Exec: the owner (type, handle) then its device ids, zero ids included as
// stored.  Oracle: the device ids.
int DevIDListOfNEMgr(Ctx& c) {
  if (c.isOutput(2)) return AnswerRows(c, 2, kDevsOfOwner, {c.arg(0), c.arg(1)});
  RWDBProcRows head = OwnerHead();
  head.rows.push_back({c.arg(0), c.arg(1)});
  c.addTable(head);
  return Failed(c, c.select(kDevsOfOwner, {c.arg(0), c.arg(1)})) ? -1 : 0;
}

// Devices of every manager of one type: exec, per manager its (type, handle)
// and its device ids; Oracle, the device ids.
int DevIDListOfNEMgrInst(Ctx& c) {
  const std::string sql = "select iNEID from " + Tbl("tbl_NE") +
                          " where EMProcType = ? order by EMProcHandle, iNEID";
  if (c.isOutput(1)) return AnswerRows(c, 1, sql, {c.arg(0)});
  return TablesPerOwner(c,
                        "select distinct EMProcType, EMProcHandle from " + Tbl("tbl_NE") +
                            " where EMProcType = ? order by EMProcHandle",
                        {c.arg(0)}, OwnerHead());
}

// Exec: (type, handle, device id, device type) of the devices of one type
// (every type without an argument), then a status table: 0, or 1 with two
// texts when no device matched.  Oracle: (device id, type, handle, device
// type) of every device.
int DevInst(Ctx& c) {
  if (c.isOutput(0)) {
    return AnswerRows(c, 0,
                  "select iNEID, EMProcType, EMProcHandle, iDevType from " + Tbl("tbl_NE") +
                      " order by iNEID");
  }
  const bool typed = c.numArgs() > 0 && !c.arg(0).isNull();
  RWDBProcRows rows;
  if (!Exec(c,
            "select EMProcType, EMProcHandle, iNEID, iDevType from " + Tbl("tbl_NE") +
                (typed ? " where iDevType = ?" : "") + " order by iNEID",
            typed ? Values{c.arg(0)} : Values{}, &rows))
    return -1;
  c.addTable(rows);
  if (rows.rows.empty() && typed) {
    RWDBProcRows st = Table({{"iStatus", RWDBValue::Long},
                             {"strReason", RWDBValue::String},
                             {"strDevType", RWDBValue::String}});
    st.rows.push_back({RWDBValue(1L), RWDBValue("no device of type"), c.arg(0).asString()});
    c.addTable(st);
  } else {
    RWDBProcRows st = Table({{"iStatus", RWDBValue::Long}});
    st.rows.push_back({RWDBValue(0L)});
    c.addTable(st);
  }
  return 0;
}

// Exec: per owner (unowned devices under 0, 0) its (type, handle) and its
// device ids.  Oracle: (device id, type, handle).
int AllNeIDs(Ctx& c) {
  if (c.isOutput(0)) {
    return AnswerRows(c, 0,
                  "select iNEID, EMProcType, EMProcHandle from " + Tbl("tbl_NE") +
                      " order by EMProcType, EMProcHandle, iNEID");
  }
  return TablesPerOwner(c,
                        "select distinct EMProcType, EMProcHandle from " + Tbl("tbl_NE") +
                            " order by EMProcType, EMProcHandle",
                        {}, OwnerHead());
}

// Owners with their members and public processes.  Exec: per owner three
// tables, the owner, its members, its public processes.  Oracle: rows (type,
// handle, group key, set number 0 owner / 1 member / 2 public).
int AllEMGroup(Ctx& c) {
  const std::string owners = "select ownerEMProcType, ownerEMProcHandle from " +
                             Tbl("tbl_RegMemberTable") +
                             " union select ownerEMProcType, ownerEMProcHandle from " +
                             Tbl("tbl_RegPublicEMProc");
  if (c.isOutput(0)) {
    return AnswerRows(
        c, 0,
        "select iType, iHandle, dense_rank() over (order by iOwnerType, iOwnerHandle) as iGroup,"
        " iSet from (select ownerEMProcType as iType, ownerEMProcHandle as iHandle, 0 as iSet,"
        " ownerEMProcType as iOwnerType, ownerEMProcHandle as iOwnerHandle from (" + owners +
            ") o union all select memberEMProcType, memberEMProcHandle, 1, ownerEMProcType,"
            " ownerEMProcHandle from " + Tbl("tbl_RegMemberTable") +
            " union all select memberEMProcType, memberEMProcHandle, 2, ownerEMProcType,"
            " ownerEMProcHandle from " + Tbl("tbl_RegPublicEMProc") +
            ") x order by iGroup, iSet, iType, iHandle");
  }
  RWDBProcRows rows;
  if (!Exec(c, "select * from (" + owners + ") o order by 1, 2", {}, &rows)) return -1;
  for (const auto& o : rows.rows) {
    RWDBProcRows head =
        Table({{"EMProcType", RWDBValue::Long}, {"EMProcHandle", RWDBValue::Long}});
    head.rows.push_back(o);
    c.addTable(head);
    for (const char* t : {"tbl_RegMemberTable", "tbl_RegPublicEMProc"}) {
      if (Failed(c, c.select("select memberEMProcType, memberEMProcHandle from " + Tbl(t) +
                                 " where ownerEMProcType = ? and ownerEMProcHandle = ?"
                                 " order by memberEMProcType, memberEMProcHandle",
                             {o[0], o[1]})))
        return -1;
    }
  }
  return 0;
}

// --- the registered device-type tables, paged ----------------------------------

const char kRegColumns[] = "EMProcType, EMProcHandle, strName, strDBName, strDevType, strOption";
const char kRegOrder[] = "EMProcType, EMProcHandle, strName, strDBName";

// Exec: ([start, num]) the registrations in order, `num` of them from row
// `start` when num is above 0.  Oracle: (out-SQL, out page count): a
// statement that selects page %d (10 rows) and an empty one, separated by '/'.
int AllNEMgrInfo(Ctx& c) {
  const std::string table = Tbl("tbl_RegDevTypeTable");
  if (c.isOutput(0)) {
    RWDBProcRows n;
    if (!Exec(c, "select count(*) from " + table, {}, &n)) return -1;
    const long count = n.rows.empty() ? 0 : n.rows[0][0].asLong();
    c.setOutput(0, RWDBValue(std::string("select ") + kRegColumns + " from (select " +
                             kRegColumns + ", row_number() over (order by " + kRegOrder +
                             ") as iRow from " + table +
                             ") r where iRow - (iRow - 1) % 10 = 10 * %d - 9 order by iRow/"));
    c.setOutput(1, RWDBValue(static_cast<int>((count + 9) / 10)));
    return 0;
  }
  std::string sql = std::string("select ") + kRegColumns + " from " + table + " order by " +
                    kRegOrder;
  Values params;
  if (c.numArgs() >= 2 && c.arg(1).asLong() > 0) {
    sql += " limit ? offset ?";
    params = {RWDBValue(c.arg(1).asLong()), RWDBValue(c.arg(0).asLong())};
  }
  return Failed(c, c.select(sql, params)) ? -1 : 0;
}

struct QueryEntry {
  const char* name;
  RWDBProcedure fn;
};

}  // namespace

void ReplaceQueryProcedures() {
  const QueryEntry entries[] = {
      {"ip_GetDevTypeSupportByNEMgr", DevTypeSupportByNEMgr},
      {"ip_GetNEMgrListSupportDevType", NEMgrListSupportDevType},
      {"ip_GetAllDevOwner", AllDevOwner},
      {"ip_GetNENumOfAllNEMgr", NENumOfAllNEMgr},
      {"ip_GetAllDevID", AllDevID},
      {"ip_GetNMMgrDevType", NMMgrDevType},
      {"p_GetAllMPID", AllMPID},
      {"p_GetDevIDPhyIDPair", DevIDPhyIDPair},
      {"ip_GetDevIDListOfNEMgr", DevIDListOfNEMgr},
      {"ip_GetDevIDListOfNEMgrInst", DevIDListOfNEMgrInst},
      {"ip_GetDevInst", DevInst},
      {"ip_GetAllNeIDs", AllNeIDs},
      {"ip_GetNEMgrNESum", NEMgrNESum},
      {"ip_GetAllEMGroup", AllEMGroup},
      {"ip_GetEMProcByProcType", EMProcByProcType},
      {"p_GetOwnerProcType", OwnerProcType},
      {"zonsp_GetEvents", GetEvents},
      {"ip_GetNEMgrEquNENum", NEMgrEquNENum},
      {"ip_GetAllDevInfo", AllDevInfo},
      {"ip_GetAllNEMgrInfo", AllNEMgrInfo},
  };
  // Every query only reads.
  for (const QueryEntry& e : entries) RWDBRegisterProcedure(std::string("MCDB.") + e.name, e.fn, false);
}

}  // namespace registry
