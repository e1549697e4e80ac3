// GetAllNEMgrInfo: the paged parallel read of SQL Server and Sybase, the
// multi-statement out-SQL of Oracle, their failures, and a large registry
// read while another thread registers.
#include <tessel/storeproc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "registry/catalogue.h"
#include "support/storeproc_fixture.h"

namespace storeproc_test {
namespace {

using Tessel::DB_ERR_GENERAL;
using SP = CFrameStoreProc;
using Tables = std::vector<std::vector<RWDBRow>>;


class PagedReadTest : public FamilyFixture {
 protected:
  void TearDown() override {
    registry::ReplaceCatalogueProcedures();
    FamilyFixture::TearDown();
  }

  // Registrations t0000 .. t<n-1> of managers 1/0 .. (n / 100 + 1)/99.
  void Seed(int n) {
    Sql("delete from MCDB.tbl_RegDevTypeTable");
    for (int from = 0; from < n; from += 500) {
      std::string sql =
          "insert into MCDB.tbl_RegDevTypeTable (EMProcType, EMProcHandle, strName, strDBName,"
          " strDevType) values ";
      for (int i = from; i < std::min(n, from + 500); ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "t%04d", i);
        sql += (i == from ? "(" : ", (") + std::to_string(1 + i / 100) + ", " +
               std::to_string(i % 100) + ", '" + name + "', 'db', '77')";
      }
      Sql(sql);
    }
  }

  // How many times each registration name was read (third column).
  static std::map<std::string, int> Names(const Tables& tables) {
    std::map<std::string, int> seen;
    for (const auto& t : tables)
      for (const auto& row : t) ++seen[row.at(2).asString().std()];
    return seen;
  }

  // The debug lines that name the calls of the read.
  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    for (const auto& r : log_.records())
      if (r.level == LOG_LEVEL_DEBUG && r.text.find("ip_GetAllNEMgrInfo") != std::string::npos)
        calls.push_back(r.text);
    std::sort(calls.begin(), calls.end());
    return calls;
  }
};

TEST_P(PagedReadTest, EveryRegistrationIsReadOnceInPages) {
  const bool oracle = GetParam().oracle;
  struct Case {
    int registrations;
    std::size_t pages;  // SQL Server and Sybase: one table for an unpaged read
  };
  const Case cases[] = {{0, 1}, {25, 1}, {26, 3}, {30, 3}, {31, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registrations);
    Seed(c.registrations);
    log_.clear();
    Tables tables;
    ASSERT_EQ(0u, SP::GetAllNEMgrInfo(tables));
    const std::size_t oraclePages = static_cast<std::size_t>((c.registrations + 9) / 10);
    EXPECT_EQ(tables.size(), oracle ? oraclePages : c.pages);
    const auto seen = Names(tables);
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(c.registrations));
    for (const auto& s : seen) EXPECT_EQ(s.second, 1) << s.first;
    for (const auto& t : tables)
      for (const auto& row : t) ASSERT_EQ(row.entries(), 6u);
    if (oracle) {
      if (c.registrations > 0) {
        EXPECT_TRUE(log_.contains("[Frame][GetAllNEMgrInfo] strSql1.length() == 0"));
      }
      continue;
    }
    std::vector<std::string> expected;
    if (c.pages == 1) {
      expected.push_back(Q("ip_GetAllNEMgrInfo"));
    } else {
      for (std::size_t p = 0; p < c.pages; ++p)
        expected.push_back(Q("ip_GetAllNEMgrInfo") + " " + std::to_string(p * 10) + ", 10");
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(Calls(), expected);
  }
}

// Pages beyond the engine's connections wait for one.
class PagedReadSmallPoolTest : public PagedReadTest {
 protected:
  void SetUp() override {
    config_.poolSize = 1;
    PagedReadTest::SetUp();
  }
};

TEST_P(PagedReadSmallPoolTest, PagesWaitForAConnection) {
  Seed(61);
  Tables tables;
  ASSERT_EQ(0u, SP::GetAllNEMgrInfo(tables));
  EXPECT_EQ(Names(tables).size(), 61u);
}

// A page that fails makes the read fail once every page has ended; the
// pages read stay in the output.
TEST_P(PagedReadTest, AFailedPageFailsTheRead) {
  if (GetParam().oracle) GTEST_SKIP() << "Oracle reads no pages on workers";
  Seed(31);
  struct Case {
    long failStart;
    std::string line;
  };
  const Case cases[] = {
      {20, "[Frame][GetAllNEMgrInfo] thr_GetAllNEMgrInfo error:"},
      {0, "[Frame][GetAllNEMgrInfo] ExecDBStoredProc error:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failStart);
    const long failStart = c.failStart;
    RWDBRegisterProcedure("MCDB.ip_GetAllNEMgrInfo", [failStart](RWDBProcContext& ctx) {
      if (ctx.arg(0).asLong() == failStart) {
        ctx.fail("page refused");
        return 0;
      }
      const RWDBStatus st = ctx.select(
          "select EMProcType, EMProcHandle, strName from MCDB.tbl_RegDevTypeTable"
          " order by strName limit ? offset ?",
          {ctx.arg(1), ctx.arg(0)});
      if (!st.isValid()) ctx.fail(st.message().std());
      return 0;
    }, false);
    log_.clear();
    Tables tables;
    EXPECT_EQ(DB_ERR_GENERAL, SP::GetAllNEMgrInfo(tables));
    EXPECT_EQ(tables.size(), 3u) << "the other pages were read and waited for";
    EXPECT_EQ(Names(tables).size(), 21u);
    EXPECT_TRUE(log_.contains(c.line + kGeneral));
    EXPECT_TRUE(log_.contains("[thr_GetAllNEMgrInfo] oConn.executeSql(strSql) error."));
  }

  // An unpaged read that fails.
  RWDBRegisterProcedure("MCDB.ip_GetAllNEMgrInfo", [](RWDBProcContext& ctx) {
    ctx.fail("refused");
    return 0;
  });
  Seed(3);
  Tables tables;
  EXPECT_EQ(DB_ERR_GENERAL, SP::GetAllNEMgrInfo(tables));
  EXPECT_TRUE(tables.empty());
}

TEST_P(PagedReadTest, CountFailureEndsTheRead) {
  Sql("drop table MCDB.tbl_RegDevTypeTable");
  Tables tables;
  const unsigned long rc = SP::GetAllNEMgrInfo(tables);
  EXPECT_EQ(DB_ERR_GENERAL, rc);
  if (!GetParam().oracle) {
    EXPECT_TRUE(log_.contains(std::string("[Frame][GetAllNEMgrInfo] select count(*)  error:") +
                              kGeneral));
  }
}

// Oracle: the statements of the out-SQL are run once per page, the page
// written into their one placeholder as text.
TEST_P(PagedReadTest, OutSqlStatementsRunPerPage) {
  if (!GetParam().oracle) GTEST_SKIP() << "the out-SQL is Oracle's";
  Seed(0);
  Sql("insert into MCDB.tbl_RegDevTypeTable (EMProcType, EMProcHandle, strName, strDBName,"
      " strDevType) values (1, 1, 'tbl_d1', 'db', '77'), (1, 2, 'tbl_a', 'db', '77'),"
      " (1, 3, 'dx', 'db', '77')");
  std::string text;
  int pages = 0;
  RWDBRegisterProcedure("MCDB.ip_GetAllNEMgrInfo", [&text, &pages](RWDBProcContext& ctx) {
    ctx.setOutput(0, RWDBValue(text));
    ctx.setOutput(1, RWDBValue(pages));
    return 0;
  }, false);

  // A '%' of a LIKE pattern stays as it is.
  text = "select strName, %d as iPage from MCDB.tbl_RegDevTypeTable where strName like '%d%'"
         " order by strName/";
  pages = 2;
  Tables tables;
  ASSERT_EQ(0u, SP::GetAllNEMgrInfo(tables));
  ASSERT_EQ(tables.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(tables[k].size(), 2u);
    EXPECT_EQ(tables[k][0][0].asString().std(), "dx");
    EXPECT_EQ(tables[k][1][0].asString().std(), "tbl_d1");
    EXPECT_EQ(tables[k][0][1].asInt(), k + 1);
  }
  EXPECT_TRUE(log_.contains("[Frame]hasColNum=2, sql=select strName, 2 as iPage from"
                            " MCDB.tbl_RegDevTypeTable where strName like '%d%' order by strName"));
  EXPECT_TRUE(log_.contains("[Frame][GetAllNEMgrInfo] strSql2.length() == 0"));

  // A statement runs whole up to 1023 characters and is refused beyond.
  struct Fit {
    std::size_t length;
    unsigned long rc;
  };
  for (const Fit& f : {Fit{1023, 0}, Fit{1024, DB_ERR_GENERAL}}) {
    SCOPED_TRACE(f.length);
    const std::string head = "select '", tail = "' as c";
    text = head + std::string(f.length - head.size() - tail.size(), 'x') + tail + "/";
    pages = 1;
    tables.clear();
    log_.clear();
    EXPECT_EQ(f.rc, SP::GetAllNEMgrInfo(tables));
    EXPECT_EQ(tables.size(), f.rc == 0 ? 1u : 0u);
    if (f.rc != 0) {
      EXPECT_TRUE(log_.contains(std::string("[Frame][GetAllNEMgrInfo] strSql error:") + kGeneral));
    }
  }

  // A failing statement ends the read with its code.
  text = "select * from MCDB.tbl_nosuch/";
  tables.clear();
  EXPECT_EQ(DB_ERR_GENERAL, SP::GetAllNEMgrInfo(tables));
  EXPECT_TRUE(log_.contains(std::string("[Frame][GetAllNEMgrInfo] oConn.executeSql error:") +
                            kGeneral));
}

// Registrations made while the read runs sort after the others, so the rows
// present when it started are read exactly once.
class PagedReadLoadTest : public PagedReadTest {
 protected:
  void SetUp() override {
    config_.waitTimeMs = 60000;  // two hundred pages on four connections
    PagedReadTest::SetUp();
  }
};

TEST_P(PagedReadLoadTest, LargeRegistryReadWhileAnotherThreadRegisters) {
  Seed(2000);
  std::atomic<bool> stop{false};
  std::atomic<int> registered{0};
  std::thread registrar([&] {
    for (int i = 0; !stop.load(); ++i) {
      // Each new name sorts after every earlier one: a registration lands
      // behind the pages being read, never shifts one of them.
      char text[16];
      std::snprintf(text, sizeof text, "late%06d", i);
      const RWCString name(text);
      if (SP::RegDevTypeTable(9000, 1, name, "db", "77", nullptr) == 0) ++registered;
    }
  });
  Tables tables;
  const unsigned long rc = SP::GetAllNEMgrInfo(tables);
  stop = true;
  registrar.join();
  ASSERT_EQ(0u, rc);
  EXPECT_GT(registered.load(), 0);
  const auto seen = Names(tables);
  int early = 0;
  for (const auto& s : seen) {
    EXPECT_EQ(s.second, 1) << s.first;
    if (s.first[0] == 't') ++early;
  }
  EXPECT_EQ(early, 2000);
  if (!GetParam().oracle) {
    // The registrar may get in before the read counts: the read keeps to
    // whatever count it started with, in full pages of ten but the last.
    const std::size_t rows = seen.size();
    EXPECT_LE(rows, 2000u + static_cast<std::size_t>(registered.load()));
    EXPECT_EQ(tables.size(), (rows + 9) / 10) << "the read keeps to the count it started with";
  }
}

INSTANTIATE_TEST_SUITE_P(Families, PagedReadTest, ::testing::ValuesIn(kFamilies), FamilyName);
INSTANTIATE_TEST_SUITE_P(Families, PagedReadSmallPoolTest, ::testing::ValuesIn(kFamilies),
                         FamilyName);
INSTANTIATE_TEST_SUITE_P(Families, PagedReadLoadTest, ::testing::ValuesIn(kFamilies), FamilyName);

}  // namespace
}  // namespace storeproc_test
