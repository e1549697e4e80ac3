// Operations that run a fixed statement: user configuration items, where an
// application procedure lives, member checks, events and equivalent-NE
// weights, on every dialect family.
#include <tessel/errors.h>
#include <tessel/storeproc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "support/storeproc_fixture.h"

namespace storeproc_test {
namespace {

using SP = CFrameStoreProc;

// Each test runs once per dialect family named at the end of this file, and each family gets its
// own fixture setup.
class FixedSqlTest : public FamilyFixture {
 protected:
  void SeedConfig() {
    // The rows differ by subsystem and by file, so each lookup shows which filter picked its
    // value. The doubled quote stores the item name O'Item.
    Sql("insert into MCDB.tbl_usercfg_param (strSubSystemName, strFileName, strItemName,"
        " strItemValue) values ('FM', 'PUBLIC', 'port', '8080'), ('FM', 'PUBLIC', 'O''Item', 'q'),"
        " ('FM', 'fm.xml', 'port', '9090'), ('SM', 'PUBLIC', 'port', '7070')");
  }
};

TEST_P(FixedSqlTest, UserCfgInfoReadsOneItemOfTheUpperCasedSubSystem) {
  SeedConfig();
  struct Case {
    const char* sub;
    const char* item;
    const char* file;
    const char* value;
  };
  // The lower and mixed-case subsystems find the FM rows. A missing item or an unknown file still
  // returns 0, with an empty value.
  const Case cases[] = {
      {"fm", "port", "PUBLIC", "8080"},  {"Fm", "port", "fm.xml", "9090"},
      {"SM", "port", "PUBLIC", "7070"},  {"fm", "O'Item", "PUBLIC", "q"},
      {"fm", "nope", "PUBLIC", ""},      {"fm", "port", "other.xml", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sub) + "." + c.item + "@" + c.file);
    // Starting from "stale" shows that the call overwrites the value even when no row matches,
    // since those cases expect "".
    std::string value = "stale";
    EXPECT_EQ(0u, SP::GetUserCfgInfo(c.sub, c.item, value, c.file));
    EXPECT_EQ(value, c.value);
  }
  // The not-found line names the subsystem as it was passed ("fm"), not the upper-cased one used
  // in the statement.
  EXPECT_TRUE(log_.contains("[Frame][CFrameStoreProc::GetUserCfgInfo] item fm.nope not found."));
  EXPECT_TRUE(log_.contains("[Frame][CFrameStoreProc::GetUserCfgInfo] success"));
  // Embedded quotes are doubled in the statement.
  EXPECT_TRUE(log_.contains("[CFrameStoreProc::GetUserCfgInfo] osSQL: select strItemValue from " +
                            Q("tbl_usercfg_param") +
                            " where strSubSystemName = 'FM' and strItemName = 'O''Item'"
                            " and strFileName='PUBLIC'"));
}

TEST_P(FixedSqlTest, UserCfgInfoListKeepsTheRequestedItems) {
  SeedConfig();
  std::list<UserCfgName2Value> out;
  out.push_back({"kept", "x"});
  EXPECT_EQ(0u, SP::GetUserCfgInfoList("fm", {"port", "O'Item", "absent"}, out, "PUBLIC"));
  // The call appends rather than replaces: "kept" plus port and O'Item gives 3. "absent" adds no
  // row.
  ASSERT_EQ(out.size(), 3u) << "rows are appended";
  std::vector<std::string> got;
  for (const auto& i : out) got.push_back(i.strName + "=" + i.strValue);
  EXPECT_EQ(got[0], "kept=x");
  EXPECT_NE(std::find(got.begin(), got.end(), "port=8080"), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), "O'Item=q"), got.end());
  EXPECT_TRUE(log_.contains("[CFrameStoreProc::GetUserCfgInfoList] osSQL: select strItemName,"
                            " strItemValue from " + Q("tbl_usercfg_param") +
                            " where strSubSystemName = 'FM' and strFileName='PUBLIC'"));

  // A crafted file name stays data.
  out.clear();
  // The quotes in the file name are doubled, so the whole text is compared as one file name. It
  // matches no row, and nothing is appended.
  EXPECT_EQ(0u, SP::GetUserCfgInfoList("fm", {"port"}, out, "x' or '1'='1"));
  EXPECT_TRUE(out.empty());
}

TEST_P(FixedSqlTest, UserCfgArgumentsAreCheckedFirst) {
  std::string value;
  // The subsystem, the item name and the file name are each checked, and any one of them empty or
  // null returns ERR_FAILED.
  EXPECT_EQ(Tessel::ERR_FAILED, SP::GetUserCfgInfo("", "port", value, "PUBLIC"));
  EXPECT_EQ(Tessel::ERR_FAILED, SP::GetUserCfgInfo("FM", "", value, "PUBLIC"));
  EXPECT_EQ(Tessel::ERR_FAILED, SP::GetUserCfgInfo("FM", "port", value, nullptr));
  EXPECT_TRUE(log_.contains("[Frame][CFrameStoreProc::GetUserCfgInfo] invalid argument."
                            " strSubSystemName: [FM], strItemName: []"));
  std::list<UserCfgName2Value> out;
  EXPECT_EQ(Tessel::ERR_FAILED, SP::GetUserCfgInfoList("", {"port"}, out, "PUBLIC"));
  EXPECT_EQ(Tessel::ERR_FAILED, SP::GetUserCfgInfoList("FM", {}, out, "PUBLIC"));
  EXPECT_EQ(Tessel::ERR_FAILED, SP::GetUserCfgInfoList("FM", {"port"}, out, nullptr));
  EXPECT_TRUE(log_.contains("[Frame][CFrameStoreProc::GetUserCfgInfoList] invalid argument."
                            " strSubSystemName: [FM], lstItemName.size: [0]"));
  // No record holds an osSQL line, so none of the rejected calls got as far as building a
  // statement.
  for (const auto& r : log_.texts()) EXPECT_EQ(r.find("osSQL"), std::string::npos) << r;
}

TEST_P(FixedSqlTest, RegistryTablesReadByFixedStatements) {
  ASSERT_EQ(0u, SP::RegAppNESP("sp_O'x", "db1"));
  // The same procedure name registered with a second database keeps both rows.
  ASSERT_EQ(0u, SP::RegAppNESP("sp_O'x", "db2"));
  ASSERT_EQ(0u, SP::RegAppNESP("sp_y", "db3"));
  std::list<RWCString> dbs;
  EXPECT_EQ(0u, SP::GetAppNESPDBName("sp_O'x", dbs));
  std::vector<std::string> names;
  for (const auto& d : dbs) names.push_back(d.std());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"db1", "db2"}));

  for (unsigned short h : {1, 2}) ASSERT_EQ(0u, SP::AddMemberToNEMgr(5, 1, 7, h));
  // Members with another member type (8) or another owner type (6) must not show up in the check
  // below.
  ASSERT_EQ(0u, SP::AddMemberToNEMgr(5, 1, 8, 1));
  ASSERT_EQ(0u, SP::AddMemberToNEMgr(6, 1, 7, 1));
  std::vector<SP::s_OwnerMemberProc> members;
  // The last argument, 99, matches neither registered handle, yet both rows come back, so only the
  // owner type, owner handle and member type select rows.
  EXPECT_EQ(0u, SP::CheckBmsMemProcReg(5, 1, 7, 99, members));
  ASSERT_EQ(members.size(), 2u) << "every member handle matches";
  for (const auto& m : members) {
    EXPECT_EQ(m.usOwnerType, 5);
    EXPECT_EQ(m.usOwnerHandle, 1);
    EXPECT_EQ(m.usMemberType, 7);
  }

  ASSERT_EQ(0u, SP::zonsp_RecvEvent(4.0e9f, 5, 1, 30, 1));
  ASSERT_EQ(0u, SP::zonsp_RecvEvent(4.0e9f, 6, 1, 30, 1));
  // Event 30 is received for two owners and 31 for one, and the list holds each id once.
  ASSERT_EQ(0u, SP::zonsp_RecvEvent(4.0e9f, 6, 1, 31, 1));
  std::vector<int> events;
  EXPECT_EQ(0u, SP::zonsp_GetAllEvents(events));
  std::sort(events.begin(), events.end());
  EXPECT_EQ(events, (std::vector<int>{30, 31}));

  Sql("insert into MCDB.NETypeEquNE (iEquipType, fEquNE, fWeight) values (77, 2.5, 1), (78, 0.5, 3)");
  std::vector<CEquipTypeEquNE> equ;
  EXPECT_EQ(0u, SP::GetEquipTypeEquNENum(equ));
  ASSERT_EQ(equ.size(), 2u);
  // The rows come back in no set order, so they are sorted by equipment type before being
  // compared.
  std::sort(equ.begin(), equ.end(),
            [](const CEquipTypeEquNE& a, const CEquipTypeEquNE& b) { return a.ulEquipType < b.ulEquipType; });
  EXPECT_EQ(equ[0].ulEquipType, 77u);
  EXPECT_FLOAT_EQ(equ[0].fEquNE, 2.5f);
  EXPECT_FLOAT_EQ(equ[1].fWeight, 3.0f);
}

// Each statement against a missing table: the code and the exact line.
TEST_P(FixedSqlTest, FailuresAreLoggedWithTagAndStep) {
  // With these tables dropped, every fixed statement below fails at execution.
  for (const char* t : {"tbl_usercfg_param", "NETypeEquNE", "tbl_RegAppNESP", "tbl_RegMemberTable",
                        "tbl_SubscribEvent"})
    Sql(std::string("drop table MCDB.") + t);
  std::string value;
  std::list<UserCfgName2Value> items;
  std::list<RWCString> dbs;
  std::vector<SP::s_OwnerMemberProc> members;
  std::vector<int> events;
  std::vector<CEquipTypeEquNE> equ;
  struct Case {
    std::function<unsigned long()> call;
    const char* line;  // after "[Frame]", before the code
  };
  const Case cases[] = {
      {[&] { return SP::GetUserCfgInfo("FM", "port", value, "PUBLIC"); },
       "[CFrameStoreProc::GetUserCfgInfo] executeSql is faild. error is "},
      {[&] { return SP::GetUserCfgInfoList("FM", {"port"}, items, "PUBLIC"); },
       "[CFrameStoreProc::GetUserCfgInfoList] executeSql is faild. error is "},
      {[&] { return SP::GetAppNESPDBName("sp", dbs); }, "[GetAppNESPDBName] oConn.executeSql error:"},
      {[&] { return SP::CheckBmsMemProcReg(1, 2, 3, 4, members); },
       "[CheckBmsMemProcReg] oConn.executeSql error:"},
      {[&] { return SP::zonsp_GetAllEvents(events); }, "[zonsp_GetAllEvents] oConn.executeSql error:"},
      {[&] { return SP::GetEquipTypeEquNENum(equ); }, "GetEquipTypeEquNENum oConn.executeSql error:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The log is cleared per case, so each check sees only the lines of its own call.
    log_.clear();
    EXPECT_EQ(Tessel::DB_ERR_GENERAL, c.call());
    // Each failure line ends with this code right after the step's text.
    EXPECT_TRUE(log_.contains(std::string("[Frame]") + c.line + "184549395"));
  }
}

INSTANTIATE_TEST_SUITE_P(Families, FixedSqlTest, ::testing::ValuesIn(kFamilies), FamilyName);

}  // namespace
}  // namespace storeproc_test
