// tessel oplog [--root DIR] [--user ID] [--cmd CODE] [--limit N]
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <tessel/platform/security/log_writer.h>
#include "tools/commands.h"
#include "tools/registry_ops.h"

namespace tesseltool {

namespace {

void PrintOplogHelp() {
  std::fputs(
      "usage: tessel oplog [--root DIR] [--user ID] [--cmd CODE] [--limit N]\n"
      "\n"
      "Lists the operation log of the installation (--root, or QUORV_SERVER_PATH),\n"
      "newest record first: when each command ran (UTC), for which user, its code\n"
      "and name, its result code and whether it succeeded.\n"
      "\n"
      "options:\n"
      "  --root DIR    the installation folder (default: QUORV_SERVER_PATH)\n"
      "  --user ID     only the records of this user id\n"
      "  --cmd CODE    only the records of this command code (decimal, or hex with 0x)\n"
      "  --limit N     at most N records (default: all)\n"
      "  -h, --help    show this help\n"
      "\n"
      "exit status: 0 listed (also when there is nothing to list); 1 the log cannot\n"
      "be read; 2 wrong command line.\n",
      stdout);
}

// Renders epoch seconds as UTC "YYYY-MM-DD HH:MM:SS", e.g. 0 gives 1970-01-01 00:00:00. When
// gmtime_r cannot convert the value or strftime produces nothing, the raw number is returned
// instead.
std::string Time(long long seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  char buf[32];
  if (gmtime_r(&t, &utc) == nullptr ||
      std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &utc) == 0) {
    return std::to_string(seconds);
  }
  return buf;
}

// Builds a QuorvLogQuery from the options, checks the installation, reads the matching log rows
// and prints them as a table.
int RunOplog(const Args& args) {
  QuorvLogQuery query;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string arg = args[i];
    if (IsHelp(arg)) return kExitHelp;
    const Option root = TakeRoot(args, &i);
    if (root == Option::kMissing) return UsageError("oplog", "--root needs a value");
    if (root == Option::kValue) continue;
    // Only --user, --cmd and --limit carry values here. Any other word starting with a dash is an
    // unknown option, and any bare word is unexpected.
    if (arg != "--user" && arg != "--cmd" && arg != "--limit") {
      if (arg.size() > 1 && arg[0] == '-') return UsageError("oplog", "unknown option '" + arg + "'");
      return UsageError("oplog", "unexpected argument '" + arg + "'");
    }
    std::string text;
    if (TakeValue(args, &i, arg, &text) == Option::kMissing) {
      return UsageError("oplog", arg + " needs a value");
    }
    unsigned long value = 0;
    // All three values must fit in 32 bits. A repeated option simply overwrites the earlier value.
    if (!ParseNumber32(text, &value)) {
      return UsageError("oplog", arg + " needs a whole number of 32 bits, not '" + text + "'");
    }
    if (arg == "--user") {
      query.byUser = true;
      query.userId = static_cast<unsigned int>(value);
    } else if (arg == "--cmd") {
      query.byCmd = true;
      query.cmdCode = static_cast<unsigned int>(value);
    } else {
      // Zero is refused. Without --limit the query keeps its own default, which the help describes
      // as all records.
      if (value == 0) return UsageError("oplog", "--limit needs at least 1");
      query.limit = value;
    }
  }

  SetLibraryLogLevel(6);  // none: a failure is told below in one line
  std::vector<QuorvLogRow> rows;
  // The installation is checked before the log is read, and both failures are reported in the same
  // message format.
  std::string error = InstallationProblem();
  if (!error.empty()) {
    std::fprintf(stderr, "tessel: cannot read the operation log: %s\n", error.c_str());
    return kExitFailure;
  }
  if (QuorvCommonDBUtility::QuorvReadLog(query, rows, error) != 0) {
    std::fprintf(stderr, "tessel: cannot read the operation log: %s\n", error.c_str());
    return kExitFailure;
  }
  if (rows.empty()) {
    std::puts("no records");
    return kExitOk;
  }
  std::printf("%-8s %-19s %-10s %-10s %-10s %-6s %s\n", "ID", "TIME (UTC)", "USER", "COMMAND",
              "RESULT", "STATUS", "NAME");
  for (const QuorvLogRow& row : rows) {
    const QuorvLogInfo& r = row.info;
    // Command and result codes are padded to eight hex digits, e.g. 42 prints as 0x0000002A. Any
    // non-zero status counts as failed.
    std::printf("%-8lld %-19s %-10u 0x%08X 0x%08lX %-6s %s\n", row.id, Time(row.time).c_str(),
                r.m_uiUserID, r.m_uiCmdCode, r.m_ulResult, r.m_iStatus == 0 ? "ok" : "failed",
                r.m_szCmdName);
  }
  return kExitOk;
}

}  // namespace

// Registers the oplog command with its name, summary, runner and help printer.
const Command kOplogCommand = {"oplog", "list the operation log, newest first, by user or command",
                               RunOplog, PrintOplogHelp};

}  // namespace tesseltool
