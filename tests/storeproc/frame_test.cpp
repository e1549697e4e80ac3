// The execution frame: ExecDBStoredProc's steps and log lines, the
// connection holder's give-back, and the small helpers.
#include <tessel/storeproc.h>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <tessel/platform/config/server_path.h>
#include "registry/catalogue.h"
#include "support/storeproc_fixture.h"

namespace storeproc_test {
namespace {

using Tessel::DB_ERR_GENERAL;

// The using-declarations make the protected Log and toDbString callable from the helper tests.
// Probe is never instantiated.
struct Probe : CFrameStoreProc {
  using CFrameStoreProc::Log;
  using CFrameStoreProc::toDbString;
};

// Procedures of the tests:
//   tst_Ret   returns its argument
//   tst_Out   stages two rows and hands back arg 1 as the out-SQL (arg 0)
//   tst_Mark  inserts its argument into tbl_mark
//   tst_Fail  fails
class FrameTest : public FamilyFixture {
 protected:
  void SetUp() override {
    FamilyFixture::SetUp();
    Sql("create table MCDB.tbl_mark (id integer)");
    // The procedure's return value is its first argument.
    RWDBRegisterProcedure("MCDB.tst_Ret", [](RWDBProcContext& c) { return c.arg(0).asInt(); });
    RWDBRegisterProcedure("MCDB.tst_Out", [](RWDBProcContext& c) {
      for (int i = 1; i <= 2; ++i) {
        // Stages rows 1 and 2 with values 10 and 20 and the text "row". The out-SQL can read them
        // back from temp.tmp_OutRows in iSeq order.
        const RWDBStatus st = registry::StageRow(c, i, {RWDBValue(i * 10), RWDBValue("row")});
        if (!st.isValid()) c.fail(st.message().std());
      }
      // Output 0 is the out-SQL parameter that Run binds first. The caller's text is therefore
      // argument 1.
      c.setOutput(0, c.arg(1));
      return 0;
    });
    RWDBRegisterProcedure("MCDB.tst_Mark", [](RWDBProcContext& c) {
      const RWDBStatus st = c.exec("insert into MCDB.tbl_mark values (?)", {c.arg(0)});
      if (!st.isValid()) c.fail(st.message().std());
      return 0;
    });
    RWDBRegisterProcedure("MCDB.tst_Fail", [](RWDBProcContext& c) {
      c.fail("refused");
      return 0;
    });
  }
  void TearDown() override {
    for (const char* p : {"MCDB.tst_Ret", "MCDB.tst_Out", "MCDB.tst_Mark", "MCDB.tst_Fail"})
      RWDBUnregisterProcedure(p);
    // The procedures replaced with RWDBRegisterProcedure, such as sp_truncatetmptable or
    // p_RegAppNESP, are put back before the next test.
    registry::ReplaceCatalogueProcedures();  // a test may have replaced one
    FamilyFixture::TearDown();
  }

  // Binding outSql first shifts every argument index by one. That is why tst_Out reads arg 1 when
  // bindOutSql is true.
  unsigned long Run(const std::string& proc, const std::vector<RWDBValue>& args,
                    RWCString& outSql, bool bindOutSql, RWDBValue* retValue,
                    std::vector<std::string>* rows = nullptr) {
    Tessel::CDBConnectionGuard g;
    RWDBConnection& conn = g.Connection();
    RWDBStoredProc sp = conn.database().storedProc(Q(proc));
    if (bindOutSql) sp << &outSql;
    for (const RWDBValue& v : args) sp << v;
    RWDBResult result;
    // ExecDBStoredProc also runs a single-statement out-SQL into result, which is where the rows
    // below are read from.
    const unsigned long rc = CFrameStoreProc::ExecDBStoredProc(conn, sp, outSql, result, retValue);
    if (rows != nullptr) {
      RWDBReader r = result.table().reader();
      while (r()) {
        int n = 0;
        std::string text;
        r >> n >> text;
        rows->push_back(std::to_string(n) + ":" + text);
      }
    }
    // As the operations' holder does, so that the next call starts clean.
    conn.executeSql("begin MCDB.sp_truncatetmptable; end;");
    return rc;
  }
};

TEST_P(FrameTest, ReturnValueIsLoggedOnlyWhenNonZeroAndNotHeld) {
  // The value is logged only when the return is non-zero and retValue is null. The three calls
  // cover 7 without a holder, 0, and 7 with a holder.
  const std::string line = "[Frame][ExecDBStoredProc] Proc[" + Q("tst_Ret") + "] return = 7";
  RWCString outSql;
  EXPECT_EQ(0u, Run("tst_Ret", {RWDBValue(7)}, outSql, false, nullptr));
  EXPECT_TRUE(log_.contains(line));

  log_.clear();
  EXPECT_EQ(0u, Run("tst_Ret", {RWDBValue(0)}, outSql, false, nullptr));
  for (const std::string& t : log_.texts()) EXPECT_EQ(t.find("return ="), std::string::npos) << t;

  log_.clear();
  RWDBValue held;
  EXPECT_EQ(0u, Run("tst_Ret", {RWDBValue(7)}, outSql, false, &held));
  EXPECT_EQ(held.asInt(), 7);
  EXPECT_FALSE(log_.contains(line));
}

TEST_P(FrameTest, OutSqlSteps) {
  const std::string name = Q("tst_Out");
  struct Case {
    std::string outSql;
    unsigned long rc;
    std::string logLine;
    std::vector<std::string> rows;
  };
  const std::string multi =
      "insert into MCDB.tbl_mark values (1)/insert into MCDB.tbl_mark values (2)";
  // An empty out-SQL is logged as null, and a single select returns the staged rows. A
  // slash-separated text is only logged as multi. A failing select returns DB_ERR_GENERAL.
  const Case cases[] = {
      {"", 0, "[Frame][ExecDBStoredProc] Proc[" + name + "] outSql = null", {}},
      {"select c1, c2 from temp.tmp_OutRows order by iSeq", 0, "", {"10:row", "20:row"}},
      {multi, 0, "[Frame][ExecDBStoredProc] multi result sql:" + multi, {}},
      {"select * from MCDB.tbl_none", DB_ERR_GENERAL,
       std::string("[Frame][ExecDBStoredProc] oConn.executeSql error:") + kGeneral, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outSql);
    log_.clear();
    RWCString outSql;
    std::vector<std::string> rows;
    EXPECT_EQ(c.rc, Run("tst_Out", {RWDBValue(c.outSql)}, outSql, true, nullptr, &rows));
    // In every case, including the failing one, outSql holds what the procedure handed back.
    EXPECT_EQ(outSql.std(), c.outSql);
    if (!c.logLine.empty()) {
      EXPECT_TRUE(log_.contains(c.logLine));
    }
    if (c.rc == 0) {
      EXPECT_EQ(rows, c.rows);
    }
  }
  // The table is still empty after the multi case, which shows that its inserts were logged but
  // never executed.
  EXPECT_EQ(One("select count(*) from MCDB.tbl_mark"), "0") << "a multi-statement out-SQL is not run";
}

TEST_P(FrameTest, FailingProcedureIsLoggedWithItsName) {
  RWCString outSql;
  EXPECT_EQ(DB_ERR_GENERAL, Run("tst_Fail", {}, outSql, false, nullptr));
  // The procedure's quoted name is written into the tag, not the message.
  EXPECT_TRUE(log_.contains("[Frame][ExecDBStoredProc:" + Q("tst_Fail") +
                            "] storeProc.execute error:" + kGeneral));
}

// Every operation's connection is followed by the clean-up call on Oracle,
// also when the operation failed; never on the exec family.
TEST_P(FrameTest, GiveBackCleansUpOnOracleOnEveryPath) {
  // The lambda captures nothing, so it counts through a static that is reset on each run of the
  // test.
  static int calls;
  calls = 0;
  RWDBRegisterProcedure("MCDB.sp_truncatetmptable", [](RWDBProcContext&) {
    ++calls;
    return 0;
  });
  unsigned long id = 0;
  EXPECT_EQ(0u, CFrameStoreProc::AllocDevID(id));
  EXPECT_EQ(0u, CFrameStoreProc::AddMemberToNEMgr(1, 2, 3, 4));
  // Without its procedure, RegAppNESP takes the failure path. This gives one success with an id,
  // one success and one failure.
  RWDBUnregisterProcedure("MCDB.p_RegAppNESP");
  EXPECT_EQ(DB_ERR_GENERAL, CFrameStoreProc::RegAppNESP("p", "db"));
  // Three operations give three clean-up calls on Oracle, whatever their outcome.
  EXPECT_EQ(calls, GetParam().oracle ? 3 : 0);
}

TEST_P(FrameTest, FailedGiveBackIsLoggedAndTheConnectionStillReturns) {
  if (!GetParam().oracle) GTEST_SKIP() << "no clean-up call on the exec family";
  RWDBRegisterProcedure("MCDB.sp_truncatetmptable", [](RWDBProcContext& c) {
    c.fail("cannot");
    return 0;
  });
  // All six allocations pass only if each guard returned its connection despite the failed
  // clean-up.
  for (int i = 0; i < 6; ++i) {  // more calls than the pool has connections
    unsigned long id = 0;
    ASSERT_EQ(0u, CFrameStoreProc::AllocDevID(id));
  }
  EXPECT_TRUE(log_.contains("[Frame]~MyDBConnectionGuard() executeSql error"));
}

INSTANTIATE_TEST_SUITE_P(Families, FrameTest, ::testing::ValuesIn(kFamilies), FamilyName);

// Oracle's anonymous block is one unit, and the staged rows are the
// session's own.
class OracleSessionTest : public FrameTest {};

TEST_P(OracleSessionTest, FailingCallUndoesTheBlock) {
  Sql("begin MCDB.tst_Mark(1); end;");
  Tessel::CDBConnectionGuard g;
  // The failing last call undoes marks 2 and 3 from the same block. Only the earlier committed 1
  // remains.
  RWDBResult r = g.Connection().executeSql("begin MCDB.tst_Mark(2); MCDB.tst_Mark(3); MCDB.tst_Fail; end;");
  EXPECT_FALSE(r.isValid());
  EXPECT_EQ(One("select group_concat(id) from MCDB.tbl_mark"), "1");
}

TEST_P(OracleSessionTest, StagedRowsBelongToTheSessionUntilTruncated) {
  // Two guards held at once give the test two distinct sessions.
  Tessel::CDBConnectionGuard a;
  Tessel::CDBConnectionGuard b;
  RWCString outSql;
  RWDBStoredProc sp = a.Connection().database().storedProc("MCDB.tst_Out");
  // An empty second argument means tst_Out stages its rows and hands back no out-SQL to run.
  sp << &outSql << RWCString("");
  ASSERT_TRUE(sp.execute(a.Connection()).isValid());
  const auto count = [](RWDBConnection& conn) {
    RWDBReader r = conn.executeSql("select count(*) from temp.tmp_OutRows").table().reader();
    int n = -1;
    if (r()) r >> n;
    return n;
  };
  const std::string truncate = std::string("begin MCDB") + ".sp_truncatetmptable; end;";
  ASSERT_TRUE(b.Connection().executeSql(truncate).isValid());
  EXPECT_EQ(count(b.Connection()), 0);
  // Truncating in session b leaves session a's two staged rows in place.
  EXPECT_EQ(count(a.Connection()), 2) << "another session's clean-up leaves these rows";
  ASSERT_TRUE(a.Connection().executeSql(truncate).isValid());
  EXPECT_EQ(count(a.Connection()), 0);
}

// Only kFamilies[2] is used, the family this suite names Oracle.
INSTANTIATE_TEST_SUITE_P(Oracle, OracleSessionTest, ::testing::Values(kFamilies[2]), FamilyName);

// Without a registry every operation fails through its status, and nothing
// is left held.
class FrameNoRegistryTest : public db_test::InstallFixture {
 protected:
  void SetUp() override {
    // This fixture does not use the family setup. It resets and points the server path at an empty
    // folder, so no registry can be found.
    ResetAll();
    ::setenv(kQuorvServerPathEnv, dir_.path().c_str(), 1);  // an empty folder
  }
};

TEST_F(FrameNoRegistryTest, OperationsFailCleanly) {
  LogCapture log;
  unsigned long id = 0;
  // Each operation returns DB_ERR_GENERAL instead of hanging or throwing.
  EXPECT_EQ(DB_ERR_GENERAL, CFrameStoreProc::AllocDevID(id));
  EXPECT_TRUE(log.contains(std::string("[Frame][AllocDevID] ExecDBStoredProc error:") + kGeneral));
  unsigned short type = 0, handle = 0;
  EXPECT_EQ(DB_ERR_GENERAL, CFrameStoreProc::GetDevOwnerByDevID(1, type, handle));
  EXPECT_EQ(DB_ERR_GENERAL, CFrameStoreProc::SetupDbBackupFlag());
}

TEST(FrameHelpersTest, ToDbStringDoublesQuotes) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "''"}, {"abc", "'abc'"}, {"O'Neil", "'O''Neil'"}, {"''", "''''''"}};
  for (const auto& c : cases) EXPECT_EQ(Probe::toDbString(c.first), c.second) << c.first;
}

TEST(FrameHelpersTest, SplitAndSeparator) {
  EXPECT_STREQ(CFrameStoreProc::SPLICT_STR, "/");
  std::vector<std::string> out;
  // Empty fields are kept, so "a/b//c" gives four pieces with "" third.
  EXPECT_EQ(CFrameStoreProc::Split(out, "a/b//c", CFrameStoreProc::SPLICT_STR), 4);
  EXPECT_EQ(out, (std::vector<std::string>{"a", "b", "", "c"}));
}

TEST(FrameHelpersTest, LogWritesOneInformationLine) {
  LogCapture log;
  Probe::Log("registry ready");
  const std::vector<LogRecord> records = log.records();
  ASSERT_EQ(records.size(), 1u);
  // The text is written exactly as given, with no "[Frame]" tag added.
  EXPECT_EQ(records[0].text, "registry ready");
  EXPECT_EQ(records[0].level, LOG_LEVEL_INFO);
}

}  // namespace
}  // namespace storeproc_test
