// tessel demo: the typical generic request and its answer, end to end, as far
// as the library reaches: parameter set -> common message -> BER octets ->
// message -> parameter set, on both sides.
#include <tessel/para_asn.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include <tessel/platform/asn1/asn1.h>
#include <tessel/platform/asnmods/asn_distinguished_resource.h>
#include "tools/commands.h"
#include "tools/demo_query.h"
#include "tools/input.h"
#include "tools/tree_print.h"

namespace tesseltool {

namespace {

void PrintDemoHelp() {
  // Written with fputs, since the text has no placeholders.
  std::fputs(
      "usage: tessel demo [--bus]\n"
      "\n"
      "Walks through a generic query as the server's processes make it:\n"
      "  1. a client builds a parameter set with a user, a target resource and a\n"
      "     table of input rows;\n"
      "  2. converts it to a common request (AsnCommonRequest) and encodes it in\n"
      "     BER, shown in hex;\n"
      "  3. the serving process decodes it (shown in the ASN.1 text form) and\n"
      "     converts it back to a parameter set;\n"
      "  4. the same for the answer: a return code and a result table, sent as an\n"
      "     AsnCommonResponse and read back by the client.\n"
      "Everything runs in this one process; nothing is sent anywhere.\n"
      "\n"
      "With --bus the same query travels between two processes: the program starts\n"
      "a message bus and a serving process, and asks it with Tessel::SynSendMsg.\n"
      "\n"
      "exit status: 0 success; 1 a step failed; 2 wrong command line.\n",
      stdout);
}

using Tessel::AsnCommonRequest;
using Tessel::AsnCommonResponse;
using Tessel::CParaSet;

void Heading(int step, const std::string& text) {
  // Callers begin the continuation lines of text with three spaces, so they line up under the step
  // number.
  std::cout << "\n" << step << ". " << text << "\n\n";
}

// Indents every line of `text`.
std::string Indented(const std::string& text) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    // Lines that are empty or hold only spaces get no indent: "a\n  \nb" becomes "    a\n\n
    // b\n", and each line ends in a newline even if the last had none.
    if (line.find_first_not_of(' ') != std::string::npos) out += kIndent + line;
    out += "\n";
  }
  return out;
}

// BER octets of `msg`, or empty on failure.
std::string Encode(AsnType& msg) {
  std::string octets;
  // The result of AsnEncode is ignored; the caller tests for empty octets instead.
  AsnEncode(&msg, octets);
  return octets;
}

bool Decode(AsnType& msg, const std::string& octets) {
  std::string error;
  // ASN_NO_LIMIT is passed as the limit; on failure the decoder's error text is printed here, so
  // callers return kExitFailure without DemoFail.
  if (AsnDecode(&msg, octets.data(), static_cast<AsnLen>(octets.size()), ASN_NO_LIMIT, &error)) {
    return true;
  }
  std::cerr << "tessel: demo: decoding failed: " << error << "\n";
  return false;
}

void ShowOctets(const std::string& octets) {
  // The first line gets kIndent here and FormatHex puts kIndent after each break, so 20 octets
  // print as lines of 16 and 4, lined up.
  std::cout << kIndent << FormatHex(octets, 16, kIndent) << "\n";
}

void ShowMessage(const AsnType& msg) {
  std::ostringstream text;
  // The text form is captured first, so Indented can indent it line by line.
  msg.Print(text);
  std::cout << Indented(text.str());
}

void ShowTree(CParaSet& tree) { PrintTree(tree, std::cout, kIndent); }


// Runs the eight steps in order, each using the previous step's output; the first failing step
// ends it with status 1.
int Demo() {
  std::cout << "tessel demo: a generic query and its answer, end to end\n"
            << "\n"
            << "A client process asks the process that manages board 3 of network element 12\n"
            << "about three of its ports.  Both sides keep their parameters in a parameter set\n"
            << "(Tessel::CParaSet); between them travel the common ASN.1 messages in BER.\n";

  // ---- the client ---------------------------------------------------------
  Heading(1,
          "The client builds its parameter set: the user, the target resource and a\n"
          "   table of input rows (AddRow fills the columns and \"##RowCount\").");
  CParaSet query;
  // BuildDemoQuery is shared with the bus demonstration, so both send the same query.
  BuildDemoQuery(query);
  ShowTree(query);

  Heading(2, "Para2CommonReqAsn turns it into an AsnCommonRequest; encoded in BER:");
  AsnCommonRequest request;
  if (query.Para2CommonReqAsn(request) != 0) return DemoFail("Para2CommonReqAsn failed");
  const std::string requestOctets = Encode(request);
  // An empty encoding is the only failure signal Encode gives.
  if (requestOctets.empty()) return DemoFail("encoding the request failed");
  std::cout << kIndent << requestOctets.size() << " octets:\n";
  ShowOctets(requestOctets);

  // ---- the serving process -----------------------------------------------
  Heading(3, "The serving process decodes the octets.  The request in ASN.1 text form:");
  // A new object decodes the octets, so step 3 shows what survived encoding rather than the
  // client's own request.
  AsnCommonRequest received;
  if (!Decode(received, requestOctets)) return kExitFailure;
  ShowMessage(received);

  Heading(4,
          "CommonReqAsn2Para gives the command handler its parameter set back.\n"
          "   The header fields are \"##\" children; the one table sits at the root:");
  CParaSet handlerParams;
  // These steps mirror what the serving process of the bus demonstration does in its handler.
  if (handlerParams.CommonReqAsn2Para(received) != 0) return DemoFail("CommonReqAsn2Para failed");
  ShowTree(handlerParams);

  Heading(5, "The handler answers: return code 0 and a result table of one row per port.");
  CParaSet answer;
  // The answer is built from the decoded parameters, so its rows follow the ports that came
  // through.
  BuildDemoAnswer(handlerParams, answer);
  ShowTree(answer);

  Heading(6, "Para2CommonRspAsn turns it into an AsnCommonResponse; encoded in BER:");
  AsnCommonResponse response;
  if (answer.Para2CommonRspAsn(response) != 0) return DemoFail("Para2CommonRspAsn failed");
  const std::string responseOctets = Encode(response);
  if (responseOctets.empty()) return DemoFail("encoding the response failed");
  std::cout << kIndent << responseOctets.size() << " octets:\n";
  ShowOctets(responseOctets);

  // ---- back at the client -------------------------------------------------
  Heading(7, "The client decodes the answer.  The response in ASN.1 text form:");
  AsnCommonResponse reply;
  // Like received, reply is filled only from the octets.
  if (!Decode(reply, responseOctets)) return kExitFailure;
  ShowMessage(reply);

  Heading(8, "CommonRspAsn2Para gives the client the answer as a parameter set:");
  CParaSet result;
  if (result.CommonRspAsn2Para(reply) != 0) return DemoFail("CommonRspAsn2Para failed");
  ShowTree(result);

  PrintDemoResult(result, std::cout, kIndent);

  // The closing example feeds the response octets back as hex text, which the decode command
  // accepts as input.
  std::cout << "\nTry it yourself: any of the octets above, given to 'tessel decode', print\n"
            << "the message again, for example:\n\n"
            << kIndent << "echo '" << FormatHex(responseOctets) << "' | " << ProgramName()
            << " decode\n";
  return kExitOk;
}

int Unexpected(const std::string& arg) {
  // Anything longer than one character that starts with '-' is called an unknown option; the rest
  // are unexpected arguments.
  if (arg.size() > 1 && arg[0] == '-') return UsageError("demo", "unknown option '" + arg + "'");
  return UsageError("demo", "unexpected argument '" + arg + "'");
}

int RunDemo(const Args& args) {
  // A help flag anywhere in the arguments wins over every other check.
  for (const std::string& arg : args)
    if (IsHelp(arg)) return kExitHelp;
  if (!args.empty() && (args[0] == "--bus" || args[0] == "--serve")) {
    // --bus takes no further argument.
    if (args[0] == "--bus" && args.size() > 1) return Unexpected(args[1]);
    // --bus runs the launcher with no arguments; --serve, coming from the spawned serving process,
    // passes all its arguments so RunBusDemo finds the endpoint and descriptor.
    return RunBusDemo(args[0] == "--bus" ? Args() : args);
  }
  // Any other first argument is refused; with none, the single-process demonstration runs.
  if (!args.empty()) return Unexpected(args[0]);
  return Demo();
}

}  // namespace

// The summary spans two lines of the top-level help.
const Command kDemoCommand = {"demo",
                              "walk through a generic request and its response: parameter set,\n"
                              "common message, BER octets and back",
                              RunDemo, PrintDemoHelp};

}  // namespace tesseltool
