/*
 * Tests the connection guard, DBOperator, DBOperatorMgr and the registry pool singletons against
 * the test engine. DbTest creates MCDB.tbl_item with rows (1, 'one') and (2, 'two') and registers
 * tst_Sum for each test. Most checks count Engine()->NumOfBusy() to see that each object gives
 * back exactly the connections it took. A failed statement is reported as DB_ERR_GENERAL and
 * logged, and a guard with no connection hands out an invalid placeholder instead of null.
 */
#include <tessel/db_guard.h>
#include <tessel/db_pool.h>
#include <tessel/db_status.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "db/frm_mcdb_pool.h"
#include "support/install_fixture.h"
#include <tessel/platform/log/log_process.h>
#include <tessel/platform/rwdb/rwdb.h>
#include "db/pool_engine.h"

namespace {

using db_test::InstallFixture;
using Tessel::CDBConnectionGuard;
using Tessel::DB_ERR_GENERAL;
using Tessel::DBOperator;
using Tessel::DBOperatorMgr;

using db_test::Engine;

// The first column of the first row of the next table of `r`; "<none>" when
// the statement failed or gave no row.
std::string FirstText(RWDBResult r) {
  // A nonzero code from GetDBErrCode gives "<failed>" before any reader is opened, so a failed
  // statement and an empty result stay apart.
  if (Tessel::GetDBErrCode(r, nullptr) != 0) return "<failed>";
  RWDBReader reader = r.table().reader();
  if (!reader()) return "<none>";
  std::string text;
  reader >> text;
  return text;
}

// A fixture with one table of two rows and a procedure that returns the sum
// of its two arguments and a result table.
class DbTest : public InstallFixture {
 protected:
  void SetUp() override {
    // The base SetUp writes the installation first, so the connection below can reach MCDB.
    InstallFixture::SetUp();
    RWDBConnection* conn = nullptr;
    GuardConn g(conn, Engine());
    ASSERT_NE(conn, nullptr);
    ASSERT_TRUE(conn->executeSql("create table MCDB.tbl_item (id integer primary key, name text);"
                                 "insert into MCDB.tbl_item values (1, 'one'), (2, 'two')")
                    .isValid());
    // tst_Sum selects the name whose id is its first argument and returns the sum of both
    // arguments: 2 and 40 give the row "two" and 42.
    RWDBRegisterProcedure("MCDB.tst_Sum", [](RWDBProcContext& c) {
      c.select("select name from MCDB.tbl_item where id = ?", {c.arg(0)});
      return static_cast<int>(c.arg(0).asLong() + c.arg(1).asLong());
    });
  }
  void TearDown() override {
    RWDBUnregisterProcedure("MCDB.tst_Sum");
    InstallFixture::TearDown();
  }
};

// ---------------------------------------------------------------------------
// Guards

using GuardTest = DbTest;

// Guards built from a pool by reference, by pointer or with no pool each hold a distinct engine
// connection, three busy in all. All three are given back when the scope ends, with nothing
// logged.
TEST_F(GuardTest, HoldsAnEngineConnectionForItsScope) {
  Tessel::DBConnectionPool pool("MCDB", 1, 1);
  LogCapture cap;
  {
    CDBConnectionGuard byRef(pool);
    CDBConnectionGuard byPtr(&pool);
    CDBConnectionGuard none;
    EXPECT_EQ(Engine()->NumOfBusy(), 3u);
    for (CDBConnectionGuard* g : {&byRef, &byPtr, &none}) {
      EXPECT_EQ(FirstText(g->Connection().executeSql("select name from MCDB..tbl_item where id = 2")),
                "two");
    }
    EXPECT_NE(&byRef.Connection(), &byPtr.Connection());
  }
  EXPECT_EQ(Engine()->NumOfBusy(), 0u);
  EXPECT_TRUE(cap.texts().empty());
}

// Release gives the connection back at once, and a second call changes nothing.
TEST_F(GuardTest, ReleaseGivesTheConnectionBackAndIsIdempotent) {
  CDBConnectionGuard guard;
  EXPECT_EQ(Engine()->NumOfBusy(), 1u);
  guard.Release();
  EXPECT_EQ(Engine()->NumOfBusy(), 0u);
  guard.Release();
  EXPECT_EQ(Engine()->NumOfBusy(), 0u);
}

// With a pool of one and a 50 ms wait, holder takes the only connection. The second guard
// therefore times out, logs once and hands out an invalid placeholder, on which executeSql reports
// notConnected, mapped to DB_ERR_GENERAL. Releasing it twice leaves holder's connection busy.
TEST_F(GuardTest, NoConnectionGivesAPlaceholderOnWhichStatementsFail) {
  ResetAll();
  config_.poolSize = 1;
  config_.waitTimeMs = 50;
  WriteConfig(config_);
  CDBConnectionGuard holder;
  ASSERT_TRUE(holder.Connection().isValid());

  LogCapture cap;
  {
    CDBConnectionGuard guard;
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{
                               "[Frame][CDBConnectionGuard::CDBConnectionGuard] NULL == m_pConnection"}));
    RWDBConnection& conn = guard.Connection();
    EXPECT_FALSE(conn.isValid());
    RWDBResult r = conn.executeSql("select 1");
    EXPECT_EQ(r.status().errorCode(), RWDBStatus::notConnected);
    EXPECT_EQ(Tessel::GetDBErrCode(r, "select 1"), DB_ERR_GENERAL);
    guard.Release();
    guard.Release();
  }
  EXPECT_EQ(Engine()->NumOfBusy(), 1u);
}

// ---------------------------------------------------------------------------
// Operators

using OperatorTest = DbTest;

TEST_F(OperatorTest, RunsStatementsOnItsConnection) {
  Tessel::DBConnectionPool pool("MCDB", 1, 1);
  // The operator takes its connection when it is built, which the pool records as one owner.
  DBOperator op(&pool);
  ASSERT_NE(op.Connection(), nullptr);
  EXPECT_EQ(pool.Impl()->NumOfOwnerRecords(), 1u);

  EXPECT_EQ(op.ExecSql("update MCDB..tbl_item set name = 'uno' where id = 1"), 0u);
  RWDBResult result;
  ASSERT_EQ(op.ExecSql("select name from MCDB..tbl_item where id = 1", result), 0u);
  EXPECT_EQ(FirstText(result), "uno");

  LogCapture cap;
  // A failing statement returns DB_ERR_GENERAL, leaves the result invalid and logs one line that
  // starts with the engine code, the database name and the SQL text.
  EXPECT_EQ(op.ExecSql("select nothing from MCDB..tbl_missing", result), DB_ERR_GENERAL);
  EXPECT_FALSE(result.isValid());
  ASSERT_EQ(cap.texts().size(), 1u);
  const std::string head =
      "[Frame]Found an error when visiting database! dbErrCode:4,DBname:MCDB\n"
      "SQL:select nothing from MCDB..tbl_missing\n";
  EXPECT_EQ(cap.texts()[0].substr(0, head.size()), head);
}

// ExecProc with no arguments must succeed. The direct call afterwards exercises the procedure
// itself: 2 and 40 select "two" and return 42.
TEST_F(OperatorTest, RunsProcedures) {
  Tessel::DBConnectionPool pool("MCDB", 1, 1);
  DBOperator op(&pool);
  RWDBStoredProc proc;
  RWDBResult result;
  ASSERT_EQ(op.ExecProc("MCDB..tst_Sum", proc, result), 0u);
  EXPECT_TRUE(proc.isValid());

  RWDBStoredProc withArgs = op.Connection()->database().storedProc("MCDB..tst_Sum");
  withArgs << 2 << 40;
  EXPECT_EQ(FirstText(withArgs.execute(*op.Connection())), "two");
  withArgs.fetchReturnParams();
  EXPECT_EQ(withArgs.returnValue().asInt(), 42);

  LogCapture cap;
  // A missing procedure is logged with its name in the SQL: field.
  EXPECT_EQ(op.ExecProc("MCDB..tst_Missing"), DB_ERR_GENERAL);
  ASSERT_EQ(cap.texts().size(), 1u);
  EXPECT_NE(cap.texts()[0].find("SQL:MCDB..tst_Missing\n"), std::string::npos);
}

// An operator built without a pool has no connection, cannot acquire one and fails every
// statement.
TEST_F(OperatorTest, WithoutAConnectionStatementsFailAndAcquireTakesOne) {
  DBOperator orphan(nullptr);
  EXPECT_EQ(orphan.Connection(), nullptr);
  orphan.AcquireConnection();
  EXPECT_EQ(orphan.Connection(), nullptr);
  EXPECT_EQ(orphan.ExecSql("select 1"), DB_ERR_GENERAL);
  EXPECT_EQ(orphan.ExecProc("MCDB..tst_Sum"), DB_ERR_GENERAL);

  Tessel::DBConnectionPool pool("MCDB", 1, 1);
  DBOperator op(&pool);
  // Releasing returns the connection to the engine, and statements fail until AcquireConnection
  // takes one again. Acquiring while already holding one keeps the same connection, so only one
  // stays busy.
  op.ReleaseConnection();
  EXPECT_EQ(op.Connection(), nullptr);
  EXPECT_EQ(Engine()->NumOfBusy(), 0u);
  EXPECT_EQ(op.ExecSql("select 1"), DB_ERR_GENERAL);
  op.ReleaseConnection();
  op.AcquireConnection();
  ASSERT_NE(op.Connection(), nullptr);
  RWDBConnection* first = op.Connection();
  op.AcquireConnection();  // already holds one
  EXPECT_EQ(op.Connection(), first);
  EXPECT_EQ(Engine()->NumOfBusy(), 1u);
  EXPECT_EQ(op.ExecSql("select 1"), 0u);
}

// ---------------------------------------------------------------------------
// Operator manager

using OperatorMgrTest = DbTest;

// Before Init the manager has no pool, so it hands out no operator and both Exec calls fail with
// the code shown; releasing null is allowed.
TEST_F(OperatorMgrTest, WithoutAPoolThereIsNoOperator) {
  DBOperatorMgr* mgr = DBOperatorMgr::Instance();
  ASSERT_NE(mgr, nullptr);
  EXPECT_EQ(mgr, DBOperatorMgr::Instance());
  EXPECT_EQ(mgr->AcqireDBOperator(), nullptr);
  EXPECT_EQ(mgr->ExecSql("select 1"), 0x0B000013u);
  EXPECT_EQ(mgr->ExecProc("MCDB..tst_Sum"), 0x0B000013u);
  mgr->ReleaseDBOperator(nullptr);
}

// Each Exec call borrows an operator and gives it back, so afterwards no operator exists and no
// connection is busy. Operators taken by hand each hold a connection until released.
TEST_F(OperatorMgrTest, HandsOutOperatorsOnItsPool) {
  DBOperatorMgr* mgr = DBOperatorMgr::Instance();
  mgr->Init(CMCDBPool::Instance());
  EXPECT_EQ(mgr->ExecSql("update MCDB..tbl_item set name = 'x'"), 0u);
  EXPECT_EQ(mgr->ExecProc("MCDB..tst_Sum"), 0u);
  EXPECT_EQ(mgr->ExecSql("select * from nowhere"), DB_ERR_GENERAL);
  EXPECT_EQ(mgr->NumOfOperators(), 0u);
  EXPECT_EQ(Engine()->NumOfBusy(), 0u);

  DBOperator* a = mgr->AcqireDBOperator();
  DBOperator* b = mgr->AcqireDBOperator();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(mgr->NumOfOperators(), 2u);
  EXPECT_EQ(Engine()->NumOfBusy(), 2u);
  mgr->ReleaseDBOperator(a);
  mgr->ReleaseDBOperator(b);
  EXPECT_EQ(mgr->NumOfOperators(), 0u);
  EXPECT_EQ(Engine()->NumOfBusy(), 0u);
}

// Destroy runs on its own thread and must wait while held is out. The loop tries up to 500 times,
// 2 ms apart, releasing each operator it still gets, until one is refused, which shows that
// Destroy has begun.
TEST_F(OperatorMgrTest, DestroyWaitsForOperatorsAndRefusesNewOnes) {
  DBOperatorMgr* mgr = DBOperatorMgr::Instance();
  mgr->Init(CMCDBPool::Instance());
  DBOperator* held = mgr->AcqireDBOperator();
  ASSERT_NE(held, nullptr);

  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    DBOperatorMgr::Destroy();
    destroyed = true;
  });
  // Once Destroy has begun no operator is handed out, and the one created
  // for the refused request gives its connection back.
  DBOperator* refused = held;
  for (int i = 0; i < 500 && refused != nullptr; ++i) {
    refused = mgr->AcqireDBOperator();
    if (refused != nullptr) {
      mgr->ReleaseDBOperator(refused);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // At that point statements fail, only held's connection is busy, and Destroy is still waiting.
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(mgr->ExecSql("select 1"), DB_ERR_GENERAL);
  EXPECT_EQ(Engine()->NumOfBusy(), 1u);
  EXPECT_FALSE(destroyed);

  // Releasing the last operator lets Destroy finish and return every connection; a new Instance
  // then has no pool until Init.
  mgr->ReleaseDBOperator(held);
  destroyer.join();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(Engine()->NumOfBusy(), 0u);

  DBOperatorMgr* fresh = DBOperatorMgr::Instance();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->AcqireDBOperator(), nullptr);  // no pool yet
  fresh->Init(CMCDBPool::Instance());
  EXPECT_EQ(fresh->ExecSql("select 1"), 0u);
}

// ---------------------------------------------------------------------------
// Registry pools

using RegistryPoolTest = DbTest;

// Eight threads race on both pool singletons. Each class must yield one shared object, and the two
// classes must differ.
TEST_F(RegistryPoolTest, SingletonsAreCreatedOnceAndRecreatedAfterDestroy) {
  std::vector<CMCDBPool*> pools(8, nullptr);
  std::vector<Tessel::CFrmMCDBConnectPool*> frmPools(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < pools.size(); ++i) {
    threads.emplace_back([&, i] {
      pools[i] = CMCDBPool::Instance();
      frmPools[i] = Tessel::CFrmMCDBConnectPool::Instance();
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < pools.size(); ++i) {
    ASSERT_NE(pools[i], nullptr);
    EXPECT_EQ(pools[i], pools[0]);
    EXPECT_EQ(frmPools[i], frmPools[0]);
  }
  EXPECT_NE(static_cast<void*>(pools[0]), static_cast<void*>(frmPools[0]));

  for (Tessel::DBConnectionPool* pool :
       {static_cast<Tessel::DBConnectionPool*>(pools[0]),
        static_cast<Tessel::DBConnectionPool*>(frmPools[0])}) {
    // Each pool hands out a valid connection and takes it back, after which Capacity must read 0.
    RWDBConnection* conn = pool->CheckOut();
    ASSERT_NE(conn, nullptr);
    EXPECT_TRUE(Tessel::IsDBConnectValid(conn));
    pool->Checkin(conn);
    EXPECT_EQ(pool->Capacity(), 0u);
  }

  // Destroy may run twice, and Instance afterwards builds a new pool that still hands out
  // connections.
  CMCDBPool::Destroy();
  CMCDBPool::Destroy();
  CMCDBPool* again = CMCDBPool::Instance();
  ASSERT_NE(again, nullptr);
  RWDBConnection* conn = again->CheckOut();
  EXPECT_NE(conn, nullptr);
  again->Checkin(conn);
}

}  // namespace
