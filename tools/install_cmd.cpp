// tessel install <root> [--type T] [--lib sqlite|postgres] [--service NAME] [--user NAME]
//                       [--password TEXT] [--pool N] [--wait MS] [--busy MS] [--ip ADDRESS]
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <tessel/platform/config/installation.h>
#include "tools/commands.h"

namespace tesseltool {

namespace {

void PrintInstallHelp() {
  const QUORVcommon::InstallationOptions defaults;
  std::printf(
      "usage: tessel install <root> [--type SQLServer|Sybase|Oracle] [--lib sqlite|postgres]\n"
      "                      [--service NAME] [--user NAME] [--password TEXT] [--pool N]\n"
      "                      [--wait MS] [--busy MS] [--ip ADDRESS]\n"
      "\n"
      "Creates a working installation folder of the server:\n"
      "  <root>/etc/conf/sysconfigure.xml      database servers MCDB and smdb on the\n"
      "                                        embedded engine, the connection engine's\n"
      "                                        settings, the primary fixed address and\n"
      "                                        one host; mode 0600 (it holds passwords)\n"
      "  <root>/db/MCDB.db, <root>/db/smdb.db  empty database files (existing ones are\n"
      "                                        kept); none with --lib postgres, whose\n"
      "                                        server keeps MCDB and smdb as schemas of\n"
      "                                        one database\n"
      "Then: export QUORV_SERVER_PATH=<root>\n"
      "\n"
      "options:\n"
      "  --type TYPE      dialect family of the database servers (default %s)\n"
      "  --lib LIB        database driver: sqlite (default) or postgres\n"
      "  --service NAME   the database server: for sqlite the folder of the files\n"
      "                   (default db); for postgres a libpq connection string\n"
      "                   (\"host=/run/postgresql dbname=tessel\") or host[:port][/database]\n"
      "  --user NAME      login of both servers (default %s)\n"
      "  --password TEXT  their password (default: a random one); never printed\n"
      "  --pool N         connections in the engine's pool (default %d)\n"
      "  --wait MS        how long a caller waits for a free connection (default %d)\n"
      "  --busy MS        how long a statement waits for a locked database (default %d)\n"
      "  --ip ADDRESS     the primary fixed address, also the host's (default %s)\n"
      "  -h, --help       show this help\n"
      "\n"
      "exit status: 0 created; 1 a folder or file cannot be written; 2 wrong command\n"
      "line.\n",
      defaults.dbType.c_str(), defaults.user.c_str(), defaults.poolSize, defaults.waitTimeMs,
      defaults.busyTimeoutMs, defaults.primaryFixIP.c_str());
}

// A whole non-negative decimal number that fits an int.
bool ParseCount(const std::string& text, int* value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  const long n = std::strtol(text.c_str(), nullptr, 10);
  if (errno != 0 || n > INT_MAX) return false;
  *value = static_cast<int>(n);
  return true;
}

int RunInstall(const Args& args) {
  QUORVcommon::InstallationOptions options;
  std::string root;
  bool rootGiven = false;
  bool optionsDone = false;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool isOption = !optionsDone && arg.size() > 1 && arg[0] == '-';
    if (!isOption) {
      if (rootGiven) return UsageError("install", "only one installation folder may be given");
      root = arg;
      rootGiven = true;
      continue;
    }
    if (IsHelp(arg)) return kExitHelp;
    if (arg == "--") {
      optionsDone = true;
      continue;
    }
    // --name VALUE or --name=VALUE.  Only the name is ever repeated in a
    // message: the value may be a password.
    const std::size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    std::string value;
    const bool known = name == "--type" || name == "--lib" || name == "--service" ||
                       name == "--user" || name == "--password" || name == "--pool" ||
                       name == "--wait" || name == "--busy" || name == "--ip";
    if (!known) return UsageError("install", "unknown option '" + name + "'");
    if (TakeValue(args, &i, name, &value, true) == Option::kMissing) {
      return UsageError("install", name + " needs a value");
    }
    if (name == "--type") {
      options.dbType = value;
    } else if (name == "--lib") {
      if (value != "sqlite" && value != "postgres")
        return UsageError("install", "--lib is sqlite or postgres, not '" + value + "'");
      options.lib = value;
    } else if (name == "--service") {
      options.serviceName = value;
    } else if (name == "--user") {
      options.user = value;
    } else if (name == "--password") {
      options.password = value;
    } else if (name == "--ip") {
      options.primaryFixIP = value;
    } else {
      int* target = name == "--pool"   ? &options.poolSize
                    : name == "--wait" ? &options.waitTimeMs
                                       : &options.busyTimeoutMs;
      if (!ParseCount(value, target)) {
        return UsageError("install", name + " needs a whole number, not '" + value + "'");
      }
    }
  }
  if (!rootGiven || root.empty()) return UsageError("install", "an installation folder is needed");

  // Folders readable by their owner only, as the files.
  umask(077);
  std::string error;
  if (QUORVcommon::CreateInstallation(root, options, &error) != 0) {
    std::fprintf(stderr, "tessel: %s\n", error.c_str());
    return kExitFailure;
  }
  std::printf("installation ready in %s (export QUORV_SERVER_PATH=%s)\n", root.c_str(),
              root.c_str());
  return kExitOk;
}

}  // namespace

const Command kInstallCommand = {"install", "create a working installation folder of the server",
                                 RunInstall, PrintInstallHelp};

}  // namespace tesseltool
