// tessel decode [--as request|response|notify] [--xml] [FILE|-]
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "tools/commands.h"
#include "tools/decode.h"
#include "tools/input.h"

namespace tesseltool {

namespace {

void PrintDecodeHelp() {
  // kMaxInput >> 20 gives the limit in whole MiB for the %zu placeholder.
  std::printf(
      "usage: tessel decode [--as request|response|notify] [--xml] [FILE|-]\n"
      "\n"
      "Prints a BER-encoded message in its ASN.1 text form (or XML with --xml).\n"
      "\n"
      "The input is read from FILE, or from standard input when FILE is - or\n"
      "missing.  It may be the binary octets themselves or hex text: pairs of hex\n"
      "digits with any spaces and line breaks between them (\"30 03 02 01 00\"),\n"
      "a group may start with 0x.  Input larger than %zu MiB is refused.\n"
      "\n"
      "options:\n"
      "  --as TYPE   decode as this message type only:\n"
      "                request   AsnCommonRequest\n"
      "                response  AsnCommonResponse\n"
      "                notify    QAsnDeploymentNotify (deployment notification)\n"
      "              Without --as, the types are tried in that order and a first\n"
      "              line says which one fitted.\n"
      "  --xml       print the XML form instead of the text form\n"
      "  -h, --help  show this help\n"
      "\n"
      "examples:\n"
      "  echo '30 03 02 01 00' | tessel decode --as response\n"
      "  tessel decode --xml message.ber\n"
      "\n"
      "exit status: 0 decoded; 1 the input cannot be read or is not a message of\n"
      "the type(s) tried (the decoder's message and code are printed); 2 wrong\n"
      "command line.\n",
      kMaxInput >> 20);
}

int RunDecode(const Args& args) {
  // Without --as, all three kinds are tried in this order, which is also the order DecodeMessage
  // reports them in.
  std::vector<MessageKind> kinds = {MessageKind::kRequest, MessageKind::kResponse,
                                    MessageKind::kNotify};
  bool xml = false;
  bool kindGiven = false;
  std::string path;
  bool pathGiven = false;
  bool optionsDone = false;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A help flag returns at once, before later arguments are checked, but not once "--" has been
    // seen.
    if (!optionsDone && IsHelp(arg)) return kExitHelp;
    std::string word;
    // With joined set, both "--as notify" and "--as=notify" are accepted; after "--", no argument
    // is taken as an option.
    const Option as = optionsDone ? Option::kOther : TakeValue(args, &i, "--as", &word, true);
    if (as == Option::kMissing) {
      return UsageError("decode", "--as needs a type: request, response or notify");
    }
    if (as == Option::kValue) {
      MessageKind kind;
      if (!ParseKind(word, &kind)) {
        return UsageError(
            "decode", "unknown message type '" + word + "' (expected request, response or notify)");
      }
      // Repeating --as with the same type is allowed; only a different second type is refused.
      if (kindGiven && kinds.front() != kind) return UsageError("decode", "--as given twice");
      kinds.assign(1, kind);
      kindGiven = true;
    } else if (!optionsDone && arg == "--xml") {
      xml = true;
    } else if (!optionsDone && arg == "--") {
      optionsDone = true;
    } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
      return UsageError("decode", "unknown option '" + arg + "'");
    } else {
      // After "--", even "--xml" or "-h" is a file name, but still only one is allowed.
      if (pathGiven) return UsageError("decode", "only one input file may be given");
      path = arg;
      pathGiven = true;
    }
  }
  // Without a file, the input is standard input.
  if (!pathGiven) path = "-";

  // The prompt goes to standard error and only for a terminal, so piped input adds no text and
  // standard output carries only the message.
  if (path == "-" && isatty(STDIN_FILENO)) {
    std::fputs("tessel: reading the message from standard input (hex or binary; end with Ctrl-D)\n",
               stderr);
  }
  std::string raw, octets, error;
  // Reading and converting share one error string; either failure prints it and stops before any
  // decoding.
  if (!ReadInput(path, &raw, &error) || !ToOctets(raw, &octets, &error, nullptr)) {
    std::fprintf(stderr, "tessel: %s\n", error.c_str());
    return kExitFailure;
  }
  return DecodeMessage(octets, kinds, xml, std::cout, std::cerr);
}

}  // namespace

// The summary spans two lines of the top-level help.
const Command kDecodeCommand = {"decode",
                                "print a BER-encoded common request, response or deployment\n"
                                "notification as text or XML",
                                RunDecode, PrintDecodeHelp};

}  // namespace tesseltool
