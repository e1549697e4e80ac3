// The catalogue's procedures as each dialect family calls them: the result
// tables of the exec form, the output parameters of the Oracle form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <tessel/platform/config/installation.h>
#include <tessel/platform/config/server_path.h>
#include <tessel/platform/dbengine/db_engine.h>
#include <tessel/platform/rwdb/rwdb.h>
#include "registry/catalogue.h"
#include "support/pg_server.h"
#include "support/temp_dir.h"

namespace {

// Installs the registry with its own steps on the selected server and seeds one device: 101, type
// 77, owned by manager 5/1, version 3, with a name holding a doubled quote that the database
// stores as a single quote.
class Procedures : public ::testing::Test {
 protected:
  void SetUp() override {
    const tessel_test::TestServer server = tessel_test::SelectedServer(dir_.file("db"));
    ASSERT_FALSE(server.server.empty()) << server.error;
    QUORVcommon::InstallationOptions opts;
    opts.lib = server.lib;
    opts.serviceName = server.server;
    std::string error;
    ASSERT_EQ(0, QUORVcommon::CreateInstallation(dir_.path(), opts, &error)) << error;
    setenv(kQuorvServerPathEnv, dir_.path().c_str(), 1);
    // A direct connection: registry::Install runs here explicitly, not through the engine.
    conn_ = RWDBManager::database(server.lib, server.server, "", "", "MCDB").connection();
    ASSERT_TRUE(registry::Install(conn_).isValid());
    ASSERT_TRUE(conn_.executeSql(
                         "insert into MCDB.tbl_NE (iNEID, iDevType, EMProcType, EMProcHandle,"
                         " strName, iVersion) values (101, 77, 5, 1, 'O''Neil', 3)")
                    .isValid());
  }
  void TearDown() override {
    // Releasing the connection first means no open connection remains while the engine environment
    // is reset.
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
    // Each call to r.table() yields the next result table, and an invalid one ends the loop; an
    // empty table adds an empty segment, so two empty tables give " | ".
    for (RWDBTable t = r.table(); t.isValid(); t = r.table()) {
      if (!first) out += " | ";
      first = false;
      RWDBReader reader = t.reader();
      std::string rows;
      while (reader()) {
        RWDBRow row;
        reader >> row;
        std::string cells;
        // Every value goes through asString; no separate text is written for nulls here.
        for (const RWDBValue& v : row.values()) cells += (cells.empty() ? "" : ",") + v.asString().std();
        rows += (rows.empty() ? "" : ";") + cells;
      }
      out += rows;
    }
    return out;
  }

  tessel_test::TempDir dir_;
  RWDBConnection conn_;
};

TEST_F(Procedures, ExecFormYieldsTheTablesItsCallersRead) {
  // An unknown device (999) still yields both tables, each of them empty; a space after the ".."
  // still resolves the procedure name.
  const std::pair<const char*, const char*> cases[] = {
      {"exec MCDB..ip_GetDevOwnerByDevID 101", "5,1 | 101"},
      {"exec MCDB..ip_GetDevOwnerByDevID 999", " | "},
      {"exec MCDB..p_GetNEVersionByNEID 101", "3"},
      {"exec MCDB.. p_GetNEParaByNEID 101", "77,5,1"},
      {"exec MCDB.. p_GetNEIDByNEName 'O''Neil'", "77,101"},
      {"exec MCDB..p_GetNENameByNEID 101", "O'Neil,77"},
      {"exec MCDB..p_AllocMPID", "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Tables(c.first), c.second) << c.first;
}

TEST_F(Procedures, OracleFormAnswersThroughOutputs) {
  // The Oracle form binds arguments by pointer in declaration order, input first, then the
  // outputs; fetchReturnParams copies the outputs back into the variables.
  RWDBStoredProc owner = conn_.database().storedProc("MCDB.ip_GetDevOwnerByDevID");
  unsigned long id = 101;
  unsigned short type = 0, handle = 0;
  owner << &id << &type << &handle;
  ASSERT_TRUE(owner.execute(conn_).isValid());
  ASSERT_TRUE(owner.fetchReturnParams().isValid());
  EXPECT_EQ(type, 5);
  EXPECT_EQ(handle, 1);
  EXPECT_EQ(owner.returnValue().asInt(), 0);

  // An unknown device: zero outputs and return value 1.
  RWDBStoredProc unknown = conn_.database().storedProc("MCDB.ip_GetDevOwnerByDevID");
  // type and handle still hold 5 and 1 from the first call, so reading 0 shows this call wrote the
  // outputs.
  id = 999;
  unknown << &id << &type << &handle;
  ASSERT_TRUE(unknown.execute(conn_).isValid());
  ASSERT_TRUE(unknown.fetchReturnParams().isValid());
  EXPECT_EQ(type, 0);
  EXPECT_EQ(unknown.returnValue().asInt(), 1);

  RWDBStoredProc byName = conn_.database().storedProc("MCDB.p_GetNEIDByNEName");
  RWCString name("O'Neil");
  unsigned long devType = 0, neID = 0;
  byName << &name << &devType << &neID;
  ASSERT_TRUE(byName.execute(conn_).isValid());
  ASSERT_TRUE(byName.fetchReturnParams().isValid());
  EXPECT_EQ(devType, 77u);
  EXPECT_EQ(neID, 101u);
}

TEST_F(Procedures, StagedRowsAreEmptiedByTruncate) {
  // A procedure registered in-process for this test stages three rows, indices 0 to 2, each with
  // one value.
  RWDBRegisterProcedure("MCDB.tst_Stage", [](RWDBProcContext& c) {
    for (int i = 0; i < 3; ++i) registry::StageRow(c, i, {RWDBValue(i)});
    return 0;
  });
  // The "begin ... end;" block form runs the procedure.
  ASSERT_TRUE(conn_.executeSql("begin MCDB.tst_Stage; end;").isValid());
  // Staged rows land in temp.tmp_OutRows, where the value is in c1 and the index in iSeq.
  EXPECT_EQ(Tables("select c1 from temp.tmp_OutRows order by iSeq"), "0;1;2");
  // sp_truncatetmptable empties the staged rows, leaving a count of 0.
  ASSERT_TRUE(conn_.executeSql("begin MCDB.sp_truncatetmptable; end;").isValid());
  EXPECT_EQ(Tables("select count(*) from temp.tmp_OutRows"), "0");
  RWDBUnregisterProcedure("MCDB.tst_Stage");
}

}  // namespace
