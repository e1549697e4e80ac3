// User configuration of the process's own sub-system, pre-allocated device
// identifiers on every dialect family, and the element-management flag.
#include <tessel/errors.h>
#include <tessel/node.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "node/node_internal.h"
#include <tessel/platform/config/server_path.h>
#include "support/storeproc_fixture.h"
#include "tests/support/temp_dir.h"
#include "node/frame_text.h"

namespace {

using storeproc_test::FamilyFixture;
using storeproc_test::FamilyName;
using storeproc_test::kFamilies;

using node_test::F;

// One service whose process is this test program, and two others.
std::string Settings(const std::string& ourService) {
  // Only the service passed in may name this test program as its executable. The service named
  // broken has a tag but no process group, and that lack is logged as an error when the services
  // are scanned.
  return "<settings><group name='quorv'><group name='sac'><group name='services'>"
         "<group name='other'><param name='svctag'>OTHER</param>"
         "<group name='msgProcess'><param name='executableFile'>otherproc</param></group></group>"
         "<group name='broken'><param name='svctag'>BROKEN</param></group>" +
         ourService + "</group></group></group></settings>";
}

// The executable file test_node is what lets an empty sub-system name resolve to this service's
// tag, nodetest.
const char kOurs[] =
    "<group name='node'><param name='svctag'>nodetest</param>"
    "<group name='msgProcess'><param name='executableFile'>test_node</param></group></group>";

class UserCfgTest : public FamilyFixture {
 protected:
  // The cached sub-system name is reset before and after each test, so every test resolves it
  // afresh from its own settings file.
  void SetUp() override {
    FamilyFixture::SetUp();
    Tessel::ResetSubSysName();
    dir_.write("etc/conf/settings.xml", Settings(kOurs));
    // The stored names are upper case, yet lookups by "other" and "nodetest" find them, so the
    // name is matched after case mapping.
    Sql("insert into " + Q("tbl_usercfg_param") +
        " (strSubSystemName, strFileName, strItemName, strItemValue) values"
        " ('NODETEST', 'PUBLIC', 'port', '1'), ('NODETEST', 'node.xml', 'port', '2'),"
        " ('NODETEST', 'node.xml', 'host', 'h'), ('OTHER', 'PUBLIC', 'port', '3')");
  }
  void TearDown() override {
    Tessel::ResetSubSysName();
    FamilyFixture::TearDown();
  }
};

TEST_P(UserCfgTest, NamedSubSystemReadsTheCommonFile) {
  std::string value;
  EXPECT_EQ(0u, Tessel::GetUserCfgInfo("other", "port", value));
  EXPECT_EQ("3", value);
  std::list<UserCfgName2Value> out;
  // The three-argument and list forms read the PUBLIC file. Host exists only in node.xml, so only
  // port comes back.
  EXPECT_EQ(0u, Tessel::GetUserCfgInfoList("nodetest", {"port", "host"}, out));
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ("port", out.front().strName);
  EXPECT_EQ("1", out.front().strValue);
}

TEST_P(UserCfgTest, EmptySubSystemIsThisProcessesOwnFoundOnceInTheSettings) {
  std::string value;
  EXPECT_EQ(0u, Tessel::GetUserCfgInfo(value, "node.xml", "port", ""));
  EXPECT_EQ("2", value);
  // Reading a second property after the broken service's failure shows the scan goes on past a
  // service it cannot read.
  EXPECT_TRUE(log_.contains("error in getParamValue for broken"));

  // Cached: the settings are not read again.
  dir_.write("etc/conf/settings.xml", Settings(""));
  std::list<UserCfgName2Value> out;
  EXPECT_EQ(0u, Tessel::GetUserCfgInfoList(out, "node.xml", {"host", "port"}, ""));
  std::vector<std::string> got;
  for (const UserCfgName2Value& v : out) got.push_back(v.strName + "=" + v.strValue);
  // The list order is not fixed, so the results are sorted before they are compared.
  std::sort(got.begin(), got.end());
  EXPECT_EQ((std::vector<std::string>{"host=h", "port=2"}), got);

  // A named sub-system wins over the process's own.
  EXPECT_EQ(0u, Tessel::GetUserCfgInfo(value, "PUBLIC", "port", "other"));
  EXPECT_EQ("3", value);
}

TEST_P(UserCfgTest, SubSystemNameFailures) {
  struct Case {
    const char* name;
    std::string settings;  // empty: no settings file
    unsigned long code;
    const char* logged;
  };
  // This loop never resets the cache between cases, so each case reaching its own error code shows
  // that a failed resolution is not cached. The codes are ERR_FAILED for no matching service, 1
  // for a missing file and 2 for a missing tag.
  const std::vector<Case> cases = {
      {"no service runs this program", Settings(""), Tessel::ERR_FAILED,
       "can not find svcinfo for test_node"},
      {"no settings file", "", 1, "QUORVSetting.getGroupSubGroups error"},
      {"our service has no tag",
       Settings("<group name='node'><group name='msgProcess'>"
                "<param name='executableFile'>test_node</param></group></group>"),
       2, "error in get svctag for node"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.settings.empty()) {
      std::remove(dir_.file("etc/conf/settings.xml").c_str());
    } else {
      dir_.write("etc/conf/settings.xml", c.settings);
    }
    log_.clear();
    std::string value = "unchanged";
    EXPECT_EQ(c.code, Tessel::GetUserCfgInfo(value, "PUBLIC", "port", ""));
    // On failure the caller's value and list stay untouched, and the error record carries the same
    // code as the returned one.
    EXPECT_EQ("unchanged", value);
    std::list<UserCfgName2Value> out;
    EXPECT_EQ(c.code, Tessel::GetUserCfgInfoList(out, "PUBLIC", {"port"}, ""));
    EXPECT_TRUE(out.empty());
    bool seen = false;
    for (const LogRecord& r : log_.records()) {
      if (r.text == c.logged) {
        seen = true;
        EXPECT_EQ(LOG_LEVEL_ERROR, r.level);
        EXPECT_EQ(c.code, r.code);
      }
    }
    EXPECT_TRUE(seen) << c.logged;
    EXPECT_TRUE(log_.contains("GetSubSysName error"));
    EXPECT_TRUE(log_.contains("GetSubSysName error."));
  }
}

// Readers and the first writer meet on the cached name.
TEST_P(UserCfgTest, ConcurrentFirstUseAgreesOnTheName) {
  // Eight threads race on first use. Each thread writes only its own slot, so the results need no
  // locking to be checked after the joins.
  std::vector<std::string> names(8);
  std::vector<int> codes(8, -1);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < names.size(); ++i) {
    threads.emplace_back([&, i] { codes[i] = Tessel::GetSubSysName(names[i]); });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(0, codes[i]);
    EXPECT_EQ("nodetest", names[i]);
  }
}

TEST_P(UserCfgTest, PreallocatedDeviceIdsAreReservedAndFreed) {
  // The arguments go in as neID, procType and procHandle, as the logged insert shows.
  EXPECT_EQ(0, Tessel::PreallocDevID(5, 3001, 2));
  EXPECT_EQ(0, Tessel::PreallocDevID(5, 40, 1));
  EXPECT_EQ(0, Tessel::PreallocDevID(6, 1, 1));
  EXPECT_TRUE(log_.contains(F("[PreallocDevID] sql = insert into " + Q("tbl_PreallocDevID") +
                              "(neID, procType, procHandle)values(5,3001, 2)")));
  EXPECT_EQ("3", One("select count(*) from " + Q("tbl_PreallocDevID")));
  EXPECT_EQ("3001", One("select procType from " + Q("tbl_PreallocDevID") +
                        " where neID = 5 and procHandle = 2"));

  // Freeing element 5 removes both of its rows and leaves element 6's row, so the count drops from
  // 3 to 1.
  EXPECT_EQ(0, Tessel::FreePreDevID(5));
  EXPECT_TRUE(log_.contains(F("[FreePreDevID] sql = delete from " + Q("tbl_PreallocDevID") +
                              " where neID = 5")));
  EXPECT_EQ("1", One("select count(*) from " + Q("tbl_PreallocDevID")));
  EXPECT_EQ(0, Tessel::FreePreDevID(5));  // nothing left to free is no error

  // With the table dropped, both the insert and the delete return non-zero.
  Sql("drop table " + Q("tbl_PreallocDevID"));
  EXPECT_NE(0, Tessel::PreallocDevID(7, 1, 1));
  EXPECT_NE(0, Tessel::FreePreDevID(6));
}

// Each UserCfgTest runs once for every entry in kFamilies, named by FamilyName.
INSTANTIATE_TEST_SUITE_P(Families, UserCfgTest, ::testing::ValuesIn(kFamilies), FamilyName);

// --- the element-management flag ------------------------------------------------

class EmsFlagTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv(kQuorvServerPathEnv, dir_.path().c_str(), 1); }
  void TearDown() override { unsetenv(kQuorvServerPathEnv); }
  void WriteFlag(const std::string& text) {
    dir_.write("common/unitedmgr/conf/emsflag.cfg", text);
  }
  tessel_test::TempDir dir_;
};

TEST_F(EmsFlagTest, FlagIsTheLastNonBlankLineTrimmed) {
  struct Case {
    const char* name;
    std::string file;
    const char* flag;
  };
  // The flag is the last non-blank line, trimmed, with a byte-order mark and CR removed.
  // Blank-only content leaves the caller's value as it was. A line of 1100 characters stops the
  // reading, so NE6 after it is never seen and NE5 stays the result.
  const std::vector<Case> cases = {
      {"one line", "NE1\n", "NE1"},
      {"blank lines after it", "NE1\n  NE2 \t\n\n   \n", "NE2"},
      {"no line end", "NE3", "NE3"},
      {"byte-order mark", "\xEF\xBB\xBFNE4\r\n", "NE4"},
      {"only blanks", "  \n\n", "unchanged"},
      {"a line too long ends the reading", "NE5\n" + std::string(1100, 'x') + "\nNE6\n", "NE5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFlag(c.file);
    std::string flag = "unchanged";
    Tessel::GetEMSFlag(flag);
    EXPECT_EQ(c.flag, flag);
  }
  // A missing file also leaves the caller's value untouched.
  std::remove(dir_.file("common/unitedmgr/conf/emsflag.cfg").c_str());
  std::string flag = "unchanged";
  Tessel::GetEMSFlag(flag);
  EXPECT_EQ("unchanged", flag);
}

TEST_F(EmsFlagTest, AppendPrefixesTheFlag) {
  // Each call replaces out with "EM=", the flag, "," and the text, rather than adding to it.
  std::string out;
  Tessel::AppendEMSFlag(out, "abc", "NE1");
  EXPECT_EQ("EM=NE1,abc", out);
  Tessel::AppendEMSFlag(out, "abc", "");
  EXPECT_EQ("EM=,abc", out);
  // An empty flag is taken from the file when one exists, and a flag that is passed in wins over
  // the file.
  WriteFlag("NE7\n");
  Tessel::AppendEMSFlag(out, "abc", "");
  EXPECT_EQ("EM=NE7,abc", out);
  Tessel::AppendEMSFlag(out, "abc", "NE1");
  EXPECT_EQ("EM=NE1,abc", out);
}

TEST(EmsFlagRemoveTest, StripsOnlyALeadingFlag) {
  struct Case {
    const char* text;
    const char* rest;
  };
  // Only text that starts with "EM=" and has a comma before its last character is changed. The
  // rest after the first comma is returned, and anything else leaves the output as it was.
  const Case cases[] = {
      {"EM=NE1,abc", "abc"},
      {"EM=NE1,a,b", "a,b"},
      {"EM=,abc", "abc"},
      {"abc", "unchanged"},
      {"EM=NE1,", "unchanged"},    // the only "," is the last character
      {"EM=NE1", "unchanged"},
      {"ITEM=3,x", "unchanged"},   // "EM=" inside a word is no flag
      {"x,EM=NE1,abc", "unchanged"},
      {"", "unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string rest = "unchanged";
    Tessel::RemoveEMSFlag(c.text, rest);
    EXPECT_EQ(c.rest, rest);
  }
}

}  // namespace
