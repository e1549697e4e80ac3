// Commands of the tessel program.  Each takes the arguments after its own
// name and returns the process exit status.
#ifndef TESSEL_TOOLS_COMMANDS_H_
#define TESSEL_TOOLS_COMMANDS_H_

#include <string>
#include <vector>

namespace tesseltool {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // the input or the work failed
constexpr int kExitUsage = 2;    // the command line is wrong

using Args = std::vector<std::string>;

int RunDemo(const Args& args);
int RunDecode(const Args& args);
int RunInstall(const Args& args);
int RunBus(const Args& args);
int RunRegistry(const Args& args);
int RunOplog(const Args& args);  // tessel oplog: the operation log, newest first
int RunNode(const Args& args);
// tessel demo --bus (and the serving process it starts, demo --serve).
int RunBusDemo(const Args& args);

// The program as it was invoked (argv[0]), for examples in the output.
const char* ProgramName();

// Help texts, written to standard output.
void PrintMainHelp();
void PrintDemoHelp();
void PrintDecodeHelp();
void PrintInstallHelp();
void PrintBusHelp();
void PrintRegistryHelp();
void PrintOplogHelp();
void PrintNodeHelp();

// Writes "tessel: <text>" and a hint to try --help on standard error;
// returns kExitUsage.
int UsageError(const std::string& command, const std::string& text);

}  // namespace tesseltool

#endif  // TESSEL_TOOLS_COMMANDS_H_
