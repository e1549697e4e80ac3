// tessel error CODE...: what result codes mean.
#include <tessel/errors.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/commands.h"

namespace tesseltool {

namespace {

void PrintErrorHelp() {
  std::fputs(
      "usage: tessel error CODE...\n"
      "\n"
      "Says what a result code of the library, of the message bus or of a database\n"
      "status means.  CODE is hexadecimal after 0x (0x41016901), decimal (4), or -1\n"
      "(SynSendMsg without a bus).\n"
      "\n"
      "  $ tessel error 0x41016901\n"
      "  0x41016901  ERR_UNREACHABLE  the target process is not connected to the bus ...\n"
      "\n"
      "options:\n"
      "  -h, --help   show this help\n"
      "\n"
      "exit status: 0 every code is known; 1 a code is unknown; 2 wrong command line.\n",
      stdout);
}

// A code of at most 32 bits, or -1.
bool ParseCode(const std::string& text, unsigned long* code) {
  if (text == "-1") {
    *code = 0xFFFFFFFFUL;
    return true;
  }
  return ParseNumber32(text, code);
}

int RunError(const Args& args) {
  if (args.empty()) return UsageError("error", "a code is needed");
  std::vector<unsigned long> codes;
  // All arguments are parsed before anything is printed, so a usage error leaves standard output
  // empty.
  for (const std::string& arg : args) {
    if (IsHelp(arg)) return kExitHelp;
    unsigned long code = 0;
    if (!ParseCode(arg, &code)) {
      // A failed parse that starts with '-' and is longer than one character is reported as an
      // option; "-1" never reaches here.
      if (arg.size() > 1 && arg[0] == '-') return UsageError("error", "unknown option '" + arg + "'");
      return UsageError("error", "not a code of 32 bits: '" + arg + "' (0x hex, decimal or -1)");
    }
    codes.push_back(code);
  }
  int status = kExitOk;
  for (unsigned long code : codes) {
    const char* name = Tessel::ErrorName(code);
    // An unknown code still gets its line, with "-" as its name; it only makes the exit status 1.
    if (name == nullptr) status = kExitFailure;
    // %08lX pads to eight upper-case hex digits, so 4 prints as 0x00000004.
    std::printf("0x%08lX  %s  %s\n", code, name != nullptr ? name : "-", Tessel::ErrorText(code));
  }
  return status;
}

}  // namespace

const Command kErrorCommand = {"error", "say what a result code means (tessel error 0x41016901)",
                               RunError, PrintErrorHelp};

}  // namespace tesseltool
