// The query operations against a small registry, on every dialect family:
// plain lists, owner records from alternating tables or grouped rows,
// groups in turns of three tables, the sort of managers by load, and the
// failure line of each operation.
#include <tessel/storeproc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "registry/catalogue.h"
#include "support/storeproc_fixture.h"

namespace storeproc_test {
namespace {

using Tessel::DB_ERR_GENERAL;
using SP = CFrameStoreProc;
using Ids = std::vector<unsigned long>;

// Writes each process as "type/handle" followed by a blank, so {5/1, 5/2} gives "5/1 5/2 " and an
// empty list gives "". A comparison therefore checks order as well as content.
std::string Procs(const std::vector<SP::s_ProcInfo>& procs) {
  std::string out;
  for (const auto& p : procs) out += std::to_string(p.usType) + "/" + std::to_string(p.usHandle) + " ";
  return out;
}

// Managers 5/1 (devices 101, 102), 5/2 (103) and 6/1 (104-106); device 107
// is unowned.  5/1 has members 7/1 and 7/2 and the public process 8/1; 6/1
// has the member 7/1.
class QueryTest : public FamilyFixture {
 protected:
  // Builds the registry every test starts from. Managers and memberships go through the operations
  // under test, while the seven device rows go straight into tbl_NE, so their owners, types,
  // versions and physical ids are fixed numbers the tests can trace.
  void SetUp() override {
    FamilyFixture::SetUp();
    ASSERT_EQ(0u, SP::RegNEMgrInfo(5, 1, "mgr-a", "svr"));
    ASSERT_EQ(0u, SP::RegNEMgrInfo(5, 2, "mgr-b", "svr"));
    ASSERT_EQ(0u, SP::RegNEMgrInfo(6, 1, "mgr-c", "svr"));
    // In row order, iVersion runs 1 to 7 and iPhyID 11 to 17. Device 107 has owner 0/0 and type
    // 79, a type no owned device has.
    Sql("insert into MCDB.tbl_NE (iNEID, iDevType, EMProcType, EMProcHandle, strName, iVersion,"
        " iPhyID) values (101, 77, 5, 1, 'a', 1, 11), (102, 78, 5, 1, 'b', 2, 12),"
        " (103, 77, 5, 2, 'c', 3, 13), (104, 77, 6, 1, 'd', 4, 14), (105, 77, 6, 1, 'e', 5, 15),"
        " (106, 77, 6, 1, 'f', 6, 16), (107, 79, 0, 0, 'g', 7, 17)");
    ASSERT_EQ(0u, SP::AddMemberToNEMgr(5, 1, 7, 1));
    ASSERT_EQ(0u, SP::AddMemberToNEMgr(5, 1, 7, 2));
    ASSERT_EQ(0u, SP::RegPublicEMProc(5, 1, 8, 1));
    // 6/1 also gets member 7/1, so GetOwnerProcType(7, 1) later finds two owners.
    ASSERT_EQ(0u, SP::AddMemberToNEMgr(6, 1, 7, 1));
    // Both tables go to 5/1. OwnerRecords expects 2 device types for 5/1 and 0 for 5/2, which owns
    // device 103 but has no table.
    ASSERT_EQ(0u, SP::RegDevTypeTable(5, 1, "t_card", "nedb", "77", nullptr));
    ASSERT_EQ(0u, SP::RegDevTypeTable(5, 1, "t_port", "nedb", "77", nullptr));
    // Cleared so that each test's log checks see only lines written by its own calls, not by the
    // registrations above.
    log_.clear();
  }
  void TearDown() override {
    // The failure tests unregister procedures one at a time. Restoring them here as well covers an
    // ASSERT that leaves the loop before its own restore.
    registry::ReplaceCatalogueProcedures();
    FamilyFixture::TearDown();
  }
};

TEST_P(QueryTest, ListsOfIds) {
  Ids v;
  EXPECT_EQ(0u, SP::GetDevTypeSupportByNEMgr(5, 1, v));
  EXPECT_EQ(v, (Ids{77, 78}));
  // Seeded with 1 to show that the call appends its rows after what the vector already holds.
  v = {1};
  EXPECT_EQ(0u, SP::GetAllDevID(6, 1, v));
  EXPECT_EQ(v, (Ids{1, 104, 105, 106})) << "rows are appended";
  v.clear();
  EXPECT_EQ(0u, SP::GetNMMgrDevType(v));
  // Type 79 is listed although device 107 has no owner.
  EXPECT_EQ(v, (Ids{77, 78, 79}));
  v.clear();
  EXPECT_EQ(0u, SP::GetDevIDListOfNEMgr(5, 1, v));
  EXPECT_EQ(v, (Ids{101, 102}));
  v.clear();
  // Selects by manager type only, so the devices of both 5/1 and 5/2 come back.
  EXPECT_EQ(0u, SP::GetDevIDListOfNEMgrInst(5, v));
  EXPECT_EQ(v, (Ids{101, 102, 103}));

  unsigned long mp = 0;
  // Two allocations in a fresh test, which GetAllMPID is expected to list as 1 and 2.
  ASSERT_EQ(0u, SP::AllocMPID(mp));
  ASSERT_EQ(0u, SP::AllocMPID(mp));
  std::vector<int> mps;
  EXPECT_EQ(0u, SP::GetAllMPID(mps));
  EXPECT_EQ(mps, (std::vector<int>{1, 2}));

  std::vector<SP::s_DevIDPhyID> pairs;
  EXPECT_EQ(0u, SP::GetDevIDPhyIDPair(pairs));
  ASSERT_EQ(pairs.size(), 7u);
  // The third pair is device 103 with physical id 13, the values of the third inserted row.
  EXPECT_EQ(pairs[2].ulDevID, 103u);
  EXPECT_EQ(pairs[2].ulPhyID, 13u);

  v_map<unsigned long, short> info;
  EXPECT_EQ(0u, SP::GetAllDevInfo(info));
  ASSERT_EQ(info.size(), 7u);
  // Device 106 maps to 6, the iVersion it was given in SetUp.
  EXPECT_EQ(info[106], 6);
}

TEST_P(QueryTest, ManagersOfADeviceTypeComeLeastLoadedFirst) {
  std::vector<SP::s_NeMgrNeCount> mgrs;
  EXPECT_EQ(0u, SP::GetNEMgrListSupportDevType(77, mgrs));
  // The procedure answers 6/1, 5/2, 5/1 (and, on SQL Server and Sybase, a
  // one-column table first).
  ASSERT_EQ(mgrs.size(), 3u);
  // fNeCount counts all of a manager's devices, not only those of type 77: 5/2 has 103 (1), 5/1
  // has 101 and 102 (2, though 102 is type 78), and 6/1 has 104 to 106 (3). The list is therefore
  // sorted ascending by that count.
  const std::pair<int, float> expected[] = {{2, 1.0f}, {1, 2.0f}, {1, 3.0f}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(mgrs[i].usHandle, expected[i].first) << i;
    EXPECT_FLOAT_EQ(mgrs[i].fNeCount, expected[i].second) << i;
  }
  // The last entry is 6/1, the manager with the most devices.
  EXPECT_EQ(mgrs[2].usType, 6);
  // A header line is logged, then one line per manager giving type, handle and count with six
  // decimals.
  EXPECT_TRUE(log_.contains("[Frame]PID, HANDLE, NeCount"));
  EXPECT_TRUE(log_.contains("[Frame]5, 2, 1.000000"));
  mgrs.clear();
  // No manager supports type 999, so the result is empty and the return is still 0.
  EXPECT_EQ(0u, SP::GetNEMgrListSupportDevType(999, mgrs));
  EXPECT_TRUE(mgrs.empty());
}

TEST_P(QueryTest, OwnerRecords) {
  std::vector<SP::s_DevOwner> owners;
  EXPECT_EQ(0u, SP::GetAllDevOwner(owners));
  // Device 107 has owner 0/0 and yields no record, which leaves three owners holding six devices.
  ASSERT_EQ(owners.size(), 3u);
  EXPECT_EQ(owners[0].usType, 5);
  EXPECT_EQ(owners[0].usHandle, 1);
  EXPECT_EQ(owners[0].iDevNum, 2);
  // Each record carries its device count and its device ids in ascending order.
  EXPECT_EQ(owners[0].vDevID, (Ids{101, 102}));
  EXPECT_EQ(owners[1].vDevID, (Ids{103}));
  EXPECT_EQ(owners[2].usType, 6);
  EXPECT_EQ(owners[2].vDevID, (Ids{104, 105, 106}));

  std::vector<SP::s_DevInst> all;
  EXPECT_EQ(0u, SP::GetAllNeIDs(all));
  ASSERT_EQ(all.size(), 7u);
  for (const auto& d : all) {
    // Expected owner type by id: 107 is unowned (0), 104 to 106 belong to 6/1, and the rest to 5/1
    // or 5/2.
    const unsigned short type = d.ulDevID == 107 ? 0 : d.ulDevID >= 104 ? 6 : 5;
    EXPECT_EQ(d.usType, type) << d.ulDevID;
  }

  std::vector<TENEMgrNESum> sums;
  EXPECT_EQ(0u, SP::GetNEMgrNESum(sums));
  ASSERT_EQ(sums.size(), 3u);
  // The key packs the manager type into the upper 16 bits and the handle into the lower ones, so
  // 6/1 gives (6 << 16) | 1 = 393217.
  EXPECT_EQ(sums[2].ulNEMgrKey, (6ul << 16) | 1);
  EXPECT_EQ(sums[2].iNESum, 3);

  std::vector<SP::s_NEMgrCapacity> caps;
  EXPECT_EQ(0u, SP::GetNENumOfAllNEMgr(caps));
  ASSERT_EQ(caps.size(), 3u);
  // 5/1 owns two devices and has the two tables registered in SetUp.
  EXPECT_EQ(caps[0].iNENum, 2);
  EXPECT_EQ(caps[0].iDevTypeNum, 2);
  EXPECT_EQ(caps[1].iDevTypeNum, 0);
}

TEST_P(QueryTest, EmptyRegistryGivesNoOwners) {
  // With tbl_NE empty, the owner and id queries still return 0 and give empty lists.
  Sql("delete from MCDB.tbl_NE");
  std::vector<SP::s_DevOwner> owners;
  EXPECT_EQ(0u, SP::GetAllDevOwner(owners));
  EXPECT_TRUE(owners.empty());
  std::vector<SP::s_DevInst> all;
  EXPECT_EQ(0u, SP::GetAllNeIDs(all));
  EXPECT_TRUE(all.empty());
  EXPECT_TRUE(log_.contains("[Frame][CFrameStoreProc::GetAllNeIDs] lstDevInst.size() == 0"));
  Ids v;
  EXPECT_EQ(0u, SP::GetDevIDListOfNEMgrInst(5, v));
  EXPECT_TRUE(v.empty());
  // Oracle does not write the zero-row line for the instance query, so only the other families
  // check it.
  if (!GetParam().oracle) {
    EXPECT_TRUE(log_.contains("[Frame][GetDevIDListOfNEMgrInst] get 0 row from db. proc:5"));
  }
}

TEST_P(QueryTest, GroupsAndProcesses) {
  std::vector<SP::s_AllEMGroup> groups;
  EXPECT_EQ(0u, SP::GetAllEMGroup(groups));
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].usOwnerType, 5);
  // Groups come in owner type order, with members and public processes kept apart; 6/1 has no
  // public process.
  EXPECT_EQ(Procs(groups[0].vMembers), "7/1 7/2 ");
  EXPECT_EQ(Procs(groups[0].vPublic), "8/1 ");
  EXPECT_EQ(groups[1].usOwnerType, 6);
  EXPECT_EQ(Procs(groups[1].vMembers), "7/1 ");
  EXPECT_EQ(Procs(groups[1].vPublic), "");

  std::vector<SP::s_ProcInfo> procs;
  const unsigned short five = 5;
  EXPECT_EQ(0u, SP::GetEMProcByProcType(five, procs));
  EXPECT_EQ(Procs(procs), "5/1 5/2 ");
  procs.clear();
  // Lists the managers that hold 7/1 as a member, in type order.
  EXPECT_EQ(0u, SP::GetOwnerProcType(7, 1, procs));
  EXPECT_EQ(Procs(procs), "5/1 6/1 ");
}

TEST_P(QueryTest, DeviceInstances) {
  std::vector<SP::s_DevInst> devs;
  // A null device type asks for every device; the first entry is 101, with owner 5/1 and type 77.
  EXPECT_EQ(0u, SP::GetDevInst(nullptr, devs));
  ASSERT_EQ(devs.size(), 7u);
  EXPECT_EQ(devs[0].ulDevID, 101u);
  EXPECT_EQ(devs[0].usType, 5);
  EXPECT_EQ(devs[0].usHandle, 1);
  EXPECT_EQ(devs[0].ulDevType, 77u);
  // The log lines and typed queries below are checked on the other families only.
  if (GetParam().oracle) return;  // Oracle binds no type
  EXPECT_TRUE(log_.contains("[Frame]Exec MCDB..ip_GetDevInst devType is NULL."));
  EXPECT_TRUE(log_.contains("[Frame]Exec MCDB..ip_GetDevInst, size = 7, retValue=0"));
  const unsigned long type = 78, none = 999;
  devs.clear();
  EXPECT_EQ(0u, SP::GetDevInst(&type, devs));
  ASSERT_EQ(devs.size(), 1u);
  EXPECT_EQ(devs[0].ulDevID, 102u);
  EXPECT_TRUE(log_.contains("[Frame]Exec MCDB..ip_GetDevInst devType = 78"));
  devs.clear();
  // Type 999 gives an empty list and a 0 return; the procedure's return value of 1 is only logged.
  EXPECT_EQ(0u, SP::GetDevInst(&none, devs));
  EXPECT_TRUE(devs.empty());
  EXPECT_TRUE(log_.contains("[Frame]Exec MCDB..ip_GetDevInst sp retValue=1 no device of type 999"));
}

TEST_P(QueryTest, ZeroDeviceIdsAreSkipped) {
  if (GetParam().oracle) GTEST_SKIP() << "Oracle hands the ids back as stored";
  Sql("insert into MCDB.tbl_NE (iNEID, iDevType, EMProcType, EMProcHandle, strName)"
      " values (0, 77, 5, 1, 'zero')");
  Ids v;
  EXPECT_EQ(0u, SP::GetDevIDListOfNEMgr(5, 1, v));
  // The row with device id 0 belongs to 5/1 but is left out of both lists.
  EXPECT_EQ(v, (Ids{101, 102}));
  v.clear();
  EXPECT_EQ(0u, SP::GetDevIDListOfNEMgrInst(5, v));
  EXPECT_EQ(v, (Ids{101, 102, 103}));
}

TEST_P(QueryTest, EventsAndEquivalentNEs) {
  ASSERT_EQ(0u, SP::zonsp_RecvEvent(500.0f, 5, 1, 30, 1));
  ASSERT_EQ(0u, SP::zonsp_RecvEvent(100.0f, 5, 1, 31, 1));
  ASSERT_EQ(0u, SP::zonsp_RecvEvent(500.0f, 5, 1, 32, 0));
  ASSERT_EQ(0u, SP::zonsp_RecvEvent(500.0f, 6, 1, 33, 1));
  std::vector<RWDBRow> rows;
  // Only event 30 comes back: 31 carries 100.0, below the 200.5 given here, 32 has 0 as its last
  // argument, and 33 belongs to 6/1.
  EXPECT_EQ(0u, SP::zonsp_GetEvents(5, 1, 1, 200.5f, rows));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].entries(), 5u);
  EXPECT_EQ(rows[0][0].asInt(), 30);

  // Type 77 counts 2.5 equivalent units. Type 78 has no row and counts 1, so 5/1 gives 2.5 + 1 =
  // 3.5, 5/2 gives 2.5 and 6/1 gives 3 × 2.5 = 7.5.
  Sql("insert into MCDB.NETypeEquNE (iEquipType, fEquNE, fWeight) values (77, 2.5, 1)");
  std::vector<CNEMgrEquNE> equ;
  EXPECT_EQ(0u, SP::GetNEMgrEquNENum(nullptr, nullptr, equ));
  ASSERT_EQ(equ.size(), 3u);
  EXPECT_FLOAT_EQ(equ[0].fEquNENum, 3.5f);  // one 77 and one 78 without a weight
  EXPECT_EQ(equ[0].iReserved, 255);
  EXPECT_FLOAT_EQ(equ[2].fEquNENum, 7.5f);
  const unsigned short five = 5, two = 2;
  equ.clear();
  // A type alone narrows the result to the two type-5 managers; adding handle 2 leaves only 5/2
  // with its one type-77 device.
  EXPECT_EQ(0u, SP::GetNEMgrEquNENum(&five, nullptr, equ));
  EXPECT_EQ(equ.size(), 2u);
  equ.clear();
  EXPECT_EQ(0u, SP::GetNEMgrEquNENum(&five, &two, equ));
  ASSERT_EQ(equ.size(), 1u);
  EXPECT_FLOAT_EQ(equ[0].fEquNENum, 2.5f);
}

// Every query with its procedure missing: the code and the exact line.
TEST_P(QueryTest, FailuresAreLoggedWithTagAndStep) {
  const bool oracle = GetParam().oracle;
  Ids ids;
  std::vector<int> ints;
  std::vector<SP::s_NeMgrNeCount> counts;
  std::vector<SP::s_DevOwner> owners;
  std::vector<SP::s_NEMgrCapacity> caps;
  std::vector<SP::s_DevIDPhyID> pairs;
  std::vector<SP::s_DevInst> devs;
  std::vector<TENEMgrNESum> sums;
  std::vector<SP::s_AllEMGroup> groups;
  std::vector<SP::s_ProcInfo> procs;
  std::vector<RWDBRow> rows;
  std::vector<CNEMgrEquNE> equ;
  v_map<unsigned long, short> info;
  const unsigned short one = 1;
  // Oracle fails every call at ExecDBStoredProc.
  auto step = [&](const std::string& tag, const std::string& exec) {
    // The expected line is the given text on the other families and "[tag] ExecDBStoredProc" on
    // Oracle.
    return oracle ? "[" + tag + "] ExecDBStoredProc" : exec;
  };
  struct Case {
    const char* proc;
    std::function<unsigned long()> call;
    std::string line;
  };
  // zonsp_GetEvents expects the same line on every family, so its case does not go through step.
  const std::vector<Case> cases = {
      {"ip_GetDevTypeSupportByNEMgr", [&] { return SP::GetDevTypeSupportByNEMgr(1, 2, ids); },
       step("GetDevTypeSupportByNEMgr", "GetDevTypeSupportByNEMgr storeProc.execute(oConn);")},
      {"ip_GetNEMgrListSupportDevType", [&] { return SP::GetNEMgrListSupportDevType(1, counts); },
       step("GetNEMgrListSupportDevType", "[GetNEMgrListSupportDevType] dbProc.execute")},
      {"ip_GetAllDevOwner", [&] { return SP::GetAllDevOwner(owners); },
       step("GetAllDevOwner", "GetAllDevOwner oConn.executeSql")},
      {"ip_GetNENumOfAllNEMgr", [&] { return SP::GetNENumOfAllNEMgr(caps); },
       step("GetNENumOfAllNEMgr", "GetNENumOfAllNEMgr oConn.executeSql")},
      {"ip_GetAllDevID", [&] { return SP::GetAllDevID(1, 2, ids); },
       step("GetAllDevID", "[GetAllDevID] oConn.executeSql")},
      {"ip_GetNMMgrDevType", [&] { return SP::GetNMMgrDevType(ids); },
       step("GetNMMgrDevType", "[GetNMMgrDevType] oConn.executeSql")},
      {"p_GetAllMPID", [&] { return SP::GetAllMPID(ints); },
       step("GetAllMPID", "[GetAllMPID] oConn.executeSql")},
      {"p_GetDevIDPhyIDPair", [&] { return SP::GetDevIDPhyIDPair(pairs); },
       step("GetDevIDPhyIDPair", "[GetDevIDPhyIDPair] dbProc.execute")},
      {"ip_GetDevIDListOfNEMgr", [&] { return SP::GetDevIDListOfNEMgr(1, 2, ids); },
       step("GetDevIDListOfNEMgr", "[GetDevIDListOfNEMgr] oConn.executeSql")},
      {"ip_GetDevIDListOfNEMgrInst", [&] { return SP::GetDevIDListOfNEMgrInst(1, ids); },
       step("GetDevIDListOfNEMgrInst", "[GetDevIDListOfNEMgrInst] oConn.executeSql")},
      {"ip_GetDevInst", [&] { return SP::GetDevInst(nullptr, devs); },
       step("GetDevInst", "[GetDevInst] dbProc.execute")},
      {"ip_GetAllNeIDs", [&] { return SP::GetAllNeIDs(devs); },
       step("GetAllNeIDs", "[GetAllNeIDs] dbProc.execute")},
      {"ip_GetNEMgrNESum", [&] { return SP::GetNEMgrNESum(sums); },
       step("GetNEMgrNESum", "[GetNEMgrNESum] dbProc.execute")},
      {"ip_GetAllEMGroup", [&] { return SP::GetAllEMGroup(groups); },
       step("GetAllEMGroup", "[GetAllEMGroup] oConn.executeSql")},
      {"ip_GetEMProcByProcType", [&] { return SP::GetEMProcByProcType(one, procs); },
       step("GetEMProcByProcType", "[GetEMProcByProcType] oConn.executeSql")},
      {"p_GetOwnerProcType", [&] { return SP::GetOwnerProcType(1, 2, procs); },
       step("GetOwnerProcType", "[GetOwnerProcType] oConn.executeSql")},
      {"zonsp_GetEvents", [&] { return SP::zonsp_GetEvents(1, 2, 1, 0.0f, rows); },
       "[zonsp_GetEvents] ExecDBStoredProc"},
      {"ip_GetNEMgrEquNENum", [&] { return SP::GetNEMgrEquNENum(nullptr, nullptr, equ); },
       step("GetNEMgrEquNENum", "[GetNEMgrEquNENum] oConn.executeSql")},
      {"ip_GetAllDevInfo", [&] { return SP::GetAllDevInfo(info); },
       step("GetAllDevInfo", "[GetAllDevInfo] oConn.executeSql")},
  };
  // Each case removes only its own procedure and expects DB_ERR_GENERAL plus the exact line
  // followed by the error number. It then restores the catalogue so the next case finds only its
  // own procedure missing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(RWDBUnregisterProcedure(std::string("MCDB.") + c.proc));
    log_.clear();
    EXPECT_EQ(DB_ERR_GENERAL, c.call());
    EXPECT_TRUE(log_.contains("[Frame]" + c.line + " error:184549395"));
    registry::ReplaceCatalogueProcedures();
  }
}

// The exec texts, separators and blanks included, as the failure record
// shows them.
TEST_P(QueryTest, ExecTextsAreWrittenAsTheServerExpects) {
  if (GetParam().oracle) GTEST_SKIP() << "Oracle binds its arguments";
  Ids ids;
  std::vector<SP::s_ProcInfo> procs;
  std::vector<CNEMgrEquNE> equ;
  const unsigned short nine = 9;
  struct Case {
    const char* proc;
    std::function<unsigned long()> call;
    std::string sql;
  };
  // Spacing differs by operation and is checked as written: GetAllDevID puts a blank before its
  // comma, the instance query starts with a blank, and the equivalent-NE text names the procedure
  // unquoted with the missing handle written as 0.
  const Case cases[] = {
      {"ip_GetAllDevID", [&] { return SP::GetAllDevID(5, 1, ids); }, "exec " + Q("ip_GetAllDevID") + " 5 ,1"},
      {"ip_GetDevIDListOfNEMgr", [&] { return SP::GetDevIDListOfNEMgr(5, 1, ids); },
       "exec " + Q("ip_GetDevIDListOfNEMgr") + " 5,1"},
      {"ip_GetDevIDListOfNEMgrInst", [&] { return SP::GetDevIDListOfNEMgrInst(5, ids); },
       " exec " + Q("ip_GetDevIDListOfNEMgrInst") + " 5"},
      {"p_GetOwnerProcType", [&] { return SP::GetOwnerProcType(7, 1, procs); },
       "exec " + Q("p_GetOwnerProcType") + " 7,1"},
      {"ip_GetEMProcByProcType", [&] { return SP::GetEMProcByProcType(nine, procs); },
       "exec " + Q("ip_GetEMProcByProcType") + " 9"},
      {"ip_GetNEMgrEquNENum", [&] { return SP::GetNEMgrEquNENum(&nine, nullptr, equ); },
       "exec ip_GetNEMgrEquNENum 9,0"},
      {"ip_GetNMMgrDevType", [&] { return SP::GetNMMgrDevType(ids); },
       "exec " + Q("ip_GetNMMgrDevType")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_TRUE(RWDBUnregisterProcedure(std::string("MCDB.") + c.proc));
    log_.clear();
    EXPECT_EQ(DB_ERR_GENERAL, c.call());
    bool found = false;
    // The failure text may be in any logged entry, so every entry is searched for the SQL on a
    // line of its own after "SQL:".
    for (const auto& t : log_.texts()) found = found || t.find("\nSQL:" + c.sql + "\n") != std::string::npos;
    EXPECT_TRUE(found);
    registry::ReplaceCatalogueProcedures();
  }
}

// Runs on every family in kFamilies.
INSTANTIATE_TEST_SUITE_P(Families, QueryTest, ::testing::ValuesIn(kFamilies), FamilyName);

}  // namespace
}  // namespace storeproc_test
