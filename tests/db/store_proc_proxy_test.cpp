/*
 * Exercises TEStoreProcProxy against procedures registered in-process with the RWDB layer.
 * Arguments are streamed into the proxy with operator<<, Exec runs the call, and the result sets,
 * return value and error code are read back afterwards. Before each test the fixture holds one
 * pooled connection, builds a two-row item table and registers the three procedures; it
 * unregisters them afterwards. The tests check that a new run replaces the stored sets and that a
 * failed run keeps them. They also check that a proxy naming an unknown procedure never runs it.
 */
#include <tessel/db_proxy.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/install_fixture.h"
#include <tessel/platform/dbengine/db_engine.h>
#include <tessel/platform/log/log_process.h>
#include <tessel/platform/rwdb/rwdb.h>
#include "db/pool_engine.h"

namespace {

using db_test::InstallFixture;
using Tessel::TEStoreProcProxy;
using Rows = std::vector<std::vector<RWDBRow>>;

using db_test::Engine;

// Procedures:
//   tst_Echo   one row holding the text of every argument; returns the count
//   tst_Sets   three result sets: the items with id <= arg 0, none, every
//              item; returns arg 0 + 100
//   tst_Fail   fails
class ProxyTest : public InstallFixture {
 protected:
  void SetUp() override {
    InstallFixture::SetUp();
    // The guard fills conn_ from the engine, so it has to be built before the null check. It holds
    // the connection until guard_ is reset in TearDown.
    guard_ = std::make_unique<GuardConn>(conn_, Engine());
    ASSERT_NE(conn_, nullptr);
    ASSERT_TRUE(conn_->executeSql("create table MCDB.tbl_item (id integer, name text);"
                                  "insert into MCDB.tbl_item values (1, 'one'), (2, 'two')")
                    .isValid());
    // Builds one column per argument, named a0, a1 and so on, and a single row holding each
    // argument as text. The row's length therefore equals the number of arguments that actually
    // arrived, and the return value gives the same count.
    RWDBRegisterProcedure("MCDB.tst_Echo", [](RWDBProcContext& c) {
      RWDBProcRows t;
      std::vector<RWDBValue> row;
      for (std::size_t i = 0; i < c.numArgs(); ++i) {
        t.columns.emplace_back("a" + std::to_string(i), RWDBValue::String, i);
        row.emplace_back(c.arg(i).asString());
      }
      t.rows.push_back(row);
      c.addTable(t);
      return static_cast<int>(c.numArgs());
    });
    RWDBRegisterProcedure("MCDB.tst_Sets", [](RWDBProcContext& c) {
      for (const char* sql : {"select id, name from MCDB.tbl_item where id <= ? order by id",
                              "select id from MCDB.tbl_item where ? < 0",
                              "select name from MCDB.tbl_item where ? is not null order by id"}) {
        // Every query binds arg 0. With arg 1, the first query yields row 1 only, the second
        // yields nothing because 1 < 0 is false, and the third yields every row because the
        // argument is not null.
        const RWDBStatus st = c.select(sql, {c.arg(0)});
        if (!st.isValid()) c.fail(st.message().std());
      }
      return static_cast<int>(c.arg(0).asLong()) + 100;
    });
    RWDBRegisterProcedure("MCDB.tst_Fail", [](RWDBProcContext& c) {
      c.fail("boom");
      return 1;
    });
  }
  void TearDown() override {
    for (const char* p : {"MCDB.tst_Echo", "MCDB.tst_Sets", "MCDB.tst_Fail"})
      RWDBUnregisterProcedure(p);
    guard_.reset();
    InstallFixture::TearDown();
  }

  // The texts of the first row of the first result set.
  static std::vector<std::string> FirstRow(TEStoreProcProxy& p) {
    std::vector<std::string> out;
    const Rows& sets = p.GetLastRecordRef();
    // With no result set, or a first set without rows, this returns an empty vector instead of
    // indexing past the end.
    if (sets.empty() || sets[0].empty()) return out;
    for (const RWDBValue& v : sets[0][0].values()) out.push_back(v.asString().std());
    return out;
  }

  RWDBConnection* conn_ = nullptr;
  std::unique_ptr<GuardConn> guard_;
};

TEST_F(ProxyTest, StreamsEveryArgumentTypeInOrder) {
  TEStoreProcProxy p(conn_, "MCDB..tst_Echo");
  ASSERT_TRUE(p.IsValid());
  EXPECT_EQ(p.GetLastError(), 0u);
  // Thirteen arguments of different C++ types; each is expected back as text in the same order.
  // The unsigned char 200 comes back as the single byte 0xC8, not as a number, and the dates come
  // back in ISO form.
  p << 'A' << static_cast<unsigned char>(200) << static_cast<short>(-3)
    << static_cast<unsigned short>(65000) << -7 << 4000000000u << -9L << 10UL << 1.5f << 2.25
    << RWDate(29, 2, 2024) << RWDBDateTime(2024, 3, 1, 12, 30, 5) << RWCString("text");
  EXPECT_EQ(p.Exec(), 0u);
  EXPECT_EQ(p.GetLastReturnValue(), 13);
  EXPECT_EQ(FirstRow(p), (std::vector<std::string>{"A", "\xC8", "-3", "65000", "-7", "4000000000",
                                                    "-9", "10", "1.5", "2.25", "2024-02-29",
                                                    "2024-03-01 12:30:05", "text"}));
}

TEST_F(ProxyTest, AnInvalidDateIsDroppedSoLaterArgumentsMoveUp) {
  TEStoreProcProxy p(conn_, "MCDB..tst_Echo");
  // The default RWDate and 31 February are both invalid, so neither is passed. Only two arguments
  // reach tst_Echo, and "after" becomes the second column instead of the fourth.
  p << 1 << RWDate() << RWDate(31, 2, 2024) << RWCString("after");
  EXPECT_EQ(p.Exec(), 0u);
  EXPECT_EQ(p.GetLastReturnValue(), 2);
  EXPECT_EQ(FirstRow(p), (std::vector<std::string>{"1", "after"}));
}

TEST_F(ProxyTest, CollectsEveryResultSetAndKeepsAnEmptyOne) {
  TEStoreProcProxy p(conn_, "MCDB.tst_Sets");
  p << 1;
  ASSERT_EQ(p.Exec(), 0u);
  Rows sets;
  p.GetLastRecord(sets);
  ASSERT_EQ(sets.size(), 3u);
  ASSERT_EQ(sets[0].size(), 1u);
  EXPECT_EQ(sets[0][0].entries(), 2u);
  EXPECT_EQ(sets[0][0][1].asString(), "one");
  EXPECT_TRUE(sets[1].empty());
  ASSERT_EQ(sets[2].size(), 2u);
  EXPECT_EQ(sets[2][1][0].asString(), "two");
  EXPECT_EQ(p.GetLastReturnValue(), 101);

  // A second run replaces the sets, not extends them.
  ASSERT_EQ(p.Exec(), 0u);
  EXPECT_EQ(p.GetLastRecordRef().size(), 3u);
  EXPECT_EQ(p.GetLastRecordRef()[0].size(), 1u);
}

TEST_F(ProxyTest, AFailedRunKeepsTheEarlierResults) {
  TEStoreProcProxy p(conn_, "MCDB..tst_Sets");
  p << 2;
  ASSERT_EQ(p.Exec(), 0u);
  EXPECT_EQ(p.GetLastRecordRef()[0].size(), 2u);
  // Dropping the table makes the selects in tst_Sets fail, so the next Exec reports
  // DB_ERR_GENERAL.
  ASSERT_TRUE(conn_->executeSql("drop table MCDB.tbl_item").isValid());
  LogCapture cap;
  EXPECT_EQ(p.Exec(), Tessel::DB_ERR_GENERAL);
  EXPECT_EQ(p.GetLastError(), Tessel::DB_ERR_GENERAL);
  // The three sets and the return value 102 (arg 2 + 100) from the successful run stay as they
  // were.
  EXPECT_EQ(p.GetLastRecordRef().size(), 3u);
  EXPECT_EQ(p.GetLastRecordRef()[0].size(), 2u);
  EXPECT_EQ(p.GetLastReturnValue(), 102);
  ASSERT_FALSE(cap.texts().empty());
  EXPECT_EQ(cap.texts()[0].rfind("[Frame]Found an error when visiting database! dbErrCode:13,DBname:MCDB\n", 0), 0u)
      << cap.texts()[0];

  // A proxy that has never succeeded has nothing to keep: no sets and a return value of 0.
  TEStoreProcProxy failing(conn_, "MCDB..tst_Fail");
  EXPECT_EQ(failing.Exec(), Tessel::DB_ERR_GENERAL);
  EXPECT_TRUE(failing.GetLastRecordRef().empty());
  EXPECT_EQ(failing.GetLastReturnValue(), 0);
}

TEST_F(ProxyTest, AnUnknownProcedureNeverReachesTheDatabase) {
  for (RWDBConnection* conn : {conn_, static_cast<RWDBConnection*>(nullptr)}) {
    TEStoreProcProxy p(conn, "MCDB..no_such_proc");
    EXPECT_FALSE(p.IsValid());
    EXPECT_EQ(p.GetLastError(), 0xFFFFFFFFUL);
    p << 1 << 2.5 << RWCString("x") << RWDate(1, 1, 2020);
    LogCapture cap;
    EXPECT_EQ(p.Exec(), 0xFFFFFFFFUL);
    EXPECT_TRUE(cap.texts().empty()) << "nothing was run, so nothing failed";
    EXPECT_EQ(p.GetLastReturnValue(), 0);
    // The vector starts non-empty, so the check shows that GetLastRecord clears the caller's
    // vector.
    Rows sets{{RWDBRow()}};
    p.GetLastRecord(sets);
    EXPECT_TRUE(sets.empty());
  }
}

}  // namespace
