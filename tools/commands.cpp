// The command table of the tessel program, its dispatch and the helpers the
// commands share.
#include "tools/commands.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <tessel/platform/config/server_path.h>
#include <tessel/platform/log/log_process.h>

namespace tesseltool {

namespace {

// Main replaces it with argv[0] when that is non-empty; ProgramName returns it.
const char* g_programName = "tessel";
// Set by Main when --verbose appears anywhere; SetLibraryLogLevel then leaves the level alone.
bool g_verbose = false;

// Main help; the commands' lines come from the table.
void PrintMainHelp() {
  std::fputs("usage: tessel <command> [options]\n\ncommands:\n", stdout);
  for (const Command* c : Commands()) {
    // Lines after a summary's first line start under its first.
    std::string summary = c->summary;
    for (std::size_t at = summary.find('\n'); at != std::string::npos;
         at = summary.find('\n', at + 1)) {
      // 12 spaces match the line format: two of indent, the name padded to 8, then two, so
      // continuation lines start under the first.
      summary.insert(at + 1, 12, ' ');
    }
    std::printf("  %-8s  %s\n", c->name, summary.c_str());
  }
  std::fputs(
      "\n"
      "options:\n"
      "  -h, --help   show help (also after a command: tessel decode --help)\n"
      "  --version    show the version of the program\n"
      "  --verbose    also show the library's information lines (before or after\n"
      "               the command; QUORV_LOG_LEVEL, when set, decides instead)\n"
      "\n"
      "exit status: 0 success, 1 the input or the work failed, 2 wrong command line.\n",
      stdout);
}

// 'help' alone or 'help --help' shows the main text; 'help NAME' prints that command's help
// without running it.
int RunHelp(const Args& args) {
  if (args.size() > 1) return UsageError("help", "help takes at most one command name");
  if (args.empty() || IsHelp(args[0])) {
    PrintMainHelp();
    return kExitOk;
  }
  const Command* command = FindCommand(args[0]);
  // An empty command name makes the hint point at the main help.
  if (command == nullptr) return UsageError("", "no such command '" + args[0] + "'");
  command->help();
  return kExitOk;
}

}  // namespace

const Command kHelpCommand = {
    "help", "show this text, or the help of a command (tessel help decode)", RunHelp,
    PrintMainHelp};

const std::vector<const Command*>& Commands() {
  // The listing order of the main help and the search order of FindCommand.
  static const std::vector<const Command*> commands = {
      &kDemoCommand,     &kDecodeCommand, &kInstallCommand, &kBusCommand,
      &kRegistryCommand, &kOplogCommand,  &kNodeCommand,    &kErrorCommand,
      &kHelpCommand,
  };
  return commands;
}

const Command* FindCommand(const std::string& name) {
  // Exact, case-sensitive match; a prefix of a name finds nothing.
  for (const Command* c : Commands())
    if (name == c->name) return c;
  return nullptr;
}

const char* ProgramName() { return g_programName; }

bool Verbose() { return g_verbose; }

void SetLibraryLogLevel(int level) {
  // A level chosen by --verbose or by QUORV_LOG_LEVEL is never overridden, so this only sets the
  // default.
  if (g_verbose || std::getenv("QUORV_LOG_LEVEL") != nullptr) return;
  LogProcess::SetLevel(level);
}

Option TakeRoot(const Args& args, std::size_t* i) {
  std::string root;
  // --root also takes the joined form --root=DIR; an empty DIR, as in '--root=', counts as
  // missing.
  const Option found = TakeValue(args, i, "--root", &root, true);
  if (found == Option::kValue) {
    if (root.empty()) return Option::kMissing;
    // Overwrites any value already set, so later lookups of the installation, such as BusFolder's
    // getenv, see this root.
    setenv(kQuorvServerPathEnv, root.c_str(), 1);
  }
  return found;
}

bool IsHelp(const std::string& arg) { return arg == "-h" || arg == "--help"; }

Option TakeValue(const Args& args, std::size_t* i, const std::string& name, std::string* value,
                 bool joined) {
  const std::string& arg = args[*i];
  // With joined, '--folder=x' gives 'x'; text such as '--foldername' fails the '=' test and goes
  // on to the exact-name test.
  if (joined && arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
      arg[name.size()] == '=') {
    *value = arg.substr(name.size() + 1);
    return Option::kValue;
  }
  if (arg != name) return Option::kOther;
  // When the name is the last argument, *i is not moved and the caller reports the missing value.
  if (*i + 1 == args.size()) return Option::kMissing;
  *value = args[++*i];
  return Option::kValue;
}

bool ParseNumber32(const std::string& text, unsigned long* value) {
  // '0x' alone is too short to count as hex and then fails the decimal digit check.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
  if (digits.empty() || digits.find_first_not_of(allowed) != std::string::npos) return false;
  errno = 0;
  const unsigned long long n = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
  // Bound is 32 bits: '0xFFFFFFFF' passes, '4294967296' fails.
  if (errno != 0 || n > 0xFFFFFFFFull) return false;
  *value = static_cast<unsigned long>(n);
  return true;
}

int UsageError(const std::string& command, const std::string& text) {
  std::fprintf(stderr, "tessel: %s\n", text.c_str());
  if (command.empty()) {
    std::fprintf(stderr, "Try 'tessel --help' for more information.\n");
  } else {
    std::fprintf(stderr, "Try 'tessel %s --help' for more information.\n", command.c_str());
  }
  return kExitUsage;
}

int Main(int argc, char** argv) {
  if (argc > 0 && argv[0] != nullptr && argv[0][0] != '\0') g_programName = argv[0];
  // --verbose may stand anywhere; the commands never see it.
  Args all;
  for (int i = 1; i < argc; ++i) {
    // Only the exact word is taken; '--verbose=1' goes on to the command.
    if (std::string(argv[i]) == "--verbose") {
      g_verbose = true;
    } else {
      all.push_back(argv[i]);
    }
  }
  // Verbose raises the level to info unless the environment set one; the next call then returns at
  // once since g_verbose is set.
  if (g_verbose && std::getenv("QUORV_LOG_LEVEL") == nullptr) LogProcess::SetLevel(LOG_LEVEL_INFO);
  // Information lines are the library's business, not the user's.
  SetLibraryLogLevel(LOG_LEVEL_WARN);
  if (all.empty()) {
    std::fputs("tessel: a command is needed\n", stderr);
    std::fputs("Try 'tessel --help' for more information.\n", stderr);
    return kExitUsage;
  }
  const std::string name = all[0];
  const Args args(all.begin() + 1, all.end());
  if (name == "--version") {
    if (!args.empty()) return UsageError("", "--version takes no arguments");
    std::printf("tessel %s\n", TESSEL_VERSION);
    return kExitOk;
  }
  // -h or --help as the command name runs help, which with no further arguments prints the main
  // help.
  const Command* command = FindCommand(IsHelp(name) ? "help" : name);
  if (command == nullptr) return UsageError("", "no such command '" + name + "'");
  const int status = command->run(args);
  // A command returns kExitHelp when it met -h or --help; its help is printed here and the exit
  // status is 0.
  if (status != kExitHelp) return status;
  command->help();
  return kExitOk;
}

}  // namespace tesseltool
