// tessel registry [--root DIR] [show | operations | call OPERATION [ARG...]]
#include <stdlib.h>

#include <tessel/db.h>
#include <tessel/storeproc.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include <tessel/platform/config/server_path.h>
#include <tessel/platform/log/log_process.h>
#include "tools/commands.h"

namespace tesseltool {

namespace {

using SP = CFrameStoreProc;
using Row = std::vector<std::string>;

// One catalogue operation the command can run.
struct Operation {
  const char* name;
  const char* args;  // shown in the list and in usage errors
  std::size_t count;  // number of arguments
  std::function<unsigned long(const Args&)> run;  // prints its outputs
};

// A whole number for an argument; false when `text` is not one or above `max`.
bool ParseNumber(const std::string& text, unsigned long max, unsigned long* value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  const unsigned long n = std::strtoul(text.c_str(), nullptr, 10);
  if (errno != 0 || n > max) return false;
  *value = n;
  return true;
}

// Thrown by argument readers; the message is the usage error.
struct BadArgument {
  std::string text;
};

unsigned long Num(const std::string& text, unsigned long max = ULONG_MAX) {
  unsigned long v = 0;
  if (!ParseNumber(text, max, &v)) {
    throw BadArgument{"'" + text + "' is not a whole number" +
                      (max == ULONG_MAX ? std::string() : " up to " + std::to_string(max))};
  }
  return v;
}

unsigned short Short(const std::string& text) { return static_cast<unsigned short>(Num(text, 65535)); }

std::string Proc(unsigned short type, unsigned short handle) {
  return std::to_string(type) + "/" + std::to_string(handle);
}

void PrintIds(const std::vector<unsigned long>& ids) {
  for (unsigned long id : ids) std::printf("%lu\n", id);
}

void PrintProcs(const std::vector<SP::s_ProcInfo>& procs) {
  for (const auto& p : procs) std::printf("%s\n", Proc(p.usType, p.usHandle).c_str());
}

std::string Cell(const RWDBValue& v) { return v.isNull() ? "NULL" : v.asString().std(); }

void PrintRow(const RWDBRow& row) {
  std::string line;
  for (std::size_t i = 0; i < row.entries(); ++i) line += (i ? " | " : "") + Cell(row[i]);
  std::printf("%s\n", line.c_str());
}

const std::vector<Operation>& Operations() {
  static const std::vector<Operation> ops = {
      {"AllocDevID", "", 0,
       [](const Args&) {
         unsigned long id = 0;
         const unsigned long rc = SP::AllocDevID(id);
         if (rc == 0) std::printf("devID = %lu\n", id);
         return rc;
       }},
      {"AllocMPID", "", 0,
       [](const Args&) {
         unsigned long id = 0;
         const unsigned long rc = SP::AllocMPID(id);
         if (rc == 0) std::printf("mpID = %lu\n", id);
         return rc;
       }},
      {"HasNEExisted", "DEVID", 1,
       [](const Args& a) {
         int v = 0;
         const unsigned long rc = SP::HasNEExisted(Num(a[0]), v);
         if (rc == 0) std::printf("exists = %d\n", v);
         return rc;
       }},
      {"GetDevOwnerByDevID", "DEVID", 1,
       [](const Args& a) {
         unsigned short type = 0, handle = 0;
         const unsigned long rc = SP::GetDevOwnerByDevID(Num(a[0]), type, handle);
         if (rc == 0) std::printf("type = %u\nhandle = %u\n", type, handle);
         return rc;
       }},
      {"GetNENameByNEID", "DEVID", 1,
       [](const Args& a) {
         RWCString name;
         unsigned long devType = 0;
         const unsigned long rc = SP::GetNENameByNEID(Num(a[0]), name, devType);
         if (rc == 0) std::printf("name = %s\ndevType = %lu\n", name.data(), devType);
         return rc;
       }},
      {"GetNEIDByNEName", "NAME", 1,
       [](const Args& a) {
         unsigned long id = 0, devType = 0;
         const unsigned long rc = SP::GetNEIDByNEName(a[0], id, devType);
         if (rc == 0) std::printf("neID = %lu\ndevType = %lu\n", id, devType);
         return rc;
       }},
      {"GetDevTypeSupportByNEMgr", "TYPE HANDLE", 2,
       [](const Args& a) {
         std::vector<unsigned long> v;
         const unsigned long rc = SP::GetDevTypeSupportByNEMgr(Short(a[0]), Short(a[1]), v);
         PrintIds(v);
         return rc;
       }},
      {"GetNEMgrListSupportDevType", "DEVTYPE", 1,
       [](const Args& a) {
         std::vector<SP::s_NeMgrNeCount> v;
         const unsigned long rc = SP::GetNEMgrListSupportDevType(Num(a[0]), v);
         for (const auto& m : v)
           std::printf("%s %g\n", Proc(m.usType, m.usHandle).c_str(), m.fNeCount);
         return rc;
       }},
      {"GetAllDevOwner", "", 0,
       [](const Args&) {
         std::vector<SP::s_DevOwner> v;
         const unsigned long rc = SP::GetAllDevOwner(v);
         for (const auto& o : v) {
           std::string ids;
           for (unsigned long id : o.vDevID) ids += " " + std::to_string(id);
           std::printf("%s (%d):%s\n", Proc(o.usType, o.usHandle).c_str(), o.iDevNum, ids.c_str());
         }
         return rc;
       }},
      {"GetNENumOfAllNEMgr", "", 0,
       [](const Args&) {
         std::vector<SP::s_NEMgrCapacity> v;
         const unsigned long rc = SP::GetNENumOfAllNEMgr(v);
         for (const auto& m : v)
           std::printf("%s %d %d\n", Proc(m.usType, m.usHandle).c_str(), m.iNENum, m.iDevTypeNum);
         return rc;
       }},
      {"GetAllDevID", "TYPE HANDLE", 2,
       [](const Args& a) {
         std::vector<unsigned long> v;
         const unsigned long rc = SP::GetAllDevID(Short(a[0]), Short(a[1]), v);
         PrintIds(v);
         return rc;
       }},
      {"GetNMMgrDevType", "", 0,
       [](const Args&) {
         std::vector<unsigned long> v;
         const unsigned long rc = SP::GetNMMgrDevType(v);
         PrintIds(v);
         return rc;
       }},
      {"GetAllMPID", "", 0,
       [](const Args&) {
         std::vector<int> v;
         const unsigned long rc = SP::GetAllMPID(v);
         for (int id : v) std::printf("%d\n", id);
         return rc;
       }},
      {"GetDevIDPhyIDPair", "", 0,
       [](const Args&) {
         std::vector<SP::s_DevIDPhyID> v;
         const unsigned long rc = SP::GetDevIDPhyIDPair(v);
         for (const auto& p : v) std::printf("%lu %lu\n", p.ulDevID, p.ulPhyID);
         return rc;
       }},
      {"GetDevIDListOfNEMgr", "TYPE HANDLE", 2,
       [](const Args& a) {
         std::vector<unsigned long> v;
         const unsigned long rc = SP::GetDevIDListOfNEMgr(Short(a[0]), Short(a[1]), v);
         PrintIds(v);
         return rc;
       }},
      {"GetDevIDListOfNEMgrInst", "TYPE", 1,
       [](const Args& a) {
         std::vector<unsigned long> v;
         const unsigned long rc = SP::GetDevIDListOfNEMgrInst(Short(a[0]), v);
         PrintIds(v);
         return rc;
       }},
      {"GetDevInst", "[DEVTYPE]", 1,
       [](const Args& a) {
         std::vector<SP::s_DevInst> v;
         unsigned long type = 0;
         if (!a[0].empty()) type = Num(a[0]);
         const unsigned long rc = SP::GetDevInst(a[0].empty() ? nullptr : &type, v);
         for (const auto& d : v)
           std::printf("%lu %s type %lu\n", d.ulDevID, Proc(d.usType, d.usHandle).c_str(),
                       d.ulDevType);
         return rc;
       }},
      {"GetAllNeIDs", "", 0,
       [](const Args&) {
         std::vector<SP::s_DevInst> v;
         const unsigned long rc = SP::GetAllNeIDs(v);
         for (const auto& d : v)
           std::printf("%lu %s\n", d.ulDevID, Proc(d.usType, d.usHandle).c_str());
         return rc;
       }},
      {"GetNEMgrNESum", "", 0,
       [](const Args&) {
         std::vector<TENEMgrNESum> v;
         const unsigned long rc = SP::GetNEMgrNESum(v);
         for (const auto& s : v)
           std::printf("%s %d\n",
                       Proc(static_cast<unsigned short>(s.ulNEMgrKey >> 16),
                            static_cast<unsigned short>(s.ulNEMgrKey & 0xFFFF))
                           .c_str(),
                       s.iNESum);
         return rc;
       }},
      {"GetAllEMGroup", "", 0,
       [](const Args&) {
         std::vector<SP::s_AllEMGroup> v;
         const unsigned long rc = SP::GetAllEMGroup(v);
         for (const auto& g : v) {
           std::string members, publics;
           for (const auto& p : g.vMembers) members += " " + Proc(p.usType, p.usHandle);
           for (const auto& p : g.vPublic) publics += " " + Proc(p.usType, p.usHandle);
           std::printf("%s members:%s public:%s\n", Proc(g.usOwnerType, g.usOwnerHandle).c_str(),
                       members.c_str(), publics.c_str());
         }
         return rc;
       }},
      {"GetEMProcByProcType", "TYPE", 1,
       [](const Args& a) {
         std::vector<SP::s_ProcInfo> v;
         const unsigned long rc = SP::GetEMProcByProcType(Short(a[0]), v);
         PrintProcs(v);
         return rc;
       }},
      {"GetOwnerProcType", "TYPE HANDLE", 2,
       [](const Args& a) {
         std::vector<SP::s_ProcInfo> v;
         const unsigned long rc = SP::GetOwnerProcType(Short(a[0]), Short(a[1]), v);
         PrintProcs(v);
         return rc;
       }},
      {"GetNEMgrEquNENum", "", 0,
       [](const Args&) {
         std::vector<CNEMgrEquNE> v;
         const unsigned long rc = SP::GetNEMgrEquNENum(nullptr, nullptr, v);
         for (const auto& m : v)
           std::printf("%s %g\n", Proc(m.usType, m.usHandle).c_str(), m.fEquNENum);
         return rc;
       }},
      {"GetAllNEMgrInfo", "", 0,
       [](const Args&) {
         std::vector<std::vector<RWDBRow>> v;
         const unsigned long rc = SP::GetAllNEMgrInfo(v);
         for (const auto& t : v)
           for (const auto& row : t) PrintRow(row);
         return rc;
       }},
      {"GetAppNESPDBName", "PROCNAME", 1,
       [](const Args& a) {
         std::list<RWCString> v;
         const unsigned long rc = SP::GetAppNESPDBName(a[0], v);
         for (const auto& n : v) std::printf("%s\n", n.data());
         return rc;
       }},
      {"zonsp_GetAllEvents", "", 0,
       [](const Args&) {
         std::vector<int> v;
         const unsigned long rc = SP::zonsp_GetAllEvents(v);
         for (int id : v) std::printf("%d\n", id);
         return rc;
       }},
      {"GetUserCfgInfo", "SUBSYSTEM ITEM [FILE]", 3,
       [](const Args& a) {
         std::string value;
         const std::string file = a[2].empty() ? "PUBLIC" : a[2];
         const unsigned long rc = SP::GetUserCfgInfo(a[0], a[1], value, file.c_str());
         if (rc == 0) std::printf("%s\n", value.c_str());
         return rc;
       }},
      {"RegNEMgrInfo", "TYPE HANDLE NAME SERVER", 4,
       [](const Args& a) { return SP::RegNEMgrInfo(Short(a[0]), Short(a[1]), a[2], a[3]); }},
      {"UnRegNEMgr", "TYPE HANDLE", 2,
       [](const Args& a) {
         const unsigned short type = Short(a[0]), handle = Short(a[1]);
         return SP::UnRegNEMgr(&type, &handle);
       }},
      {"AddMemberToNEMgr", "TYPE HANDLE MEMBERTYPE MEMBERHANDLE", 4,
       [](const Args& a) {
         return SP::AddMemberToNEMgr(Short(a[0]), Short(a[1]), Short(a[2]), Short(a[3]));
       }},
      {"RegDevTypeTable", "TYPE HANDLE TABLE DATABASE DEVTYPE", 5,
       [](const Args& a) {
         return SP::RegDevTypeTable(Short(a[0]), Short(a[1]), a[2], a[3], a[4], nullptr);
       }},
  };
  return ops;
}

// Rows of `sql` as texts; false (with the reason written) when it fails.
bool Select(const std::string& sql, std::vector<Row>& rows) {
  Tessel::CDBConnectionGuard guard;
  RWDBResult r = guard.Connection().executeSql(sql);
  if (!r.isValid()) {
    std::fprintf(stderr, "tessel: %s\n", r.status().message().data());
    return false;
  }
  RWDBReader reader = r.table().reader();
  while (reader()) {
    RWDBRow row;
    reader >> row;
    Row texts;
    for (std::size_t i = 0; i < row.entries(); ++i) texts.push_back(Cell(row[i]));
    rows.push_back(texts);
  }
  return true;
}

std::string T(const char* table) { return Tessel::CombineDbNameObject("MCDB", table); }

// Writes "  <title>:" and one indented line per row, or nothing without rows.
void Section(const char* title, const std::vector<Row>& rows,
             const std::function<std::string(const Row&)>& line) {
  if (rows.empty()) return;
  std::printf("    %s:\n", title);
  for (const Row& r : rows) std::printf("      %s\n", line(r).c_str());
}

int Show() {
  std::vector<Row> mgrs;
  if (!Select("select EMProcType, EMProcHandle, strName, strServer from " + T("tbl_NEMgr") +
                  " order by EMProcType, EMProcHandle",
              mgrs))
    return kExitFailure;
  std::string path;
  VrelGetServerPath(path);
  std::printf("registry MCDB of %s\n\nelement managers: %zu\n", path.c_str(), mgrs.size());
  for (const Row& m : mgrs) {
    const std::string owner = " where EMProcType = " + m[0] + " and EMProcHandle = " + m[1];
    const std::string ownerOf =
        " where ownerEMProcType = " + m[0] + " and ownerEMProcHandle = " + m[1];
    std::printf("  %s/%s %s on %s\n", m[0].c_str(), m[1].c_str(), m[2].c_str(),
                m[3].empty() ? "(no server)" : m[3].c_str());
    std::vector<Row> devs, tables, views, types, procs, members, publics;
    const bool ok =
        Select("select iNEID, iDevType, strName, iVersion from " + T("tbl_NE") + owner +
                   " order by iNEID",
               devs) &&
        Select("select strName, strDBName, strDevType, strVersion from " + T("tbl_RegNETable") +
                   owner + " order by strName",
               tables) &&
        Select("select strName, strDBName, strDevType, strVersion from " + T("tbl_RegNEView") +
                   owner + " order by strName",
               views) &&
        Select("select strName, strDBName, strDevType from " + T("tbl_RegDevTypeTable") + owner +
                   " order by strName",
               types) &&
        Select("select strProcName, strDBName from " + T("tbl_RegNESP") + owner +
                   " order by strProcName",
               procs) &&
        Select("select memberEMProcType, memberEMProcHandle from " + T("tbl_RegMemberTable") +
                   ownerOf + " order by 1, 2",
               members) &&
        Select("select memberEMProcType, memberEMProcHandle from " + T("tbl_RegPublicEMProc") +
                   ownerOf + " order by 1, 2",
               publics);
    if (!ok) return kExitFailure;
    Section("devices", devs, [](const Row& r) {
      return r[0] + " " + r[2] + " (type " + r[1] + ", version " + r[3] + ")";
    });
    const auto perNE = [](const Row& r) {
      return r[0] + " in " + r[1] + " (type " + r[2] + ", version " + r[3] + ")";
    };
    Section("NE tables", tables, perNE);
    Section("NE views", views, perNE);
    Section("device-type tables and views", types,
            [](const Row& r) { return r[0] + " in " + r[1] + " (type " + r[2] + ")"; });
    Section("NE procedures", procs, [](const Row& r) { return r[0] + " in " + r[1]; });
    Section("members", members, [](const Row& r) { return r[0] + "/" + r[1]; });
    Section("public processes", publics, [](const Row& r) { return r[0] + "/" + r[1]; });
  }

  std::vector<Row> unowned, counters, events, items, apps;
  const bool ok =
      Select("select n.iNEID, n.iDevType, n.strName from " + T("tbl_NE") +
                 " n where not exists (select 1 from " + T("tbl_NEMgr") +
                 " m where m.EMProcType = n.EMProcType and m.EMProcHandle = n.EMProcHandle)"
                 " order by n.iNEID",
             unowned) &&
      Select("select strName, iLast from " + T("tbl_IDCounter") + " order by strName", counters) &&
      Select("select EventID, EMProcType, EMProcHandle, fExpiry, bActive from " +
                 T("tbl_SubscribEvent") + " order by EventID, EMProcType, EMProcHandle",
             events) &&
      Select("select strSubSystemName, strFileName, strItemName, strItemValue from " +
                 T("tbl_usercfg_param") + " order by 1, 2, 3",
             items) &&
      Select("select procName, dbName from " + T("tbl_RegAppNESP") + " order by 1, 2", apps);
  if (!ok) return kExitFailure;
  std::printf("\ndevices without a registered manager: %zu\n", unowned.size());
  for (const Row& r : unowned)
    std::printf("  %s %s (type %s)\n", r[0].c_str(), r[2].c_str(), r[1].c_str());
  std::printf("\nid counters (last handed out):\n");
  for (const Row& r : counters) std::printf("  %s %s\n", r[0].c_str(), r[1].c_str());
  std::printf("\nevent subscriptions: %zu\n", events.size());
  for (const Row& r : events) {
    std::printf("  event %s by %s/%s, expires %s, %s\n", r[0].c_str(), r[1].c_str(), r[2].c_str(),
                r[3].c_str(), r[4] == "0" ? "inactive" : "active");
  }
  std::printf("\nuser configuration items: %zu\n", items.size());
  for (const Row& r : items)
    std::printf("  %s %s %s = %s\n", r[0].c_str(), r[1].c_str(), r[2].c_str(), r[3].c_str());
  std::printf("\napplication procedures: %zu\n", apps.size());
  for (const Row& r : apps) std::printf("  %s in %s\n", r[0].c_str(), r[1].c_str());
  return kExitOk;
}

int ListOperations() {
  for (const Operation& op : Operations()) std::printf("%s %s\n", op.name, op.args);
  return kExitOk;
}

int Call(const Args& args) {
  if (args.empty()) return UsageError("registry", "call needs an operation name");
  const Operation* found = nullptr;
  for (const Operation& op : Operations())
    if (args[0] == op.name) found = &op;
  if (found == nullptr) {
    return UsageError("registry", "no operation '" + args[0] +
                                      "' (tessel registry operations lists them)");
  }
  Args rest(args.begin() + 1, args.end());
  // Optional arguments are written in brackets; they are filled with "".
  std::size_t required = 0;
  for (const char* p = found->args; *p != '\0'; ++p)
    if ((p == found->args || p[-1] == ' ') && *p != '[') ++required;
  if (rest.size() < required || rest.size() > found->count) {
    return UsageError("registry", std::string("usage: tessel registry call ") + found->name +
                                      (found->args[0] ? " " : "") + found->args);
  }
  rest.resize(found->count);
  unsigned long rc = 0;
  try {
    rc = found->run(rest);
  } catch (const BadArgument& bad) {
    return UsageError("registry", bad.text);
  }
  if (rc != 0) {
    std::fprintf(stderr, "tessel: %s failed with code 0x%08lX\n", found->name, rc);
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

void PrintRegistryHelp() {
  std::fputs(
      "usage: tessel registry [--root DIR] [show]\n"
      "       tessel registry [--root DIR] call OPERATION [ARG...]\n"
      "       tessel registry operations\n"
      "\n"
      "Shows the registry database MCDB of an installation: the element managers with\n"
      "their devices, tables, views, procedures, members and public processes; devices\n"
      "without a registered manager; the id counters; the event subscriptions; the user\n"
      "configuration items and the application procedures.  'call' runs one operation\n"
      "of the registry catalogue and prints its outputs, one per line;\n"
      "'operations' lists those it can run with their arguments.\n"
      "\n"
      "example: tessel registry call GetDevOwnerByDevID 1001\n"
      "\n"
      "options:\n"
      "  --root DIR   the installation folder (default: QUORV_SERVER_PATH)\n"
      "  -h, --help   show this help\n"
      "\n"
      "exit status: 0 success; 1 the registry cannot be read or the operation failed;\n"
      "2 wrong command line.\n",
      stdout);
}

int RunRegistry(const Args& args) {
  std::size_t i = 0;
  std::string root;
  for (; i < args.size(); ++i) {
    if (args[i] == "-h" || args[i] == "--help") {
      PrintRegistryHelp();
      return kExitOk;
    }
    if (args[i].rfind("--root", 0) == 0) {
      if (args[i].size() > 6 && args[i][6] == '=') {
        root = args[i].substr(7);
      } else if (args[i] == "--root" && i + 1 < args.size()) {
        root = args[++i];
      } else if (args[i] == "--root") {
        return UsageError("registry", "--root needs a value");
      } else {
        return UsageError("registry", "unknown option '" + args[i] + "'");
      }
      if (root.empty()) return UsageError("registry", "--root needs a value");
      continue;
    }
    if (args[i].size() > 1 && args[i][0] == '-')
      return UsageError("registry", "unknown option '" + args[i] + "'");
    break;
  }
  const std::string what = i < args.size() ? args[i] : "show";
  const Args rest(args.begin() + static_cast<long>(std::min(i + 1, args.size())), args.end());
  if (what == "operations") {
    if (!rest.empty()) return UsageError("registry", "operations takes no arguments");
    return ListOperations();
  }
  if (what != "show" && what != "call")
    return UsageError("registry", "no such registry command '" + what + "'");
  if (what == "show" && !rest.empty()) return UsageError("registry", "show takes no arguments");

  if (!root.empty()) setenv(kQuorvServerPathEnv, root.c_str(), 1);
  // The library's progress lines would drown the answer; failures still show.
  LogProcess::SetLevel(LOG_LEVEL_ERROR);
  {
    Tessel::CDBConnectionGuard guard;
    if (!guard.Connection().isValid()) {
      std::string path;
      VrelGetServerPath(path);
      std::fprintf(stderr, "tessel: the registry of %s cannot be opened\n", path.c_str());
      return kExitFailure;
    }
  }
  return what == "show" ? Show() : Call(rest);
}

}  // namespace tesseltool
