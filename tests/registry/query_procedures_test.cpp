// The registry's query procedures as each dialect family calls them: the
// result tables of the exec form (a bare procedure name starting a batch
// included) and the out-SQL texts of the Oracle form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <tessel/platform/config/installation.h>
#include <tessel/platform/config/server_path.h>
#include <tessel/platform/dbengine/db_engine.h>
#include <tessel/platform/rwdb/rwdb.h>
#include "registry/catalogue.h"
#include "support/temp_dir.h"

namespace {

// Manager 5/1 with devices 101 (type 77) and 102 (78), member 7/1, public
// process 8/1 and the device-type tables t_a and t_b; device 103 is unowned.
class QueryProcedures : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORVcommon::InstallationOptions opts;
    std::string error;
    ASSERT_EQ(0, QUORVcommon::CreateInstallation(dir_.path(), opts, &error)) << error;
    setenv(kQuorvServerPathEnv, dir_.path().c_str(), 1);
    conn_ = RWDBManager::database("sqlite", dir_.file("db"), "", "", "MCDB").connection();
    ASSERT_TRUE(registry::Install(conn_).isValid());
    for (const char* sql :
         {"insert into MCDB.tbl_NE (iNEID, iDevType, EMProcType, EMProcHandle, strName)"
          " values (101, 77, 5, 1, 'a'), (102, 78, 5, 1, 'b'), (103, 79, 0, 0, 'c')",
          "insert into MCDB.tbl_RegMemberTable values (5, 1, 7, 1)",
          "insert into MCDB.tbl_RegPublicEMProc values (5, 1, 8, 1)",
          "insert into MCDB.tbl_RegDevTypeTable (EMProcType, EMProcHandle, strName, strDBName,"
          " strDevType) values (5, 1, 't_a', 'db', '77'), (5, 1, 't_b', 'db', '78')"}) {
      ASSERT_TRUE(conn_.executeSql(sql).isValid()) << sql;
    }
  }
  void TearDown() override {
    conn_ = RWDBConnection();
    VrelClearDBEngineEnv();
    unsetenv(kQuorvServerPathEnv);
  }

  // Every result table of `sql`: rows joined by ";", cells by ",", tables
  // by " | ".
  std::string Tables(const std::string& sql) {
    RWDBResult r = conn_.executeSql(sql);
    EXPECT_TRUE(r.isValid()) << sql << ": " << r.status().message().std();
    std::string out;
    bool first = true;
    for (RWDBTable t = r.table(); t.isValid(); t = r.table()) {
      if (!first) out += " | ";
      first = false;
      RWDBReader reader = t.reader();
      std::string rows;
      while (reader()) {
        RWDBRow row;
        reader >> row;
        std::string cells;
        for (const RWDBValue& v : row.values())
          cells += (cells.empty() ? "" : ",") + (v.isNull() ? std::string("NULL") : v.asString().std());
        rows += (rows.empty() ? "" : ";") + cells;
      }
      out += rows;
    }
    return out;
  }

  tessel_test::TempDir dir_;
  RWDBConnection conn_;
};

TEST_F(QueryProcedures, ExecFormTables) {
  const std::pair<const char*, const char*> cases[] = {
      {"exec MCDB..ip_GetDevTypeSupportByNEMgr 5, 1", "77;78"},
      {"exec MCDB..ip_GetNEMgrListSupportDevType 78", "1 | 5,1,2"},
      {"exec MCDB..ip_GetAllDevOwner", "5,1,2 | 101;102"},
      {"exec MCDB..ip_GetDevIDListOfNEMgr 5,1", "5,1 | 101;102"},
      {" exec MCDB..ip_GetDevIDListOfNEMgrInst 5", "5,1 | 101;102"},
      {"exec MCDB..ip_GetAllNeIDs", "0,0 | 103 | 5,1 | 101;102"},
      {"exec MCDB..ip_GetAllEMGroup", "5,1 | 7,1 | 8,1"},
      {"exec MCDB..ip_GetDevInst 78", "5,1,102,78 | 0"},
      {"exec MCDB..ip_GetDevInst 99", " | 1,no device of type,99"},
      {"exec ip_GetNEMgrEquNENum 0,0", "5,1,2"},
      {"exec MCDB..ip_GetNEMgrNESum", "327681,2"},
      {"exec MCDB..ip_GetAllNEMgrInfo", "5,1,t_a,db,77,NULL;5,1,t_b,db,78,NULL"},
  };
  for (const auto& c : cases) EXPECT_EQ(Tables(c.first), c.second) << c.first;
}

// A batch that starts with a procedure's name calls it, as a server does;
// the name elsewhere, or a word that names no procedure, stays plain SQL.
TEST_F(QueryProcedures, BareProcedureNameStartingABatchIsACall) {
  EXPECT_EQ(Tables("MCDB..ip_GetAllNEMgrInfo 1, 10"), "5,1,t_b,db,78,NULL");
  EXPECT_EQ(Tables("  MCDB..ip_GetAllNEMgrInfo"), "5,1,t_a,db,77,NULL;5,1,t_b,db,78,NULL");
  EXPECT_EQ(Tables("MCDB.ip_GetAllNEMgrInfo 0, 1"), "5,1,t_a,db,77,NULL");
  EXPECT_FALSE(conn_.executeSql("select 1; MCDB..ip_GetAllNEMgrInfo 0, 1").isValid());
  EXPECT_FALSE(conn_.executeSql("MCDB..ip_NoSuchProc 1").isValid());
}

// The Oracle form hands back the text of one query, its arguments written in.
TEST_F(QueryProcedures, OracleFormHandsBackAnOutSql) {
  RWDBStoredProc list = conn_.database().storedProc("MCDB.ip_GetDevIDListOfNEMgr");
  RWCString outSql;
  list << static_cast<unsigned short>(5) << static_cast<unsigned short>(1) << &outSql;
  ASSERT_TRUE(list.execute(conn_).isValid());
  ASSERT_TRUE(list.fetchReturnParams().isValid());
  EXPECT_EQ(outSql.std(),
            "select iNEID from MCDB.tbl_NE where EMProcType = 5 and EMProcHandle = 1 order by iNEID");
  EXPECT_EQ(Tables(outSql.std()), "101;102");

  RWDBStoredProc groups = conn_.database().storedProc("MCDB.ip_GetAllEMGroup");
  RWCString groupSql;
  groups << &groupSql;
  ASSERT_TRUE(groups.execute(conn_).isValid());
  ASSERT_TRUE(groups.fetchReturnParams().isValid());
  EXPECT_EQ(Tables(groupSql.std()), "5,1,1,0;7,1,1,1;8,1,1,2");

  // Pages of ten, one placeholder, the statements separated by '/'.
  RWDBStoredProc info = conn_.database().storedProc("MCDB.ip_GetAllNEMgrInfo");
  RWCString infoSql;
  int pages = -1;
  info << &infoSql << &pages;
  ASSERT_TRUE(info.execute(conn_).isValid());
  ASSERT_TRUE(info.fetchReturnParams().isValid());
  EXPECT_EQ(pages, 1);
  const std::string text = infoSql.std();
  ASSERT_EQ(text.back(), '/');
  EXPECT_EQ(text.find('/'), text.size() - 1);
  std::string page1 = text.substr(0, text.size() - 1);
  page1.replace(page1.find("%d"), 2, "1");
  EXPECT_EQ(Tables(page1), "5,1,t_a,db,77,NULL;5,1,t_b,db,78,NULL");
}

}  // namespace
