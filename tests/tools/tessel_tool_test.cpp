// The tessel program as a user runs it: commands, help, exit statuses,
// standard output and standard error.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tool_run.h"
#include "tools/commands.h"

namespace {

using tool_test::Count;
using tool_test::Has;
using tool_test::Result;
using tool_test::TesselTool;

TEST_F(TesselTool, HelpAndUsageErrors) {
  struct Case {
    const char* args;
    int status;
    const char* out;  // expected in stdout ("" when stdout must be empty)
    const char* err;  // expected in stderr ("" when stderr must be empty)
  };
  const Case cases[] = {
      {"--help", 0, "usage: tessel <command> [options]", ""},
      {"-h", 0, "commands:", ""},
      {"help", 0, "decode", ""},
      {"help decode", 0, "usage: tessel decode [--as request|response|notify]", ""},
      {"help demo", 0, "usage: tessel demo", ""},
      {"decode --help", 0, "exit status:", ""},
      {"decode --help", 0, "Input larger than 64 MiB is refused.", ""},
      {"help decode", 0, "Input larger than 64 MiB is refused.", ""},
      {"install --help", 0, "usage: tessel install <root> [--type SQLServer|Sybase|Oracle]", ""},
      {"help install", 0, "--password TEXT  their password (default: a random one)", ""},
      {"--help", 0, "  install   create a working installation folder", ""},
      {"--help", 0, "  --version    show the version", ""},
      {"--version now", 2, "", "tessel: --version takes no arguments"},
      {"demo -h", 0, "usage: tessel demo", ""},
      {"", 2, "", "tessel: a command is needed"},
      {"frobnicate", 2, "", "tessel: no such command 'frobnicate'"},
      {"help frobnicate", 2, "", "no such command 'frobnicate'"},
      {"demo extra", 2, "", "Try 'tessel demo --help'"},
      {"decode --as", 2, "", "--as needs a type"},
      {"decode --as query", 2, "", "unknown message type 'query'"},
      {"decode --as=request --as=response", 2, "", "--as given twice"},
      {"decode --bogus", 2, "", "unknown option '--bogus'"},
      {"decode a b", 2, "", "only one input file"},
      {"error", 2, "", "tessel: a code is needed"},
      {"error --bogus", 2, "", "unknown option '--bogus'"},
      {"error 0x1FFFFFFFF", 2, "", "not a code of 32 bits"},
      {"error 12ab", 2, "", "not a code of 32 bits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status);
    if (*c.out) {
      EXPECT_TRUE(Has(r.out, c.out)) << r.out;
    } else {
      EXPECT_EQ(r.out, "");
    }
    if (*c.err) {
      EXPECT_TRUE(Has(r.err, c.err)) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
}

// Every command of the table is listed by the main help, has a help of its
// own that `help X` and `X --help` both print, and is named in the README.
TEST_F(TesselTool, EveryCommandIsListedHelpedAndDocumented) {
  const Result main = Run("--help");
  ASSERT_EQ(main.status, 0);
  const std::string readme = tessel_test::ReadFile(TESSEL_SOURCE_DIR "/README.md");
  ASSERT_FALSE(readme.empty());
  for (const tesseltool::Command* c : tesseltool::Commands()) {
    const std::string name = c->name;
    SCOPED_TRACE(name);
    EXPECT_TRUE(Has(main.out, "\n  " + name + " ")) << main.out;
    const Result help = Run("help " + name);
    const Result option = Run(name + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(option.status, 0);
    EXPECT_EQ(help.err + option.err, "");
    EXPECT_NE(help.out, "");
    EXPECT_EQ(help.out, option.out);
    EXPECT_TRUE(Has(readme, "`tessel " + name)) << "the README does not name it";
  }
}

// The statuses a help's "exit status:" paragraph lists: digits that follow
// the colon or a ';' or ','.
std::vector<char> ExitStatuses(const std::string& help) {
  std::vector<char> found;
  const std::size_t start = help.find("exit status:");
  if (start == std::string::npos) return found;
  char before = ':';
  for (std::size_t p = start + 12; p < help.size(); ++p) {
    const char c = help[p];
    if (c == ' ' || c == '\n') continue;
    if (c >= '0' && c <= '9' && (before == ':' || before == ';' || before == ',') &&
        p + 1 < help.size() && help[p + 1] == ' ') {
      found.push_back(c);
    }
    before = c;
  }
  return found;
}

// The README's section of each command ("### `tessel NAME") names every exit
// status the command's help lists, as "`N`" after "Exit status".
TEST_F(TesselTool, ReadmeGivesEveryExitStatusOfEveryCommand) {
  const std::string readme = tessel_test::ReadFile(TESSEL_SOURCE_DIR "/README.md");
  ASSERT_FALSE(readme.empty());
  EXPECT_EQ(ExitStatuses("exit status: 0 done, 1 not; 2 wrong (3 is no status)\n"),
            (std::vector<char>{'0', '1', '2'}));
  for (const tesseltool::Command* c : tesseltool::Commands()) {
    const std::string name = c->name;
    if (name == "help") continue;
    SCOPED_TRACE(name);
    const std::size_t at = readme.find("### `tessel " + name);
    ASSERT_NE(at, std::string::npos) << "no README section for it";
    const std::size_t end = readme.find("\n#", at + 1);
    const std::string section = readme.substr(at, end == std::string::npos ? end : end - at);
    const std::size_t statusAt = section.find("Exit status");
    ASSERT_NE(statusAt, std::string::npos) << section;
    const std::string statuses = section.substr(statusAt);
    const std::vector<char> listed = ExitStatuses(Run(name + " --help").out);
    EXPECT_FALSE(listed.empty());
    for (char status : listed) {
      EXPECT_TRUE(Has(statuses, std::string("`") + status + "`")) << "status " << status;
    }
  }
}

// A log setting that cannot be followed is said once on standard error; the
// library's lines still come out (on stderr, at the default level).
TEST_F(TesselTool, BadLogSettingsAreSaidOnce) {
  // An installation whose database cannot be opened: the library has a
  // failure to log.
  const std::string root = dir_.file("inst");
  ASSERT_EQ(Run("install '" + root + "'").status, 0);
  ASSERT_EQ(0, std::system(("rm -f '" + root + "/db/MCDB.db' && mkdir '" + root + "/db/MCDB.db'").c_str()));
  const struct {
    std::string env;
    const char* said;
  } cases[] = {
      {"QUORV_LOG_LEVEL=abc", "QUORV_LOG_LEVEL 'abc' is not a level"},
      {"QUORV_LOG_LEVEL=3x", "QUORV_LOG_LEVEL '3x' is not a level"},
      {"QUORV_LOG_LEVEL=9", "QUORV_LOG_LEVEL '9' is not a level"},
      {"QUORV_LOG_LEVEL=3 QUORV_LOG_FILE=" + dir_.path(), "cannot be opened (Failed opening file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env);
    const std::string err = dir_.file("err");
    const std::string command = "env " + c.env + " '" + TESSEL_BINARY_DIR +
                                "/tessel' registry --root '" + root + "' > /dev/null 2> '" + err +
                                "' < /dev/null";
    const int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1);
    const std::string text = tessel_test::ReadFile(err);
    EXPECT_EQ(1u, Count(text, c.said)) << text;
    EXPECT_EQ(1u, Count(text, "NULL == m_pConnection")) << text;
  }
}

// Codes read as their names and texts; an unknown one fails but is printed.
TEST_F(TesselTool, ErrorSaysWhatACodeMeans) {
  struct Case {
    const char* args;
    int status;
    const char* out;
  };
  const Case cases[] = {
      {"error 0x41016901", 0, "0x41016901  ERR_UNREACHABLE  the target process is not connected"},
      {"error 0X0b000013", 0, "0x0B000013  DB_ERR_GENERAL  a database operation failed"},
      {"error 1090611458", 0, "0x41016902  ERR_NO_SERVICE"},
      {"error -1", 0, "0xFFFFFFFF  ERR_BUS_DOWN  the process has not joined the bus"},
      {"error 12", 0, "RWDBStatus::busyTimeout"},
      {"error 0", 0, "0x00000000  success  success"},
      {"error 0x4101F001", 1, "0x4101F001  -  unknown code"},
      {"error 0x41016901 0x4101F001", 1, "ERR_UNREACHABLE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(Has(r.out, c.out)) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

// The shared option reader: "--name VALUE", "--name=VALUE" where allowed,
// and a missing value.
TEST(TesselToolOptions, TakeValue) {
  using tesseltool::Option;
  const struct {
    tesseltool::Args args;
    bool joined;
    Option found;
    std::string value;
    std::size_t next;  // where the index is left
  } cases[] = {
      {{"--root", "dir"}, false, Option::kValue, "dir", 1},
      {{"--root", "--help"}, false, Option::kValue, "--help", 1},
      {{"--root"}, false, Option::kMissing, "", 0},
      {{"--root=dir"}, false, Option::kOther, "", 0},
      {{"--root=dir"}, true, Option::kValue, "dir", 0},
      {{"--root="}, true, Option::kValue, "", 0},
      {{"--rootdir"}, true, Option::kOther, "", 0},
      {{"--roo", "dir"}, true, Option::kOther, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::size_t i = 0;
    std::string value;
    EXPECT_EQ(tesseltool::TakeValue(c.args, &i, "--root", &value, c.joined), c.found);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(i, c.next);
  }
}

TEST_F(TesselTool, DecodesHexTextInTextForm) {
  const Result r = Run("decode --as response", "30 03 02 01 00\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "{ -- SEQUENCE -- AsnCommonResponse\n"
            "    retCode 0,\n"
            "    retCodeEx -- void --,\n"
            "    ver -- void --,\n"
            "    database -- void --\n"
            "}\n");
}

// Without --as the types are tried in turn and the first line says which
// one fitted; octets that fit several say so.
TEST_F(TesselTool, GuessesTheMessageType) {
  struct Case {
    const char* input;
    const char* first_line;
  };
  const Case cases[] = {
      {"30 03 02 01 07",
       "-- decoded as AsnCommonRequest, 5 octet(s) (the octets also fit AsnCommonResponse; use "
       "--as to choose) --"},
      {"30 08 02 01 00 a1 03 04 01 31", "-- decoded as AsnCommonResponse, 10 octet(s) --"},
      {"30 0c 04 01 61 04 01 62 04 01 63 04 01 64",
       "-- decoded as QAsnDeploymentNotify, 14 octet(s) --"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Result r = Run("decode", c.input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.first_line);
  }
}

// Hex text may be spread over lines, with 0x before a group; binary octets
// are read as they are, from a file or from standard input.
TEST_F(TesselTool, InputForms) {
  const std::string binary("\x30\x0c\x04\x01\x61\x04\x01\x62\x04\x01\x63\x04\x01\x64", 14);
  const std::string expected = Run("decode --as notify", "300c04016104016204016304016 4").out;
  EXPECT_EQ(expected, "");  // odd group: refused

  const Result fromHex = Run("decode --as notify", "0x300C\n  0401 61\r\n04016204 0163040164\n");
  ASSERT_EQ(fromHex.status, 0) << fromHex.err;
  EXPECT_TRUE(Has(fromHex.out, "{ -- SEQUENCE -- QAsnDeploymentNotify")) << fromHex.out;
  EXPECT_EQ(Run("decode --as notify", binary).out, fromHex.out);
  EXPECT_EQ(Run("decode --as notify " + File("n.ber", binary)).out, fromHex.out);
  EXPECT_EQ(Run("decode --as notify -", binary).out, fromHex.out);
  EXPECT_EQ(Run("decode --as notify -- " + File("-", binary)).out, fromHex.out);
}

TEST_F(TesselTool, XmlForm) {
  const Result r = Run("decode --xml --as request", "30 03 02 01 07");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "<AsnCommonRequest> SEQUENCE\n"
            "<iUserID>7</iUserID>\n"
            "<oRes>-- void --</oRes>\n"
            "<database>-- void --</database>\n"
            "</AsnCommonRequest>\n");
  const Result guessed = Run("decode --xml", "30 08 02 01 00 a1 03 04 01 31");
  EXPECT_EQ(guessed.out.substr(0, guessed.out.find('\n')),
            "<!-- decoded as AsnCommonResponse, 10 octet(s) -->");
}

// Bad input: a clear message with the decoder's code on stderr, status 1,
// nothing on stdout.
TEST_F(TesselTool, BadInputFailsCleanly) {
  struct Case {
    const char* args;
    std::string input;
    const char* err;
  };
  const Case cases[] = {
      {"decode --as request", "31 03 02 01 00",
       "do not decode as AsnCommonRequest: AsnCommonRequest::BDec: ERROR - wrong tag (code -120"},
      {"decode", "31 03 02 01 00", "AsnCommonResponse::BDec: ERROR - wrong tag (code -126"},
      {"decode", "31 03 02 01 00", "QAsnDeploymentNotify::BDec: ERROR - wrong tag (code -105"},
      {"decode --as response", "30 05 02 01", "(code -31"},
      {"decode --as response", "30 03 02 01 00 00", "1 octet(s) left after a message of 5"},
      {"decode --as response", "30 04 04 01 61 00",
       "ERROR - SEQUENCE is missing non-optional elmt (code -121"},
      {"decode", "hello", "hex input: unexpected character 'h' at line 1, column 1"},
      {"decode", "30 03\n02 1 00", "odd number of hex digits"},
      {"decode", "", "no input"},
      {"decode", " \n\t ", "no input"},
      {"decode /no/such/file", "", "/no/such/file: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.args) + " <<< " + c.input);
    const Result r = Run(c.args, c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Has(r.err, c.err)) << r.err;
    EXPECT_EQ(r.err.compare(0, 8, "tessel: "), 0) << r.err;
  }
}

// Random octets, binary and as hex: the program answers 0 or 1, never dies.
TEST_F(TesselTool, RandomInputNeverCrashes) {
  std::mt19937 rng(5);
  for (int i = 0; i < 24; ++i) {
    std::string octets = "\x30";
    octets += static_cast<char>(rng() % 0x90);
    const int n = static_cast<int>(rng() % 40);
    for (int k = 0; k < n; ++k) octets += static_cast<char>(rng() % 256);
    const Result r = Run(i % 2 ? "decode" : "decode --xml", octets);
    EXPECT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << " for input " << i;
  }
}

TEST_F(TesselTool, PrintsTheProjectVersion) {
  const Result r = Run("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "tessel " TESSEL_VERSION "\n");
  EXPECT_EQ(r.err, "");
}

// The limit the help states: one octet more is refused before decoding.
TEST_F(TesselTool, RefusesInputOverTheLimit) {
  const std::string octets((64u << 20) + 1, '\x30');
  const std::string file = File("big.ber", octets);
  for (const Result& r : {Run("decode " + file), Run("decode -", octets)}) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Has(r.err, "input larger than 64 MiB")) << r.err;
  }
}

// The demonstration runs end to end, and the octets it offers to try decode.
TEST_F(TesselTool, DemoRunsAndItsExampleDecodes) {
  const Result demo = Run("demo");
  ASSERT_EQ(demo.status, 0) << demo.err;
  EXPECT_EQ(demo.err, "");
  for (const char* part :
       {"1. The client builds its parameter set", "##ResID       resource  \"NE=12,Board=3\"",
        "{ -- SEQUENCE -- AsnCommonRequest", "{ -- SEQUENCE -- AsnCommonResponse",
        "The client reads \"##retCode\" = 0 and the rows:", "port 5: down, load 0"}) {
    EXPECT_TRUE(Has(demo.out, part)) << part;
  }
  const std::size_t start = demo.out.rfind("echo '");
  ASSERT_NE(start, std::string::npos);
  const std::size_t end = demo.out.find('\'', start + 6);
  const Result decoded = Run("decode", demo.out.substr(start + 6, end - start - 6));
  EXPECT_EQ(decoded.status, 0) << decoded.err;
  EXPECT_TRUE(Has(decoded.out, "-- decoded as AsnCommonResponse")) << decoded.out;
  EXPECT_TRUE(Has(decoded.out, "sVal '646F776E'H -- \"down\" --")) << decoded.out;
}

}  // namespace
