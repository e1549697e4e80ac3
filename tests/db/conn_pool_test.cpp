/*
 * Checks the pool that lends the engine's database connections and records, per connection, the
 * thread that checked it out. Each PoolTest case starts from a fresh install whose config (pool
 * size, wait time, server type) it may rewrite before building a pool. The checks read three
 * counters: owner records, held connections and the engine's busy count. These show where a
 * connection's record and its return to the engine come apart, as with a check-in from a thread
 * that did not take it. The trace texts are compared whole, so the Hex and ThreadText helpers must
 * format exactly as the pool does.
 */
#include <tessel/db_pool.h>
#include <tessel/db_server.h>

#include <ace/Guard_T.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "support/install_fixture.h"
#include <tessel/platform/log/log_process.h>
#include <tessel/platform/rwdb/rwdb.h>
#include "db/pool_engine.h"

namespace {

using db_test::InstallFixture;
using Tessel::DBConnectionPool;
using Tessel::DBConnectionPoolImpl;

// Formats a pointer as the pool's traces print it: "0x" and 16 lower-case hex digits, zero-padded.
std::string Hex(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "0x%016" PRIxPTR, reinterpret_cast<uintptr_t>(p));
  return buf;
}

// Formats a thread id as the pool's traces print it: "T" and the id in hex, e.g. 255 gives "Tff".
std::string ThreadText(unsigned long tid) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "T%lx", tid);
  return buf;
}

// The kernel thread id, which is what the pool traces name as owner and check-in thread.
unsigned long ThisThread() { return static_cast<unsigned long>(::gettid()); }

using db_test::Engine;

class PoolTest : public InstallFixture {
 protected:
  // Runs `fn` on a thread of its own and returns that thread's id.
  template <typename Fn>
  unsigned long OnOtherThread(Fn fn) {
    // Written inside the thread and read only after join(), which orders the write before the
    // read.
    unsigned long tid = 0;
    std::thread t([&] {
      tid = ThisThread();
      fn();
    });
    t.join();
    return tid;
  }
};

// One checkout leaves one owner record, one held connection and one busy engine connection.
// Check-in must clear all three without a trace.
TEST_F(PoolTest, CheckoutThenCheckinLeavesNothingRecorded) {
  DBConnectionPoolImpl pool("MCDB", 10, 1);
  LogCapture cap;
  RWDBConnection* conn = pool.CheckOut();
  ASSERT_NE(conn, nullptr);
  EXPECT_TRUE(conn->isValid());
  EXPECT_EQ(pool.NumOfOwnerRecords(), 1u);
  EXPECT_EQ(pool.NumOfHeldConnections(), 1u);
  EXPECT_EQ(Engine()->NumOfBusy(), 1u);
  pool.Checkin(conn);
  EXPECT_EQ(pool.NumOfOwnerRecords(), 0u);
  EXPECT_EQ(pool.NumOfHeldConnections(), 0u);
  EXPECT_EQ(Engine()->NumOfBusy(), 0u);
  EXPECT_TRUE(cap.texts().empty());
}

// Whatever capacities are passed to the constructor or the setters, idle count and capacity stay
// 0.
TEST_F(PoolTest, CapacitiesAreAcceptedAndUnused) {
  for (unsigned long capacity : {0ul, 1ul, 10ul, 1000ul}) {
    DBConnectionPool pool("MCDB", capacity, capacity * 2);
    pool.SetCapacity(capacity + 5);
    pool.SetMaxCapacity(capacity + 7);
    EXPECT_EQ(pool.NumOfIdleConn(), 0u);
    EXPECT_EQ(pool.Capacity(), 0u);
  }
  DBConnectionPoolImpl impl;
  EXPECT_EQ(impl.NumOfIdleConn(), 0u);
  EXPECT_EQ(impl.Capacity(), 0u);
  // The thread flag is read and set under its recursive mutex; a new pool starts in
  // THREAD_RUNNING.
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(impl.GetThreadFlagMutex());
  EXPECT_EQ(impl.GetThreadFlag(), Tessel::THREAD_RUNNING);
  impl.SetThreadFlag(Tessel::THREAD_STOPPED);
  EXPECT_EQ(impl.GetThreadFlag(), Tessel::THREAD_STOPPED);
}

// Whether given an unrelated database object, another name or another server, each pool lends
// connections of the engine's MCDB database.
TEST_F(PoolTest, EveryConstructorBorrowsFromTheEngine) {
  RWDBDatabase unrelated;
  std::unique_ptr<DBConnectionPool> pools[] = {
      std::make_unique<DBConnectionPool>(&unrelated, 1, 1),
      std::make_unique<DBConnectionPool>("smdb", 1, 1),
      std::make_unique<DBConnectionPool>(Tessel::CDefaultDBServer::Instance(), "other", 1, 1),
  };
  for (auto& pool : pools) {
    RWDBConnection* conn = pool->CheckOut();
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(conn->database().dbName().std(), "MCDB");
    pool->Checkin(conn);
  }
  EXPECT_EQ(Engine()->NumOfBusy(), 0u);
}

TEST_F(PoolTest, CheckinOfNullOrUnknownConnectionChangesNothing) {
  DBConnectionPoolImpl pool;
  RWDBConnection* held = pool.CheckOut();
  ASSERT_NE(held, nullptr);
  LogCapture cap;
  // A null check-in is silent; an unknown connection is traced by address, and the real holder's
  // record and busy count stay as they were.
  pool.Checkin(nullptr);
  EXPECT_TRUE(cap.texts().empty());

  RWDBConnection stranger;
  pool.Checkin(&stranger);
  EXPECT_EQ(cap.texts(), (std::vector<std::string>{"[Frame]checkin exception: connection " +
                                                   Hex(&stranger) + " not found."}));
  EXPECT_EQ(pool.NumOfOwnerRecords(), 1u);
  EXPECT_EQ(Engine()->NumOfBusy(), 1u);
  pool.Checkin(held);
}

TEST_F(PoolTest, CheckinFromAnotherThreadReturnsTheConnectionButKeepsTheRecord) {
  // A pool size of 1 means the engine has one connection, so the later checkout must get back the
  // same one.
  config_.poolSize = 1;
  WriteConfig(config_);
  DBConnectionPoolImpl pool;
  RWDBConnection* conn = nullptr;
  const unsigned long taker = OnOtherThread([&] { conn = pool.CheckOut(); });
  ASSERT_NE(conn, nullptr);

  LogCapture cap;
  pool.Checkin(conn);
  EXPECT_EQ(cap.texts(),
            (std::vector<std::string>{"[Frame]checkin exception: connection " + Hex(conn) +
                                      " had been checkout by thread " + ThreadText(taker) +
                                      ", checkin thread: " + ThreadText(ThisThread()) + "."}));
  // The connection goes back to the engine and is no longer held, but the owner record of the
  // taking thread stays.
  EXPECT_EQ(Engine()->NumOfBusy(), 0u);
  EXPECT_EQ(pool.NumOfHeldConnections(), 0u);
  EXPECT_EQ(pool.NumOfOwnerRecords(), 1u);

  // The engine hands the same connection out again: the stale record is
  // reported and the first owner kept.
  cap.clear();
  RWDBConnection* again = pool.CheckOut();
  ASSERT_EQ(again, conn);
  EXPECT_EQ(cap.texts(),
            (std::vector<std::string>{"[Frame]checkout exception: connection " + Hex(conn) +
                                      " had been checkout before by " + ThreadText(taker) + "."}));
  cap.clear();
  pool.Checkin(again);
  // The stale record still names the first owner, so this check-in from the test thread is traced
  // once more.
  EXPECT_EQ(cap.texts().size(), 1u);  // still recorded for the first owner
  EXPECT_EQ(Engine()->NumOfBusy(), 0u);
}

TEST_F(PoolTest, CheckoutWhenTheEngineHasNoneGivesNullAndRecordsNothing) {
  config_.poolSize = 1;
  // A short wait makes the second checkout give up quickly, since the single connection is still
  // out.
  config_.waitTimeMs = 50;
  WriteConfig(config_);
  DBConnectionPoolImpl pool;
  RWDBConnection* first = pool.CheckOut();
  ASSERT_NE(first, nullptr);
  LogCapture cap;
  EXPECT_EQ(pool.CheckOut(), nullptr);
  EXPECT_EQ(pool.NumOfOwnerRecords(), 1u);
  EXPECT_EQ(pool.NumOfHeldConnections(), 1u);
  EXPECT_TRUE(cap.texts().empty());
  pool.Checkin(first);
}

TEST_F(PoolTest, DestroyingThePoolReturnsEveryConnection) {
  {
    DBConnectionPool pool("MCDB", 2, 1);
    // Three checkouts from a pool built with capacity 2 all succeed; the capacity does not limit
    // them.
    for (int i = 0; i < 3; ++i) ASSERT_NE(pool.CheckOut(), nullptr);
    EXPECT_EQ(Engine()->NumOfBusy(), 3u);
  }
  EXPECT_EQ(Engine()->NumOfBusy(), 0u);
}

TEST_F(PoolTest, GetDBTableNamesATableOfTheEngineDatabase) {
  RWDBConnection* conn = nullptr;
  {
    GuardConn g(conn, Engine());
    ASSERT_NE(conn, nullptr);
    ASSERT_TRUE(conn->executeSql("create table MCDB.tbl_pool_t (id integer, name text)").isValid());
    ASSERT_TRUE(conn->executeSql("insert into MCDB..tbl_pool_t values (1, 'one')").isValid());
  }
  DBConnectionPool pool("MCDB", 1, 1);
  RWDBTable table;
  // The table is named in the same "MCDB..name" form the insert above used.
  pool.GetDBTable("MCDB..tbl_pool_t", table);
  ASSERT_TRUE(table.isValid());
  EXPECT_EQ(table.numberOfColumns(), 2u);
  RWDBReader reader = table.reader();
  ASSERT_TRUE(reader());
  int id = 0;
  RWCString name;
  reader >> id >> name;
  EXPECT_EQ(id, 1);
  EXPECT_EQ(name.std(), "one");
}

// ---------------------------------------------------------------------------

class ConnectValidTest : public PoolTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ConnectValidTest, ProbesTheSessionInTheServersDialect) {
  config_.type = GetParam();
  WriteConfig(config_);
  EXPECT_FALSE(Tessel::IsDBConnectValid(nullptr));
  RWDBConnection placeholder;
  EXPECT_FALSE(Tessel::IsDBConnectValid(&placeholder));

  RWDBConnection* conn = nullptr;
  GuardConn g(conn, Engine());
  ASSERT_NE(conn, nullptr);
  LogCapture cap;
  EXPECT_TRUE(Tessel::IsDBConnectValid(conn));
  // The expected trace shows SPID 1 for the Oracle dialect and the connection's session id for the
  // others.
  const long spid = Tessel::GetDbType() == Tessel::DB_ORACLE ? 1 : conn->sessionId();
  EXPECT_EQ(cap.texts(), (std::vector<std::string>{"[Frame]DBConnetion: " + Hex(conn) +
                                                   " <-->  SPID:" + std::to_string(spid)}));
}

INSTANTIATE_TEST_SUITE_P(Dialects, ConnectValidTest,
                         ::testing::Values("SQLServer", "Sybase", "Oracle 10g"));

}  // namespace
