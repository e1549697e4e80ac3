/*
 * Registers small procedures with RWDBRegisterProcedure and checks how RWDBStoredProc and
 * executeSql call them against a table t of three rows on a fresh server. The template ProceduresT
 * adds the registrations and the table to DriverTestT, so the plain, parameterized and lock suites
 * share them. The cases cover bound inputs and outputs, return values, several result tables, the
 * exec and begin...end; call texts, and failures with their status codes and vendor fields. They
 * also cover rollback of a failing call's writes, busy timeouts, and registering, replacing and
 * removing procedures.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/rwdb/db_fixture.h"

namespace {

// Small procedures of the tests, registered by each suite, and a table t
// with three rows.
template <typename Base>
class ProceduresT : public DriverTestT<Base> {
 protected:
  // Runs once for each suite class made from this template, before its first case, so the
  // procedures exist before any SetUp creates the table they query.
  static void SetUpTestSuite() {
    // ip_Test_Add(a, b, out sum, out text, out when, out ushort): returns a - b
    RWDBRegisterProcedure("MCDB.ip_Test_Add", [](RWDBProcContext& c) {
      // Output 2 receives the sum, so inputs 10 and 4L give 14, while the return value below is
      // the difference, 6.
      c.setOutput(2, RWDBValue(c.arg(0).asLong() + c.arg(1).asLong()));
      c.setOutput(3, RWDBValue(RWCString("sum of " + std::to_string(c.numArgs()) + " args")));
      c.setOutput(4, RWDBValue(RWDBDateTime(2020, 1, 2, 3, 4, 5)));
      // Adds one to the value bound at position 5, so a counter of 41 comes back as 42.
      c.setOutput(5, RWDBValue(static_cast<unsigned short>(c.arg(5).asUnsignedShort() + 1)));
      // The test expects outputValue(0) to stay null despite this write.
      c.setOutput(0, RWDBValue(999));  // an input: ignored
      return c.arg(0).asInt() - c.arg(1).asInt();
    });
    // Three result tables, the second empty, rows from a bound query.
    RWDBRegisterProcedure(
        "MCDB..ip_Test_Tables",
        [](RWDBProcContext& c) {
          // The argument is bound to the placeholder; with 2 the first table holds ids 2 and 3.
          c.select("select id, name from MCDB.t where id >= ? order by id", {c.arg(0)});
          c.select("select id from MCDB.t where id < 0");
          // The third table is built by hand with one Long column holding the session id, so it
          // has exactly one row.
          RWDBProcRows built;
          built.columns.emplace_back("spid", RWDBValue::Long, 0);
          built.rows.push_back({RWDBValue(c.sessionId())});
          c.addTable(built);
          return 0;
        },
        false);
    // Writes, then fails: the write must be undone.
    RWDBRegisterProcedure("MCDB.ip_Test_Fail", [](RWDBProcContext& c) {
      // The bound argument becomes the id, 50 in the failure suite, and that row must be gone once
      // the call fails.
      c.exec("insert into MCDB.t values (?, 'doomed')", {c.arg(0)});
      // This text follows the procedure name in the call's status message, as in 'procedure
      // MCDB.ip_Test_Fail failed: id 50 refused'.
      c.fail("id " + c.arg(0).asString().std() + " refused");
      return 1;
    });
    RWDBRegisterProcedure("MCDB.ip_Test_Throw", [](RWDBProcContext& c) -> int {
      c.exec("insert into MCDB.t values (77, 'doomed')");
      // An escaping exception fails the call like c.fail does, with 'exception: boom' in the
      // message, and row 77 is undone.
      throw std::runtime_error("boom");
    });
    RWDBRegisterProcedure("MCDB.ip_Test_Warn", [](RWDBProcContext& c) {
      c.warn("row count is low");
      return 3;
    });
    // Oracle shape: hands back an out-SQL text.
    RWDBRegisterProcedure(
        "MCDB.ip_Test_OutSql",
        [](RWDBProcContext& c) {
          // The last argument is the out-SQL holder; the caller runs the text it receives.
          c.setOutput(c.numArgs() - 1, RWDBValue("select name from MCDB.t where id = 2"));
          return 0;
        },
        false);
    // Writes row 1, which the lock cases hold from another connection.
    RWDBRegisterProcedure("MCDB.ip_Test_Touch", [](RWDBProcContext& c) {
      // While another connection holds row 1 past the busy timeout, this status is invalid and the
      // call fails; the lock cases expect the call's code to remain busyTimeout.
      RWDBStatus st = c.exec("update t set name = 'touched' where id = 1");
      if (!st.isValid()) c.fail(st.message().std());
      return 0;
    });
    // Its first insert works, the second repeats a key.
    RWDBRegisterProcedure("MCDB.ip_Test_Second", [](RWDBProcContext& c) {
      c.exec("insert into t values (10, 'first')");
      // Id 1 already exists, so this insert is refused; the call takes this statement's vendor
      // fields, and id 10 from the first insert is undone.
      RWDBStatus st = c.exec("insert into t values (1, 'again')");
      if (!st.isValid()) c.fail("second insert refused");
      return 0;
    });
    // Standalone: inserts, then fails.  Outside a transaction the insert
    // has committed by then.
    RWDBRegisterProcedure(
        "MCDB.ip_Test_Standalone",
        [](RWDBProcContext& c) {
          // Outside a transaction this insert remains after the fail below; inside the caller's
          // transaction it is undone with the call.
          c.exec("insert into MCDB.t values (?, 'alone')", {c.arg(0)});
          c.fail("after the insert");
          return 1;
        },
        true, true);
    RWDBRegisterProcedure("MCDB.sp_Test_Insert", [](RWDBProcContext& c) {
      RWDBStatus st = c.exec("insert into MCDB.t values (?, ?)", {c.arg(0), c.arg(1)});
      // A refused insert, such as a repeated id, fails the call with the engine's message.
      if (!st.isValid()) c.fail(st.message().std());
      return 0;
    });
  }

  void SetUp() override {
    DriverTestT<Base>::SetUp();
    // Open uses ASSERT, which returns only from Open itself; this check stops SetUp from creating
    // the table on a session that failed to open.
    if (this->HasFatalFailure()) return;
    // Open gives each case a fresh server, so t starts with exactly rows 1 to 3 and nothing
    // carries over between cases.
    this->Exec("create table t(id integer primary key, name text)");
    this->Exec("insert into t values (1, 'one'), (2, 'two'), (3, 'three')");
  }
};

class Procedures : public ProceduresT<::testing::Test> {};

TEST_F(Procedures, InputsOutputsAndReturnValue) {
  // The double-dot name finds the procedure registered as MCDB.ip_Test_Add, and name() keeps the
  // text as given.
  RWDBStoredProc p = db_.storedProc("MCDB..ip_Test_Add");
  ASSERT_TRUE(p.isValid());
  EXPECT_EQ("MCDB..ip_Test_Add", p.name());
  int sum = 0;
  RWCString text;
  RWDBDateTime when;
  unsigned short counter = 41;
  // Plain values bind inputs and pointers bind output holders, in position order, giving six
  // entries.
  p << 10 << 4L << &sum << &text << &when << &counter;
  EXPECT_EQ(6u, p.entries());
  EXPECT_EQ(RWDBStatus::invalidUsage, p.fetchReturnParams().errorCode());  // nothing executed yet
  RWDBResult r = p.execute(conn_);
  ASSERT_TRUE(r.isValid()) << r.status().message();
  EXPECT_EQ(0, sum);  // written by fetchReturnParams only
  ASSERT_TRUE(p.fetchReturnParams().isValid());
  EXPECT_EQ(14, sum);
  EXPECT_EQ("sum of 6 args", text);
  EXPECT_EQ(RWDBDateTime(2020, 1, 2, 3, 4, 5), when);
  EXPECT_EQ(42, counter);
  EXPECT_EQ(6, p.returnValue().asInt());
  EXPECT_TRUE(p.outputValue(0).isNull());

  // Outputs of the other integer widths.
  RWDBStoredProc q = db_.storedProc("ip_Test_Add");  // unqualified: this database
  ASSERT_TRUE(q.isValid());
  unsigned long wide = 0;
  RWDBValue any;
  q << 1 << 2 << &wide << &any;
  ASSERT_TRUE(q.execute(conn_).isValid());
  ASSERT_TRUE(q.fetchReturnParams().isValid());
  EXPECT_EQ(3u, wide);
  EXPECT_EQ("sum of 4 args", any.asString());
}

TEST_F(Procedures, SeveralResultTablesInOrder) {
  RWDBStoredProc p = db_.storedProc("MCDB.ip_Test_Tables");
  p << 2;
  RWDBResult r = p.execute(conn_);
  ASSERT_TRUE(r.isValid()) << r.status().message();
  std::vector<size_t> rows;
  // Each r.table() call yields the next table and an invalid one when none remain; the counts
  // expected are 2 (ids 2 and 3), 0 and 1.
  for (RWDBTable t = r.table(); t.isValid(); t = r.table()) rows.push_back(t.numberOfRows());
  EXPECT_EQ((std::vector<size_t>{2, 0, 1}), rows);
  EXPECT_EQ(0, p.returnValue().asInt());
}

// Texts of one shape are read once; each call still takes its own literals,
// and a text that only looks alike is read in full.
TEST_F(Procedures, RepeatedCallTextsTakeTheirOwnArguments) {
  // One text shape with differing literals: 3 matches only id 3, 2 matches ids 2 and 3, and -7 and
  // 1 match all three rows; uppercase EXEC is accepted, and '3x' is refused rather than read as 3.
  const struct {
    const char* text;
    int rows;  // of the first table; -1: the text is refused
  } cases[] = {
      {"exec MCDB..ip_Test_Tables 3", 1},  {"exec MCDB..ip_Test_Tables 2", 2},
      {"exec MCDB..ip_Test_Tables -7", 3}, {"exec MCDB..ip_Test_Tables 3", 1},
      {"EXEC MCDB..ip_Test_Tables 1", 3},  {"exec MCDB..ip_Test_Tables 3x", -1},
  };
  for (const auto& c : cases) {
    RWDBResult r = conn_.executeSql(c.text);
    if (c.rows < 0) {
      EXPECT_FALSE(r.isValid()) << c.text;
      continue;
    }
    ASSERT_TRUE(r.isValid()) << c.text << ": " << r.status().message();
    EXPECT_EQ(static_cast<size_t>(c.rows), r.table().numberOfRows()) << c.text;
  }
}

TEST_F(Procedures, BothTextShapesCallTheSameProcedure) {
  RWDBResult exec = conn_.executeSql("exec MCDB..ip_Test_Tables 3");
  ASSERT_TRUE(exec.isValid()) << exec.status().message();
  // Of the three tables, the first holds only the row with id 3.
  EXPECT_EQ(3u, exec.numberOfTables());
  EXPECT_EQ(1u, exec.table().numberOfRows());

  // Spaces before exec and after the dots are accepted.
  RWDBResult spaced = conn_.executeSql(" exec MCDB.. ip_Test_Tables 3");
  ASSERT_TRUE(spaced.isValid()) << spaced.status().message();
  EXPECT_EQ(3u, spaced.numberOfTables());

  // The block form passes arguments in parentheses; 1 selects all three rows.
  RWDBResult block = conn_.executeSql("begin MCDB.ip_Test_Tables(1); end;");
  ASSERT_TRUE(block.isValid()) << block.status().message();
  EXPECT_EQ(3u, block.table().numberOfRows());

  // Two calls in one text, split by a newline and a semicolon and followed by a plain select; the
  // reads below show the doubled quote and the N prefix decoded.
  ASSERT_TRUE(conn_
                  .executeSql("exec MCDB..sp_Test_Insert 4, 'it''s four'\n"
                              "exec MCDB..sp_Test_Insert -5, N'five'; select count(*) from t")
                  .isValid());
  EXPECT_EQ("it's four", Scalar("select name from t where id = 4"));
  EXPECT_EQ("five", Scalar("select name from t where id = -5"));
  // NULL binds a null name, and 2.5 is stored in the text column and read back as '2.5'.
  ASSERT_TRUE(
      conn_.executeSql("begin MCDB.sp_Test_Insert(6, NULL); MCDB.sp_Test_Insert(7, 2.5); end;")
          .isValid());
  EXPECT_EQ("1", Scalar("select count(*) from t where id = 6 and name is null"));
  EXPECT_EQ("2.5", Scalar("select name from t where id = 7"));
}

TEST_F(Procedures, OracleOutSqlHolder) {
  RWDBStoredProc p = db_.storedProc("MCDB.ip_Test_OutSql");
  RWCString outSql;
  p << 1 << &outSql;
  ASSERT_TRUE(p.execute(conn_).isValid());
  ASSERT_TRUE(p.fetchReturnParams().isValid());
  // The holder receives the select for id 2, whose name is 'two'.
  EXPECT_EQ("two", Scalar(outSql.std()));
}

// One failing call: its test name suffix, the procedure to call, the expected status code and a
// part of the expected message.
struct FailingCall {
  const char* label;
  const char* proc;
  RWDBStatus::ErrorCode code;
  const char* message;
};

class ProcedureFailure : public ProceduresT<::testing::TestWithParam<FailingCall>> {};

TEST_P(ProcedureFailure, FailsCleanlyAndUndoesItsWrites) {
  // Binds 50 and an output holder; on failure the holder must stay -1, fetchReturnParams must
  // fail, and t must keep its three rows.
  const FailingCall& c = GetParam();
  int out = -1;
  RWDBStoredProc p = db_.storedProc(c.proc);
  p << 50 << &out;
  RWDBResult r = p.execute(conn_);
  EXPECT_FALSE(r.isValid());
  EXPECT_EQ(c.code, r.status().errorCode());
  // Only a substring is checked; the messages name the procedure with a single dot although the
  // call used two.
  EXPECT_NE(std::string::npos, r.status().message().std().find(c.message)) << r.status().message();
  EXPECT_FALSE(p.fetchReturnParams().isValid());
  EXPECT_EQ(-1, out);
  EXPECT_EQ("3", Scalar("select count(*) from t"));
  // Inside an open transaction, only the call's own work is undone.
  ASSERT_TRUE(conn_.beginTransaction().isValid());
  Exec("insert into t values (60, 'kept')");
  EXPECT_FALSE(p.execute(conn_).isValid());
  ASSERT_TRUE(conn_.commitTransaction().isValid());
  EXPECT_EQ("4", Scalar("select count(*) from t"));
}

// Each case's label becomes its test name suffix; the smdb case expects procNotFound, so the MCDB
// registration does not answer a call in smdb.
INSTANTIATE_TEST_SUITE_P(
    Calls, ProcedureFailure,
    ::testing::Values(FailingCall{"fails", "MCDB..ip_Test_Fail", RWDBStatus::applicationError,
                                  "procedure MCDB.ip_Test_Fail failed: id 50 refused"},
                      FailingCall{"throws", "MCDB..ip_Test_Throw", RWDBStatus::applicationError,
                                  "procedure MCDB.ip_Test_Throw failed: exception: boom"},
                      FailingCall{"unknown", "MCDB..ip_Nothing", RWDBStatus::procNotFound,
                                  "stored procedure 'MCDB.ip_Nothing' not found"},
                      FailingCall{"other_database", "smdb..ip_Test_Add", RWDBStatus::procNotFound,
                                  "smdb.ip_Test_Add"}),
    [](const ::testing::TestParamInfo<FailingCall>& i) { return std::string(i.param.label); });

// A standalone procedure opens no transaction of its own: what it ran
// before failing stays.  In the caller's transaction it is one unit again.
TEST_F(Procedures, StandaloneCallOutsideATransactionKeepsEachStatement) {
  // Rows of t after the call: 4 when the insert outside a transaction stays, 3 when it is undone
  // inside the caller's transaction.
  const struct {
    bool inTransaction;
    const char* count;  // rows of t afterwards
  } cases[] = {{false, "4"}, {true, "3"}};
  int id = 80;
  for (const auto& c : cases) {
    // Clears the row the previous round left; ids 81 and 82 are used in turn.
    Exec("delete from t where id >= 80");
    if (c.inTransaction) {
      ASSERT_TRUE(conn_.beginTransaction().isValid());
    }
    RWDBStoredProc p = db_.storedProc("MCDB..ip_Test_Standalone");
    p << ++id;
    RWDBResult r = p.execute(conn_);
    EXPECT_EQ(RWDBStatus::applicationError, r.status().errorCode()) << c.inTransaction;
    // A failing call neither ends the caller's transaction nor leaves one open when there was
    // none.
    EXPECT_EQ(c.inTransaction, conn_.inTransaction());
    if (c.inTransaction) {
      ASSERT_TRUE(conn_.commitTransaction().isValid());
    }
    EXPECT_EQ(c.count, Scalar("select count(*) from t")) << c.inTransaction;
  }
}

// The engine's own fields, to compare a procedure's failure with the plain
// statement's.
void ExpectSameVendorFields(const RWDBStatus& expected, const RWDBStatus& actual) {
  // The expected message must be non-empty, so the equality checks below cannot pass on two
  // statuses that both lack vendor data.
  EXPECT_NE("", expected.vendorMessage1().std());
  EXPECT_EQ(expected.vendorError1(), actual.vendorError1());
  EXPECT_EQ(expected.vendorError2(), actual.vendorError2());
  EXPECT_EQ(expected.vendorMessage1(), actual.vendorMessage1());
  EXPECT_EQ(expected.vendorMessage2(), actual.vendorMessage2());
}

TEST_F(Procedures, FailingStatementGivesTheCallItsVendorFields) {
  // The same duplicate insert, run directly, gives the reference vendor fields.
  RWDBResult plain = conn_.executeSql("insert into t values (1, 'again')");
  ASSERT_FALSE(plain.isValid());
  RWDBStoredProc p = db_.storedProc("MCDB.ip_Test_Second");
  RWDBResult r = p.execute(conn_);
  EXPECT_EQ(RWDBStatus::applicationError, r.status().errorCode());
  EXPECT_EQ("procedure MCDB.ip_Test_Second failed: second insert refused", r.status().message());
  ExpectSameVendorFields(plain.status(), r.status());
  // Three rows remain: the procedure's first insert, id 10, was undone with the call.
  EXPECT_EQ("3", Scalar("select count(*) from t"));
}

// A procedure whose statement waits for a row another connection holds.
struct LockCase {
  const char* label;
  bool inTransaction;  // the caller has a transaction open
};
// Makes gtest print the label for a LockCase parameter instead of its raw bytes.
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.label; }

class ProcedureMeetsLock : public ProceduresT<::testing::TestWithParam<LockCase>> {};

TEST_P(ProcedureMeetsLock, FailsWithTheLockWaitOfTheEngine) {
  // A second connection opens a transaction and updates row 1, holding it until its commit.
  RWDBConnection holder = db_.connection();
  ASSERT_TRUE(holder.beginTransaction().isValid());
  ASSERT_TRUE(holder.executeSql("update t set name = 'held' where id = 1").isValid());
  // The busy timeout is set before conn_ is replaced; the plain update on the new connection then
  // gives the engine's busyTimeout status as the reference.
  db_.environmentHandle()->busyTimeout(200);
  conn_ = db_.connection();
  RWDBResult plain = conn_.executeSql("update t set name = 'touched' where id = 1");
  ASSERT_EQ(RWDBStatus::busyTimeout, plain.status().errorCode()) << plain.status().message();

  if (GetParam().inTransaction) {
    // The transaction is opened by SQL text; the check below expects conn_.inTransaction() to
    // follow it.
    ASSERT_TRUE(conn_.executeSql("begin transaction").isValid());
  }
  RWDBResult r = db_.storedProc("MCDB..ip_Test_Touch").execute(conn_);
  EXPECT_EQ(RWDBStatus::busyTimeout, r.status().errorCode()) << r.status().message();
  ExpectSameVendorFields(plain.status(), r.status());
  EXPECT_EQ(GetParam().inTransaction, conn_.inTransaction());

  ASSERT_TRUE(holder.commitTransaction().isValid());
  if (GetParam().inTransaction) {
    EXPECT_TRUE(conn_.commitTransaction().isValid());
  }
  // Row 1 keeps the holder's 'held': the procedure's update never took effect.
  EXPECT_EQ("held", Scalar("select name from t where id = 1"));
}

INSTANTIATE_TEST_SUITE_P(Calls, ProcedureMeetsLock,
                         ::testing::Values(LockCase{"alone", false},
                                           LockCase{"in_open_transaction", true}),
                         [](const ::testing::TestParamInfo<LockCase>& i) {
                           return std::string(i.param.label);
                         });

TEST_F(Procedures, WarningIsCodeSixAndTheCallSucceeds) {
  RWDBStoredProc p = db_.storedProc("MCDB.ip_Test_Warn");
  RWDBResult r = p.execute(conn_);
  // A warning makes the status serverMessage carrying the warning text, yet fetchReturnParams
  // still works and the return value is 3.
  EXPECT_EQ(RWDBStatus::serverMessage, r.status().errorCode());
  EXPECT_EQ("row count is low", r.status().message());
  EXPECT_TRUE(p.fetchReturnParams().isValid());
  EXPECT_EQ(3, p.returnValue().asInt());
}

TEST_F(Procedures, PlaceholderConnectionAndRegistration) {
  RWDBStoredProc p = db_.storedProc("MCDB.ip_Test_Warn");
  // A default-constructed connection is refused with notConnected.
  EXPECT_EQ(RWDBStatus::notConnected, p.execute(RWDBConnection()).status().errorCode());
  // An empty name and an empty RWDBProcedure are both refused.
  EXPECT_FALSE(RWDBRegisterProcedure("", [](RWDBProcContext&) { return 0; }));
  EXPECT_FALSE(RWDBRegisterProcedure("MCDB.x", RWDBProcedure()));
  EXPECT_TRUE(RWDBRegisterProcedure("MCDB.ip_Test_Gone", [](RWDBProcContext&) { return 0; }));
  // Lookup ignores case and accepts the double-dot form.
  EXPECT_TRUE(RWDBHasProcedure("mcdb..IP_TEST_GONE"));
  EXPECT_TRUE(db_.storedProc("MCDB..ip_Test_Gone").isValid());
  EXPECT_TRUE(RWDBUnregisterProcedure("MCDB.ip_Test_Gone"));
  EXPECT_FALSE(db_.storedProc("MCDB..ip_Test_Gone").isValid());
  // A second unregister of the same name returns false.
  EXPECT_FALSE(RWDBUnregisterProcedure("MCDB.ip_Test_Gone"));
}

}  // namespace

// A session keeps the procedures it called resolved: a replaced or removed
// one must still be seen at the next call, in both text shapes.
TEST_F(Procedures, ReplacedOrRemovedProcedureIsSeenByTheNextCall) {
  // Makes a procedure that returns one table with one Long cell holding value.
  auto returning = [](int value) {
    return [value](RWDBProcContext& c) {
      RWDBProcRows t;
      t.columns.emplace_back("v", RWDBValue::Long, 0);
      t.rows.push_back({RWDBValue(value)});
      c.addTable(t);
      return 0;
    };
  };
  // Each text shape runs its own round: the exec form, then the bare name.
  const char* texts[] = {"exec MCDB..ip_Test_Swap", "ip_Test_Swap"};
  for (const char* text : texts) {
    ASSERT_TRUE(RWDBRegisterProcedure("MCDB.ip_Test_Swap", returning(1)));
    EXPECT_EQ("1", Scalar(text)) << text;
    // Registering the same name again succeeds and replaces the entry, so the next call of the
    // same text must see 2, not 1.
    ASSERT_TRUE(RWDBRegisterProcedure("MCDB.ip_Test_Swap", returning(2)));
    EXPECT_EQ("2", Scalar(text)) << text;
    ASSERT_TRUE(RWDBUnregisterProcedure("MCDB.ip_Test_Swap"));
    // After removal the exec text reports procNotFound.
    RWDBResult r = conn_.executeSql("exec MCDB..ip_Test_Swap");
    EXPECT_EQ(RWDBStatus::procNotFound, r.status().errorCode()) << text;
  }
}
