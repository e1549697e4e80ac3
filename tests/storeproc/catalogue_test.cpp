// The registration, allocation and lookup operations against the registry,
// on every dialect family.
#include <tessel/storeproc.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "registry/catalogue.h"
#include "support/storeproc_fixture.h"

namespace storeproc_test {
namespace {

using Tessel::DB_ERR_GENERAL;
using SP = CFrameStoreProc;

// Runs against each dialect family through FamilyFixture. TearDown re-registers the catalogue
// procedures before the base teardown, because tests such as FailuresAreLoggedWithTagAndStep
// unregister them.
class CatalogueTest : public FamilyFixture {
 protected:
  void TearDown() override {
    registry::ReplaceCatalogueProcedures();
    FamilyFixture::TearDown();
  }
  // Counts come back as text from One; the default condition matches every row.
  std::string Count(const std::string& table, const std::string& where = "1 = 1") {
    return One("select count(*) from MCDB." + table + " where " + where);
  }
  // Two managers (5/1 and 6/1), each with one device, and one unowned device.
  void SeedDevices() {
    // Device 103 has owner 0/0, the unowned device.
    Sql("insert into MCDB.tbl_NE (iNEID, iDevType, EMProcType, EMProcHandle, strName, iVersion)"
        " values (101, 77, 5, 1, 'O''Neil', 3), (102, 78, 6, 1, 'ne-b', 4),"
        " (103, 79, 0, 0, 'ne-c', 1)");
  }
};

TEST_P(CatalogueTest, RegistrationsAreRecordedAndRemoved) {
  // Optional strings go by pointer; nullptr stands for an absent option.
  const RWCString opt("o");
  ASSERT_EQ(0u, SP::RegNEMgrInfo(5, 1, "mgr-a", "svr-1"));
  ASSERT_EQ(0u, SP::RegNEMgrInfo(6, 1, "mgr-b", "svr-2"));
  ASSERT_EQ(0u, SP::AddMemberToNEMgr(5, 1, 7, 1));
  ASSERT_EQ(0u, SP::AddMemberToNEMgr(5, 1, 7, 2));
  ASSERT_EQ(0u, SP::RegPublicEMProc(5, 1, 8, 1));
  ASSERT_EQ(0u, SP::RegNETable(5, 1, "t_port", "nedb", "77", "v1", nullptr));
  ASSERT_EQ(0u, SP::RegNETable(6, 1, "t_port", "nedb", "78", "v1", &opt));
  ASSERT_EQ(0u, SP::RegNEView(5, 1, "v_port", "nedb", "77", "v1", nullptr));
  ASSERT_EQ(0u, SP::RegDevTypeTable(5, 1, "t_card", "nedb", "77", nullptr));
  ASSERT_EQ(0u, SP::RegDevTypeView(5, 1, "v_card", "nedb", "77", &opt));
  ASSERT_EQ(0u, SP::RegNESP(5, 1, "sp_a", "nedb", nullptr));
  ASSERT_EQ(0u, SP::RegNESP(6, 1, "sp_b", "nedb", &opt));
  ASSERT_EQ(0u, SP::RegAppNESP("sp_app", "appdb"));
  ASSERT_EQ(0u, SP::RegAppNESP("sp_app2", "appdb"));

  // Absent optional strings are bound as null values.
  EXPECT_EQ(One("select strOption from MCDB.tbl_RegNETable where EMProcType = 5"), "NULL");
  EXPECT_EQ(One("select strOption from MCDB.tbl_RegNETable where EMProcType = 6"), "o");
  EXPECT_EQ(One("select strOption from MCDB.tbl_RegDevTypeTable where strName = 'v_card'"), "o");
  EXPECT_EQ(Count("tbl_RegMemberTable"), "2");
  EXPECT_EQ(Count("tbl_RegNEView"), "1");

  EXPECT_EQ(0u, SP::UpdtNEMgrName(5, 1, "mgr-a2"));
  EXPECT_EQ(One("select strName from MCDB.tbl_NEMgr where EMProcType = 5"), "mgr-a2");
  const unsigned short six = 6;
  EXPECT_EQ(0u, SP::UnNEMgrSvr(&six, nullptr));
  // Only manager 6's server is cleared: UnNEMgrSvr is given type 6 and a null handle. One shows
  // null as "NULL", so the "" here is an empty string.
  EXPECT_EQ(One("select strServer from MCDB.tbl_NEMgr where EMProcType = 6"), "");
  EXPECT_EQ(One("select strServer from MCDB.tbl_NEMgr where EMProcType = 5"), "svr-1");

  EXPECT_EQ(0u, SP::DeleteMemberFromNEMgr(5, 1, 7, 2));
  EXPECT_EQ(0u, SP::UnRegPublicEMProc(5, 1, 8, 1));
  EXPECT_EQ(Count("tbl_RegMemberTable"), "1");
  EXPECT_EQ(Count("tbl_RegPublicEMProc"), "0");
  const RWCString spB("sp_b");
  // Only the procedure name is given, so sp_b goes while sp_a stays.
  EXPECT_EQ(0u, SP::UnRegNESP(nullptr, nullptr, &spB));
  EXPECT_EQ(Count("tbl_RegNESP"), "1");
  EXPECT_EQ(0u, SP::UnRegAppNESP("sp_app", "appdb"));
  EXPECT_EQ(Count("tbl_RegAppNESP"), "1");
  // Removing by database name takes the remaining sp_app2.
  EXPECT_EQ(0u, SP::UnRegAppNESPByDBName("appdb"));
  EXPECT_EQ(Count("tbl_RegAppNESP"), "0");

  // Unregistering a manager removes what it registered and frees its devices.
  SeedDevices();
  const unsigned short five = 5, one = 1;
  // After the seeding, manager 5/1 owns device 101 and manager 6/1 owns device 102.
  EXPECT_EQ(0u, SP::UnRegNEMgr(&five, &one));
  const std::pair<const char*, const char*> gone[] = {
      {"tbl_NEMgr", "EMProcType = 5"},           {"tbl_RegMemberTable", "ownerEMProcType = 5"},
      {"tbl_RegNETable", "EMProcType = 5"},      {"tbl_RegNEView", "EMProcType = 5"},
      {"tbl_RegDevTypeTable", "EMProcType = 5"}, {"tbl_RegNESP", "EMProcType = 5"}};
  for (const auto& g : gone) EXPECT_EQ(Count(g.first, g.second), "0") << g.first;
  EXPECT_EQ(Count("tbl_RegNETable"), "1") << "the other manager's table stays";
  // Device 101 drops back to owner 0, while manager 6's device 102 keeps its owner.
  EXPECT_EQ(One("select EMProcType from MCDB.tbl_NE where iNEID = 101"), "0");
  EXPECT_EQ(One("select EMProcType from MCDB.tbl_NE where iNEID = 102"), "6");
}

// Null arguments act as wildcards: every stored procedure and both managers are removed.
TEST_P(CatalogueTest, NullArgumentsMatchEveryManager) {
  ASSERT_EQ(0u, SP::RegNEMgrInfo(5, 1, "a", "s"));
  ASSERT_EQ(0u, SP::RegNEMgrInfo(6, 2, "b", "s"));
  ASSERT_EQ(0u, SP::RegNESP(5, 1, "sp", "db", nullptr));
  EXPECT_EQ(0u, SP::UnRegNESP(nullptr, nullptr, nullptr));
  EXPECT_EQ(Count("tbl_RegNESP"), "0");
  EXPECT_EQ(0u, SP::UnRegNEMgr(nullptr, nullptr));
  EXPECT_EQ(Count("tbl_NEMgr"), "0");
}

TEST_P(CatalogueTest, NothingToRemoveIsANonZeroReturnThatIsOnlyLogged) {
  // No such member exists, yet the call still returns 0; the procedure's return of 1 shows only in
  // the log line.
  EXPECT_EQ(0u, SP::DeleteMemberFromNEMgr(1, 2, 3, 4));
  EXPECT_TRUE(
      log_.contains("[Frame][ExecDBStoredProc] Proc[" + Q("p_DeleteMemberFromNEMgr") + "] return = 1"));
}

TEST_P(CatalogueTest, EventSubscriptions) {
  // The last argument seeds bActive: only this event starts inactive, as the count of 1 below
  // shows.
  ASSERT_EQ(0u, SP::zonsp_RecvEvent(100.0f, 5, 1, 30, 0));
  ASSERT_EQ(0u, SP::zonsp_RecvEvent(300.0f, 5, 1, 31, 1));
  ASSERT_EQ(0u, SP::zonsp_RecvEvent(4.0e9f, 6, 1, 30, 1));
  EXPECT_EQ(Count("tbl_SubscribEvent", "bActive = 0"), "1");
  const unsigned short type = 5, handle = 1;
  // Restoring manager 5/1 reactivates its inactive event, leaving no inactive rows.
  EXPECT_EQ(0u, SP::RestoreSubscribeEvent(type, handle));
  EXPECT_EQ(Count("tbl_SubscribEvent", "bActive = 0"), "0");
  const int before = 200;
  // The first argument of zonsp_RecvEvent is compared with before: the event at 100 is removed and
  // 300 and 4.0e9 stay, giving 2. A null before then compares with the present, which also removes
  // 300 and leaves 1.
  EXPECT_EQ(0u, SP::zonsp_ClearOverdueEvent(&before));
  EXPECT_EQ(Count("tbl_SubscribEvent"), "2");
  EXPECT_EQ(0u, SP::zonsp_ClearOverdueEvent(nullptr));  // overdue now
  EXPECT_EQ(Count("tbl_SubscribEvent"), "1");
}

TEST_P(CatalogueTest, AllocatedIdsAreNewAndVerifiable) {
  SeedDevices();
  // The counter is set to 100 while devices 101 to 103 exist, so allocation must pass over them.
  Sql("update MCDB.tbl_IDCounter set iLast = 100 where strName = 'DevID'");
  unsigned long a = 0, b = 0;
  ASSERT_EQ(0u, SP::AllocDevID(a));
  ASSERT_EQ(0u, SP::AllocDevID(b));
  EXPECT_EQ(a, 104u) << "ids in use are passed over";
  EXPECT_EQ(b, 105u);

  // Only 104, allocated but not yet a device, verifies as 1; 101 is in use, 106 was never
  // allocated, and 0 is no id, so each gives 0.
  const std::pair<unsigned long, int> verify[] = {{104, 1}, {101, 0}, {106, 0}, {0, 0}};
  for (const auto& v : verify) {
    int result = -1;
    EXPECT_EQ(0u, SP::VerifyDevID(v.first, result));
    EXPECT_EQ(result, v.second) << v.first;
  }
  int exists = -1;
  EXPECT_EQ(0u, SP::HasNEExisted(102, exists));
  EXPECT_EQ(exists, 1);
  // 104 was allocated but never inserted into tbl_NE, so it does not exist.
  EXPECT_EQ(0u, SP::HasNEExisted(104, exists));
  EXPECT_EQ(exists, 0);

  int phy1 = 0, phy2 = 0;
  EXPECT_EQ(0u, SP::AllocTL1PhyID(phy1));
  EXPECT_EQ(0u, SP::AllocTL1PhyID(phy2));
  // Successive TL1 physical ids are consecutive.
  EXPECT_EQ(phy2, phy1 + 1);

  unsigned long mp = 0;
  ASSERT_EQ(0u, SP::AllocMPID(mp));
  // On a fresh registry the first MPID is 1, and CheckMPID then knows it but not 99.
  EXPECT_EQ(mp, 1u);
  int known = -1;
  EXPECT_EQ(0u, SP::CheckMPID(static_cast<int>(mp), known));
  EXPECT_EQ(known, 1);
  EXPECT_EQ(0u, SP::CheckMPID(99, known));
  EXPECT_EQ(known, 0);
}

TEST_P(CatalogueTest, BackupFlagAndDatabaseTime) {
  int diff = 0;
  EXPECT_EQ(0u, SP::GetTimeDiffForDbBackup(diff));
  // -1 means no backup flag is set; once it is set, the difference stays between 0 and 5, and
  // clearing the flag brings -1 back.
  EXPECT_EQ(diff, -1);
  EXPECT_EQ(0u, SP::SetupDbBackupFlag());
  EXPECT_EQ(0u, SP::GetTimeDiffForDbBackup(diff));
  EXPECT_GE(diff, 0);
  EXPECT_LE(diff, 5);
  EXPECT_EQ(0u, SP::CleanDbBackupFlag());
  EXPECT_EQ(0u, SP::GetTimeDiffForDbBackup(diff));
  EXPECT_EQ(diff, -1);

  std::string now;
  EXPECT_EQ(0u, SP::GetDbCurrTime(now));
  EXPECT_EQ(now.size(), 19u) << now;  // YYYY-MM-DD HH:MM:SS
}

TEST_P(CatalogueTest, DeviceLookups) {
  SeedDevices();
  // Both managers share server svr-1, so the per-server counts below include both of them.
  ASSERT_EQ(0u, SP::RegNEMgrInfo(5, 1, "mgr-a", "svr-1"));
  ASSERT_EQ(0u, SP::RegNEMgrInfo(6, 1, "mgr-b", "svr-1"));

  unsigned short type = 0, handle = 0;
  EXPECT_EQ(0u, SP::GetDevOwnerByDevID(102, type, handle));
  EXPECT_EQ(type, 6);
  EXPECT_EQ(handle, 1);

  int version = 0;
  EXPECT_EQ(0u, SP::GetNEVersionByNEID(101, version));
  EXPECT_EQ(version, 3);

  unsigned long devType = 0;
  int ownerType = 0, ownerHandle = 0;
  EXPECT_EQ(0u, SP::GetNEParaByNEID(101, devType, ownerType, ownerHandle));
  EXPECT_EQ(devType, 77u);
  EXPECT_EQ(ownerType, 5);
  EXPECT_EQ(ownerHandle, 1);

  unsigned long neID = 0;
  devType = 0;
  EXPECT_EQ(0u, SP::GetNEIDByNEName("O'Neil", neID, devType)) << "quotes in a name are data";
  EXPECT_EQ(neID, 101u);
  EXPECT_EQ(devType, 77u);
  neID = 0;
  // A name that contains SQL text is matched as a plain string: nothing matches, neID stays 0, and
  // all three devices remain.
  EXPECT_EQ(0u, SP::GetNEIDByNEName("x'; delete from MCDB.tbl_NE; --", neID, devType));
  EXPECT_EQ(neID, 0u);
  EXPECT_EQ(Count("tbl_NE"), "3");

  RWCString name;
  EXPECT_EQ(0u, SP::GetNENameByNEID(102, name, devType));
  EXPECT_EQ(name.std(), "ne-b");
  EXPECT_EQ(devType, 78u);

  int count = -1;
  // Empty filters count the owned devices 101 and 102; the unowned 103 is left out. Filtering by
  // manager mgr-b leaves 102, and filtering by device type "77" leaves 101.
  EXPECT_EQ(0u, SP::GetNEMgrSvrEquNECount("svr-1", "", "", count));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(0u, SP::GetNEMgrSvrEquNECount("svr-1", "mgr-b", "", count));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(0u, SP::GetNEMgrSvrEquNECount("", "", "77", count));
  EXPECT_EQ(count, 1);
}

// Every operation with its procedure missing: the failure code and the exact
// log line, with each operation's tag and step.
TEST_P(CatalogueTest, FailuresAreLoggedWithTagAndStep) {
  // The Oracle family logs a different step for the lookup operations, and for
  // RestoreSubscribeEvent.
  const bool oracle = GetParam().oracle;
  struct Case {
    const char* proc;
    std::function<unsigned long()> call;
    std::string line;  // after "[Frame]", before " error:<code>"
  };
  unsigned long ul = 0;
  int i = 0;
  unsigned short us = 0;
  RWCString text;
  std::string now;
  const RWCString s("s");
  const std::string callStep = "ExecDBStoredProc";
  // Lookups run as SQL in the exec families and so log oConn.executeSql; on Oracle they call the
  // procedure and log ExecDBStoredProc.
  const std::string queryStep = oracle ? "ExecDBStoredProc" : "oConn.executeSql";
  // RegDevTypeView goes through p_RegDevTypeTable too, so removing that procedure fails both
  // operations. The GetNEMgrSvrEquNECount line expects its double space literally.
  const std::vector<Case> cases = {
      {"p_AddMemberToNEMgr", [] { return SP::AddMemberToNEMgr(1, 2, 3, 4); }, "[AddMemberToNEMgr] " + callStep},
      {"p_DeleteMemberFromNEMgr", [] { return SP::DeleteMemberFromNEMgr(1, 2, 3, 4); }, "[DeleteMemberFromNEMgr] " + callStep},
      {"p_RegPublicEMProc", [] { return SP::RegPublicEMProc(1, 2, 3, 4); }, "[RegPublicEMProc] " + callStep},
      {"p_UnRegPublicEMProc", [] { return SP::UnRegPublicEMProc(1, 2, 3, 4); }, "[UnRegPublicEMProc] " + callStep},
      {"p_RegNETable", [&] { return SP::RegNETable(1, 2, s, s, s, s, nullptr); }, "[RegNETable] " + callStep},
      {"p_RegNEView", [&] { return SP::RegNEView(1, 2, s, s, s, s, nullptr); }, "[RegNEView] " + callStep},
      {"p_RegDevTypeTable", [&] { return SP::RegDevTypeTable(1, 2, s, s, s, nullptr); }, "[RegDevTypeTable] " + callStep},
      {"p_RegDevTypeTable", [&] { return SP::RegDevTypeView(1, 2, s, s, s, nullptr); }, "[RegDevTypeView] " + callStep},
      {"p_RegNESP", [&] { return SP::RegNESP(1, 2, s, s, nullptr); }, "[RegNESP] " + callStep},
      {"p_UnRegNESP", [] { return SP::UnRegNESP(nullptr, nullptr, nullptr); }, "[UnRegNESP] " + callStep},
      {"p_RegNEMgrInfo", [&] { return SP::RegNEMgrInfo(1, 2, s, s); }, "[RegNEMgrInfo] " + callStep},
      {"p_UnRegNEMgr", [] { return SP::UnRegNEMgr(nullptr, nullptr); }, "[UnRegNEMgr] " + callStep},
      {"p_UnNEMgrSvr", [] { return SP::UnNEMgrSvr(nullptr, nullptr); }, "[UnNEMgrSvr] " + callStep},
      {"p_UpdtNEMgrName", [&] { return SP::UpdtNEMgrName(1, 2, s); }, "[p_UpdtNEMgrName] " + callStep},
      {"p_RegAppNESP", [&] { return SP::RegAppNESP(s, s); }, "[p_RegAppNESP] " + callStep},
      {"p_UnRegAppNESP", [&] { return SP::UnRegAppNESP(s, s); }, "[p_UnRegAppNESP] " + callStep},
      {"p_UnRegAppNESPByDBName", [&] { return SP::UnRegAppNESPByDBName(s); }, "[p_UnRegAppNESPByDBName] " + callStep},
      {"zonsp_RecvEvent", [] { return SP::zonsp_RecvEvent(1.0f, 1, 2, 3, 4); }, "[zonsp_RecvEvent] " + callStep},
      {"zonsp_ClearOverdueEvent", [] { return SP::zonsp_ClearOverdueEvent(nullptr); }, "[zonsp_ClearOverdueEvent] " + callStep},
      {"p_AllocDevID", [&] { return SP::AllocDevID(ul); }, "[AllocDevID] " + callStep},
      {"p_AllocTL1PhyID", [&] { return SP::AllocTL1PhyID(i); }, "[AllocTL1PhyID] " + callStep},
      {"p_HasNEExisted", [&] { return SP::HasNEExisted(1, i); }, "[HasNEExisted] " + callStep},
      {"p_VerifyDevID", [&] { return SP::VerifyDevID(1, i); }, "[VerifyDevID] dbProc.execute"},
      {"p_CheckMPID", [&] { return SP::CheckMPID(1, i); }, "[CheckMPID] dbProc.execute"},
      {"ip_GetNEMgrSvrEquNECount", [&] { return SP::GetNEMgrSvrEquNECount(s, s, s, i); }, "[GetNEMgrSvrEquNECount]  dbProc.execute"},
      {"p_AllocMPID", [&] { return SP::AllocMPID(ul); }, "[AllocMPID] " + callStep},
      {"ip_GetTimeDiffForDbBackup", [&] { return SP::GetTimeDiffForDbBackup(i); }, "[GetTimeDiffForDbBackup] " + callStep},
      {"ip_GetDateTime", [&] { return SP::GetDbCurrTime(now); }, "[GetDbCurrTime] " + callStep},
      {"ip_GetDevOwnerByDevID", [&] { return SP::GetDevOwnerByDevID(1, us, us); }, "[GetDevOwnerByDevID] " + queryStep},
      {"p_GetNEVersionByNEID", [&] { return SP::GetNEVersionByNEID(1, i); }, "[GetNEVersionByNEID] " + queryStep},
      {"p_GetNEParaByNEID", [&] { return SP::GetNEParaByNEID(1, ul, i, i); }, "[GetNEParaByNEID] " + queryStep},
      {"p_GetNEIDByNEName", [&] { return SP::GetNEIDByNEName(s, ul, ul); }, "[GetNEIDByNEName] " + queryStep},
      {"p_GetNENameByNEID", [&] { return SP::GetNENameByNEID(1, text, ul); }, "[GetNENameByNEID] " + queryStep},
      {"ip_SetupDbBackupFlag", [] { return SP::SetupDbBackupFlag(); }, "SetupDbBackupFlag storeProc.execute(oConn);"},
      {"ip_CleanDbBackupFlag", [] { return SP::CleanDbBackupFlag(); }, "CleanDbBackupFlag storeProc.execute(oConn);"},
      {"ip_RestoreSubscribeEvent", [] { return SP::RestoreSubscribeEvent(1, 2); },
       oracle ? "[RestoreSubscribeEvent] oConn.executeSql" : "[RestoreSubscribeEvent] dbProc.execute"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Unregistering succeeds, or the procedure was already absent; either way the call below finds
    // it missing.
    ASSERT_TRUE(RWDBUnregisterProcedure(std::string("MCDB.") + c.proc) ||
                !RWDBHasProcedure(std::string("MCDB.") + c.proc));
    // The log is cleared first, so the check sees only this call's lines.
    log_.clear();
    EXPECT_EQ(DB_ERR_GENERAL, c.call());
    EXPECT_TRUE(log_.contains("[Frame]" + c.line + " error:184549395"));
    // All procedures are restored, so each case has exactly its own procedure missing.
    registry::ReplaceCatalogueProcedures();
  }
}

// Each test runs once per entry in kFamilies, with FamilyName giving the instance its name.
INSTANTIATE_TEST_SUITE_P(Families, CatalogueTest, ::testing::ValuesIn(kFamilies), FamilyName);

}  // namespace
}  // namespace storeproc_test
