// The tessel command-line program: a demonstration of the library and an
// inspector of the common messages.
#include <cstdio>
#include <exception>
#include <string>

#include "tools/commands.h"

namespace tesseltool {

namespace {
const char* g_programName = "tessel";
}  // namespace

const char* ProgramName() { return g_programName; }

void PrintMainHelp() {
  std::fputs(
      "usage: tessel <command> [options]\n"
      "\n"
      "commands:\n"
      "  demo      walk through a generic request and its response: parameter set,\n"
      "            common message, BER octets and back\n"
      "  decode    print a BER-encoded common request, response or deployment\n"
      "            notification as text or XML\n"
      "  install   create a working installation folder of the server\n"
      "  bus       run the message bus that the server's processes join\n"
      "  registry  show an installation's registry, or run one of its operations\n"
      "  oplog     list the operation log, newest first, by user or command\n"
      "  node      the local address facing a remote one, the master node, trap servers\n"
      "  help      show this text, or the help of a command (tessel help decode)\n"
      "\n"
      "options:\n"
      "  -h, --help   show help (also after a command: tessel decode --help)\n"
      "  --version    show the version of the program\n"
      "\n"
      "exit status: 0 success, 1 the input or the work failed, 2 wrong command line.\n",
      stdout);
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

namespace {

bool IsHelp(const std::string& arg) { return arg == "-h" || arg == "--help"; }

int Help(const Args& args) {
  if (args.empty()) {
    PrintMainHelp();
    return kExitOk;
  }
  if (args.size() > 1) return UsageError("help", "help takes at most one command name");
  if (args[0] == "demo") {
    PrintDemoHelp();
  } else if (args[0] == "decode") {
    PrintDecodeHelp();
  } else if (args[0] == "install") {
    PrintInstallHelp();
  } else if (args[0] == "bus") {
    PrintBusHelp();
  } else if (args[0] == "registry") {
    PrintRegistryHelp();
  } else if (args[0] == "oplog") {
    PrintOplogHelp();
  } else if (args[0] == "node") {
    PrintNodeHelp();
  } else if (args[0] == "help" || IsHelp(args[0])) {
    PrintMainHelp();
  } else {
    return UsageError("", "no such command '" + args[0] + "'");
  }
  return kExitOk;
}

int Main(int argc, char** argv) {
  if (argc > 0 && argv[0] != nullptr && argv[0][0] != '\0') g_programName = argv[0];
  if (argc < 2) {
    std::fputs("tessel: a command is needed\n", stderr);
    std::fputs("Try 'tessel --help' for more information.\n", stderr);
    return kExitUsage;
  }
  const std::string command = argv[1];
  const Args args(argv + 2, argv + argc);
  if (IsHelp(command) || command == "help") return Help(args);
  if (command == "--version") {
    if (!args.empty()) return UsageError("", "--version takes no arguments");
    std::printf("tessel %s\n", TESSEL_VERSION);
    return kExitOk;
  }
  if (command == "demo") return RunDemo(args);
  if (command == "decode") return RunDecode(args);
  if (command == "install") return RunInstall(args);
  if (command == "bus") return RunBus(args);
  if (command == "registry") return RunRegistry(args);
  if (command == "oplog") return RunOplog(args);
  if (command == "node") return RunNode(args);
  return UsageError("", "no such command '" + command + "'");
}

}  // namespace
}  // namespace tesseltool

int main(int argc, char** argv) {
  try {
    return tesseltool::Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tessel: %s\n", e.what());
  } catch (...) {
    std::fputs("tessel: unexpected failure\n", stderr);
  }
  return tesseltool::kExitFailure;
}
