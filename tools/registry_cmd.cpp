// tessel registry [--root DIR] [show | operations | call OPERATION [ARG...]]
#include <stdlib.h>

#include <tessel/db.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <tessel/platform/config/server_path.h>
#include <tessel/platform/log/log_process.h>
#include "tools/commands.h"
#include "tools/registry_ops.h"

namespace tesseltool {

namespace {

using Row = std::vector<std::string>;

// Rows of `sql` as texts; false (with the reason written) when it fails.
bool Select(const std::string& sql, std::vector<Row>& rows) {
  // Each call opens its own guarded connection for one statement. Rows are appended to the
  // caller's vector, which is not cleared first.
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
    // Every cell is turned into text by Cell, so callers index rows by column position in the
    // select list.
    for (std::size_t i = 0; i < row.entries(); ++i) texts.push_back(Cell(row[i]));
    rows.push_back(texts);
  }
  return true;
}

// Qualifies a table name with the MCDB database through the library, so every query below names
// its tables the same way.
std::string T(const char* table) { return Tessel::CombineDbNameObject("MCDB", table); }

// Writes "  <title>:" and one indented line per row, or nothing without rows.
void Section(const char* title, const std::vector<Row>& rows,
             const std::function<std::string(const Row&)>& line) {
  if (rows.empty()) return;
  std::printf("    %s:\n", title);
  for (const Row& r : rows) std::printf("      %s\n", line(r).c_str());
}

// Lists each element manager with its registered objects, then the registry-wide lists. Any failed
// query ends with failure, though lines already printed stay on the output.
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
    // The manager's type and handle, read back as text, are spliced into the where clauses of its
    // own queries. The member and public lists match on the owner columns instead.
    const std::string owner = " where EMProcType = " + m[0] + " and EMProcHandle = " + m[1];
    const std::string ownerOf =
        " where ownerEMProcType = " + m[0] + " and ownerEMProcHandle = " + m[1];
    std::printf("  %s/%s %s on %s\n", m[0].c_str(), m[1].c_str(), m[2].c_str(),
                m[3].empty() ? "(no server)" : m[3].c_str());
    std::vector<Row> devs, tables, views, types, procs, members, publics;
    // The && chain stops at the first failing query, leaving the later vectors empty.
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
      // Columns follow the select order (id, type, name, version) and are printed with id and name
      // first.
      return r[0] + " " + r[2] + " (type " + r[1] + ", version " + r[3] + ")";
    });
    // Tables and views select the same four columns, so one formatter serves both.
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
  // Picks devices whose manager type and handle pair has no row in tbl_NEMgr.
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
  // Prints each catalogue entry as its name followed by its argument text, the same text Call uses
  // to count required arguments.
  for (const Operation& op : Operations()) std::printf("%s %s\n", op.name, op.args);
  return kExitOk;
}

int Call(const Args& args) {
  if (args.empty()) return UsageError("registry", "call needs an operation name");
  const Operation* found = nullptr;
  // The loop does not stop at a match, so if two entries shared a name, the last one would be
  // used.
  for (const Operation& op : Operations())
    if (args[0] == op.name) found = &op;
  if (found == nullptr) {
    return UsageError("registry", "no operation '" + args[0] +
                                      "' (tessel registry operations lists them)");
  }
  Args rest(args.begin() + 1, args.end());
  // Optional arguments are written in brackets; they are filled with "".
  std::size_t required = 0;
  // Counts the words of the argument text that do not open with '['. For example, "DEVID [NAME]"
  // requires 1, and with a count of 2 it takes at most 2.
  for (const char* p = found->args; *p != '\0'; ++p)
    if ((p == found->args || p[-1] == ' ') && *p != '[') ++required;
  if (rest.size() < required || rest.size() > found->count) {
    return UsageError("registry", std::string("usage: tessel registry call ") + found->name +
                                      (found->args[0] ? " " : "") + found->args);
  }
  // Missing optional arguments are padded with empty strings, so run always gets exactly count
  // values.
  rest.resize(found->count);
  unsigned long rc = 0;
  try {
    rc = found->run(rest);
  } catch (const BadArgument& bad) {
    return UsageError("registry", bad.text);
  }
  // Any non-zero result is printed as eight hex digits and ends with failure.
  if (rc != 0) {
    std::fprintf(stderr, "tessel: %s failed with code 0x%08lX\n", found->name, rc);
    return kExitFailure;
  }
  return kExitOk;
}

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

// Reads --root and help first, then takes the first other word as the subcommand (show when there
// is none) and passes the words after it on.
int RunRegistry(const Args& args) {
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    if (IsHelp(args[i])) return kExitHelp;
    const Option found = TakeRoot(args, &i);
    if (found == Option::kMissing) return UsageError("registry", "--root needs a value");
    if (found == Option::kValue) continue;
    // A word starting with '-' here is not --root, so it is refused; a lone "-" falls through as a
    // subcommand name.
    if (args[i].size() > 1 && args[i][0] == '-')
      return UsageError("registry", "unknown option '" + args[i] + "'");
    break;
  }
  const std::string what = i < args.size() ? args[i] : "show";
  // std::min keeps the start at the end when no subcommand was given, so rest is empty rather than
  // beginning past the end.
  const Args rest(args.begin() + static_cast<long>(std::min(i + 1, args.size())), args.end());
  // operations is answered before the installation is checked, so it works without a usable
  // registry.
  if (what == "operations") {
    if (!rest.empty()) return UsageError("registry", "operations takes no arguments");
    return ListOperations();
  }
  if (what != "show" && what != "call")
    return UsageError("registry", "no such registry command '" + what + "'");
  if (what == "show" && !rest.empty()) return UsageError("registry", "show takes no arguments");

  // The library's lines would drown the answer; a failure is told below in
  // one line (--verbose shows the library's account of it).
  SetLibraryLogLevel(6);  // none
  std::string path;
  VrelGetServerPath(path);
  const std::string problem = InstallationProblem();
  if (!problem.empty()) {
    std::fprintf(stderr, "tessel: the registry of %s cannot be opened: %s\n", path.c_str(),
                 problem.c_str());
    return kExitFailure;
  }
  {
    Tessel::CDBConnectionGuard guard;
    if (!guard.Connection().isValid()) {
      std::fprintf(stderr, "tessel: the registry of %s cannot be opened (--verbose tells why)\n",
                   path.c_str());
      return kExitFailure;
    }
  }
  return what == "show" ? Show() : Call(rest);
}

}  // namespace

const Command kRegistryCommand = {
    "registry", "show an installation's registry, or run one of its operations", RunRegistry,
    PrintRegistryHelp};

}  // namespace tesseltool
