// Commands of the tessel program.  Each takes the arguments after its own
// name and returns the process exit status.
#ifndef TESSEL_TOOLS_COMMANDS_H_
#define TESSEL_TOOLS_COMMANDS_H_

#include <cstddef>
#include <string>
#include <vector>

namespace tesseltool {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // the input or the work failed
constexpr int kExitUsage = 2;    // the command line is wrong
// Returned by a command whose arguments ask for its help; the program then
// prints that help and exits with kExitOk.
constexpr int kExitHelp = -1;

using Args = std::vector<std::string>;

// One command of the program.
struct Command {
  const char* name;
  const char* summary;           // its line(s) in `tessel --help`
  int (*run)(const Args& args);  // the arguments after the name; the exit status
  void (*help)();                // writes its help to standard output
};

// Each defined beside its command's code.
extern const Command kDemoCommand;
extern const Command kDecodeCommand;
extern const Command kInstallCommand;
extern const Command kBusCommand;
extern const Command kRegistryCommand;
extern const Command kOplogCommand;
extern const Command kNodeCommand;
extern const Command kErrorCommand;
extern const Command kHelpCommand;

// Every command, in the order `tessel --help` lists them.
const std::vector<const Command*>& Commands();

// The command called `name`, or null.
const Command* FindCommand(const std::string& name);

// Runs the program: argv[1] names the command.
int Main(int argc, char** argv);

// tessel demo --bus (and the serving process it starts, demo --serve).
int RunBusDemo(const Args& args);

// The program as it was invoked (argv[0]), for examples in the output.
const char* ProgramName();

// True when the command line asked for --verbose.
bool Verbose();

// Sets the library's log threshold for the tool's own work to `level`,
// unless --verbose (then information lines show) or QUORV_LOG_LEVEL chose.
void SetLibraryLogLevel(int level);

// True for -h and --help.
bool IsHelp(const std::string& arg);

// What TakeValue found at args[*i].
enum class Option {
  kOther,    // another argument
  kValue,    // the option, its value stored
  kMissing,  // the option as the last argument, without its value
};

// Reads option `name` at args[*i] with its value: "name VALUE" (*i then moves
// to the value) or, when `joined` allows it, "name=VALUE".
Option TakeValue(const Args& args, std::size_t* i, const std::string& name, std::string* value,
                 bool joined = false);

// A whole number of 32 bits: decimal, or hexadecimal after "0x".
bool ParseNumber32(const std::string& text, unsigned long* value);

// Takes "--root DIR" or "--root=DIR" at args[*i]: makes DIR the installation
// the command reads (QUORV_SERVER_PATH).  kMissing also for an empty DIR.
Option TakeRoot(const Args& args, std::size_t* i);

// Writes "tessel: <text>" and a hint to try --help on standard error;
// returns kExitUsage.
int UsageError(const std::string& command, const std::string& text);

}  // namespace tesseltool

#endif  // TESSEL_TOOLS_COMMANDS_H_
