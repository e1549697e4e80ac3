// tessel registry: the registry of an installation made by tessel install,
// filled through the command's own calls and a device table written
// directly, shown and queried as an operator would.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "support/engine.h"
#include "tool_run.h"

namespace {

using tool_test::Has;
using tool_test::Result;
using tool_test::TesselTool;

class TesselRegistry : public TesselTool {
 protected:
  // Skipped unless the engine is SQLite, because Direct writes the registry file itself. The
  // installation is made by the tool's own install command.
  void SetUp() override {
    TESSEL_SKIP_UNLESS_ENGINE(sqlite, "writes the registry's SQLite file directly");
    ASSERT_EQ(Run("install '" + Root() + "' --password Pw-Test-12").status, 0);
  }
  std::string Root() const { return dir_.file("inst"); }
  Result Registry(const std::string& args) {
    return Run("registry --root '" + Root() + "' " + args);
  }
  // ASSERT inside this helper returns only from the helper, so the calling test goes on after a
  // failed call.
  void Call(const std::string& args) {
    const Result r = Registry("call " + args);
    ASSERT_EQ(r.status, 0) << args << ": " << r.err;
  }
  // Writes `sql` into the registry file, as an element manager's own
  // processes fill their device table.
  void Direct(const std::string& sql) {
    // A failed statement prints the engine's message. sqlite3_free on a null pointer does nothing,
    // so it is called either way.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((Root() + "/db/MCDB.db").c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
    sqlite3_free(error);
    sqlite3_close(db);
  }
  // Managers 5/1 (devices 101, 102; member 7/1; a device-type table) and
  // 6/1; device 103 has no registered manager.
  void Build() {
    Call("RegNEMgrInfo 5 1 mgr-a svr-1");
    Call("RegNEMgrInfo 6 1 mgr-b svr-2");
    Call("AddMemberToNEMgr 5 1 7 1");
    Call("RegDevTypeTable 5 1 t_card nedb 77");
    // The inserts below need tbl_NE and tbl_usercfg_param to exist, so this open must come before
    // Direct.
    Registry("");  // the first open installs the registry's tables
    // Device 103 names manager 9/9, which is never registered, so it is listed apart. Type 77
    // matches the t_card table registered for 5/1.
    Direct("insert into tbl_NE (iNEID, iDevType, EMProcType, EMProcHandle, strName, iVersion)"
           " values (101, 77, 5, 1, 'ne-a', 1), (102, 78, 5, 1, 'ne-b', 2),"
           " (103, 79, 9, 9, 'ne-c', 1);"
           "insert into tbl_usercfg_param (strSubSystemName, strFileName, strItemName,"
           " strItemValue) values ('FM', 'PUBLIC', 'port', '8080')");
  }
};

TEST_F(TesselRegistry, ShowsTheRegistry) {
  Build();
  // One allocation, so show reports "DevID 1".
  Call("AllocDevID");
  const Result r = Registry("show");
  ASSERT_EQ(r.status, 0) << r.err;
  const char* parts[] = {
      "element managers: 2\n",
      "  5/1 mgr-a on svr-1\n"
      "    devices:\n"
      "      101 ne-a (type 77, version 1)\n"
      "      102 ne-b (type 78, version 2)\n"
      "    device-type tables and views:\n"
      "      t_card in nedb (type 77)\n"
      "    members:\n"
      "      7/1\n"
      "  6/1 mgr-b on svr-2\n",
      "devices without a registered manager: 1\n  103 ne-c (type 79)\n",
      "  DevID 1\n",
      "user configuration items: 1\n  FM PUBLIC port = 8080\n",
  };
  // Has matches substrings, so each part's lines must appear together, but the parts themselves
  // may be in any order.
  for (const char* p : parts) EXPECT_TRUE(Has(r.out, p)) << p << "\nin:\n" << r.out;
  // With no subcommand, registry prints the same report as show.
  EXPECT_EQ(Registry("").out, r.out) << "show is the default";
}

TEST_F(TesselRegistry, CallsPrintTheirOutputs) {
  Build();
  // "fm" still finds the item stored under "FM". Naming another file yields an empty line, not a
  // failure. GetDevInst 78 finds device 102 alone.
  const struct {
    const char* args;
    const char* out;
  } cases[] = {
      {"GetDevOwnerByDevID 102", "type = 5\nhandle = 1\n"},
      {"GetDevIDListOfNEMgr 5 1", "101\n102\n"},
      {"GetEMProcByProcType 5", "5/1\n"},
      {"GetAllNEMgrInfo", "5 | 1 | t_card | nedb | 77 | NULL\n"},
      {"GetUserCfgInfo fm port", "8080\n"},
      {"GetUserCfgInfo fm port other.xml", "\n"},
      {"GetDevInst 78", "102 5/1 type 78\n"},
  };
  for (const auto& c : cases) {
    const Result r = Registry(std::string("call ") + c.args);
    EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args;
  }
  // Listing the operations needs no --root.
  const Result list = Run("registry operations");
  EXPECT_EQ(list.status, 0);
  EXPECT_TRUE(Has(list.out, "GetAllDevID TYPE HANDLE\n")) << list.out;
}

TEST_F(TesselRegistry, UsageErrorsAndFailures) {
  // Usage errors exit with 2; a call the library rejects exits with 1. 70000 exceeds the 65535
  // allowed for a handle. In every case stdout stays empty.
  const struct {
    std::string args;
    int status;
    const char* err;
  } cases[] = {
      {"call", 2, "tessel: call needs an operation name"},
      {"call Nope", 2, "tessel: no operation 'Nope' (tessel registry operations lists them)"},
      {"call GetAllDevID 5", 2, "tessel: usage: tessel registry call GetAllDevID TYPE HANDLE"},
      {"call GetAllDevID 5 1 2", 2, "tessel: usage: tessel registry call GetAllDevID TYPE HANDLE"},
      {"call GetAllDevID 5 70000", 2, "tessel: '70000' is not a whole number up to 65535"},
      {"call GetDevOwnerByDevID -1", 2, "tessel: '-1' is not a whole number"},
      {"show extra", 2, "tessel: show takes no arguments"},
      {"list", 2, "tessel: no such registry command 'list'"},
      {"--bogus", 2, "tessel: unknown option '--bogus'"},
      {"call GetUserCfgInfo '' port", 1, "tessel: GetUserCfgInfo failed with code 0x4101F000"},
  };
  for (const auto& c : cases) {
    const Result r = Registry(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_TRUE(Has(r.err, c.err)) << c.args << ": " << r.err;
    EXPECT_TRUE(r.out.empty()) << c.args;
  }
  // A missing installation folder is a failure, status 1, not a usage error.
  const Result none = Run("registry --root '" + dir_.file("none") + "'");
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(Has(none.err, "cannot be opened: the installation folder " + dir_.file("none") +
                                "/ does not exist: set QUORV_SERVER_PATH"))
      << none.err;
  // --root without a value is a usage error, like the other malformed options.
  EXPECT_EQ(Run("registry --root").status, 2);
  const Result help = Run("help registry");
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(Has(help.out, "example: tessel registry call GetDevOwnerByDevID 1001")) << help.out;
}

}  // namespace
