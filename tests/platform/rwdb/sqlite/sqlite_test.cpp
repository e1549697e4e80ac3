// Cases of the SQLite driver alone: its folder of database files, and the
// engine's own texts in failing statuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/rwdb/db_fixture.h"

namespace {

// --- opening ---------------------------------------------------------------

struct OpenCase {
  // label names the generated case. lib, folder and db go to RWDBManager::database as the access
  // library, server folder and database name.
  const char* label;
  const char* lib;
  const char* folder;  // relative to the test folder
  const char* db;
  const char* message;  // expected part of the status message
};

class OpenFailure : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenFailure, GivesNotValidDatabaseWithClearMessage) {
  tessel_test::TempDir dir;
  // Each case gets a fresh folder: MCDB.db is an empty file and broken.db holds 4096 octets of x.
  // So only the case's own library, folder or name decides the failure.
  dir.write("db/MCDB.db", "");
  dir.write("db/broken.db", std::string(4096, 'x'));
  const OpenCase& c = GetParam();
  // *c.folder is false for an empty C string, so empty_server passes an empty server name instead
  // of the temporary folder joined with nothing.
  const std::string folder = *c.folder ? dir.file(c.folder) : std::string();
  RWDBDatabase db = RWDBManager::database(c.lib, folder, "u", "p", c.db);
  EXPECT_FALSE(db.isValid());
  EXPECT_EQ(RWDBStatus::dbNotFound, db.status().errorCode());
  // Only part of the message is checked, so the driver may add text around it; the stream shows
  // the whole message when the check fails.
  EXPECT_NE(std::string::npos, db.status().message().std().find(c.message))
      << db.status().message();
  // Everything on such a database fails the same way, without throwing.
  RWDBConnection conn = db.connection();
  EXPECT_FALSE(conn.isValid());
  RWDBResult r = conn.executeSql("select 1");
  EXPECT_FALSE(r.isValid());
  EXPECT_FALSE(r.table().isValid());
  EXPECT_FALSE(db.storedProc("MCDB..p").isValid());
}

// Case names come from label. missing_file asks for smdb, which has no file in db, and
// not_a_database opens the 4096 octets of x.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailure,
    ::testing::Values(OpenCase{"unknown_lib", "msSqlLib", "db", "MCDB",
                               "access library 'msSqlLib'"},
                      OpenCase{"missing_folder", "sqlite", "nowhere", "MCDB", "folder"},
                      OpenCase{"empty_server", "sqlite", "", "MCDB", "empty server name"},
                      OpenCase{"missing_file", "sqlite", "db", "smdb", "smdb.db not found"},
                      OpenCase{"not_a_database", "sqlite", "db", "broken", "not a database"}),
    [](const ::testing::TestParamInfo<OpenCase>& i) { return std::string(i.param.label); });

// The library is given as SQLite but reported as sqlite. The folder db is found under the path in
// QUORV_SERVER_PATH.
TEST(Open, AccessLibraryNameIgnoresCaseAndFolderMayBeRelativeToInstallation) {
  tessel_test::TempDir dir;
  dir.write("db/MCDB.db", "");
  // The variable is set only around the opening call and removed before any assertion, so a failed
  // assertion cannot leave it set for later tests. The 1 overwrites any earlier value.
  setenv("QUORV_SERVER_PATH", dir.path().c_str(), 1);
  RWDBDatabase db = RWDBManager::database("SQLite", "db", "u", "p", "MCDB");
  unsetenv("QUORV_SERVER_PATH");
  ASSERT_TRUE(db.isValid()) << db.status().message();
  EXPECT_EQ("MCDB", db.dbName());
  EXPECT_EQ("sqlite", db.accessLib());
}

// --- failing statements ----------------------------------------------------

struct FailCase {
  const char* label;
  const char* sql;
  RWDBStatus::ErrorCode code;
  const char* message;
};

// conn_, Exec and Scalar come from DbFixture. The parameter comes from WithParamInterface because
// DbFixture is already the test base.
class StatementFailure : public DbFixture, public ::testing::WithParamInterface<FailCase> {};

TEST_P(StatementFailure, GivesFailingStatusWithEngineFields) {
  const FailCase& c = GetParam();
  // Table t holds one row with id 1. The constraint case inserts id 1 again, and the final count
  // checks that the row is still the only one.
  Exec("create table t(id integer primary key)");
  Exec("insert into t values (1)");
  RWDBResult r = conn_.executeSql(c.sql);
  EXPECT_FALSE(r.isValid());
  EXPECT_EQ(c.code, r.status().errorCode());
  EXPECT_NE(std::string::npos, r.status().message().std().find(c.message)) << r.status().message();
  // Vendor codes and texts are checked only for engine errors; the procNotFound cases are not
  // checked for them.
  if (c.code == RWDBStatus::serverError) {
    EXPECT_NE(0, r.status().vendorError1());
    EXPECT_NE(0, r.status().vendorError2());
    EXPECT_FALSE(r.status().vendorMessage1().isNull());
    EXPECT_FALSE(r.status().vendorMessage2().isNull());
  }
  // The connection stays usable.
  EXPECT_EQ("1", Scalar("select count(*) from t"));
}

// The expected texts show MCDB..nope reported as MCDB.nope. Procedure calls are written with exec
// or with begin and end, and problems in those forms give their own messages.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatementFailure,
    ::testing::Values(
        FailCase{"syntax", "selec 1", RWDBStatus::serverError, "syntax error"},
        FailCase{"missing_table", "select * from MCDB..nope", RWDBStatus::serverError,
                 "no such table: MCDB.nope"},
        FailCase{"missing_column", "select nope from t", RWDBStatus::serverError, "no such column"},
        FailCase{"constraint", "insert into t values (1)", RWDBStatus::serverError, "UNIQUE"},
        FailCase{"unknown_procedure", "exec MCDB..ip_Nothing 1, 'a'", RWDBStatus::procNotFound,
                 "stored procedure 'MCDB.ip_Nothing' not found"},
        FailCase{"unknown_procedure_block", "begin MCDB.ip_Nothing(1); end;",
                 RWDBStatus::procNotFound, "MCDB.ip_Nothing"},
        FailCase{"bad_exec_argument", "exec MCDB..p 1, abc", RWDBStatus::serverError,
                 "unsupported argument"},
        FailCase{"block_without_end", "begin MCDB.p(1);", RWDBStatus::serverError, "without 'end'"},
        FailCase{"unterminated", "exec MCDB..p 'abc", RWDBStatus::serverError, "unterminated"}),
    [](const ::testing::TestParamInfo<FailCase>& i) { return std::string(i.param.label); });

// --- columns of no declared type --------------------------------------------

// Such a column takes the type of the first non-null value of each result.
// A text run again reuses what the connection learnt of it: one result's
// type must not reach the next, nor change a table already handed out.
class UntypedColumn : public DbFixture {};

// Key 4 holds null and so yields NoType. Key 1 is run first and last, so a type learnt from the
// String, NoType and Double runs in between must not linger.
TEST_F(UntypedColumn, EachResultTakesTheTypeOfItsOwnValues) {
  Exec("create table u(k integer, v)");
  Exec("insert into u values (1, 5), (2, 'five'), (3, 2.5), (4, null)");
  const RWCString sql = "select v from MCDB..u where k = ?";
  const struct {
    int key;
    RWDBValue::ValueType type;
  } kRuns[] = {{1, RWDBValue::Long},
               {2, RWDBValue::String},
               {4, RWDBValue::NoType},
               {3, RWDBValue::Double},
               {1, RWDBValue::Long}};
  // Tables are kept so the second loop can check that none of them changed its column type when
  // later results arrived.
  std::vector<RWDBTable> kept;
  for (const auto& run : kRuns) {
    // The key is bound as a parameter, so every run uses the same statement text, which is what
    // lets the connection reuse what it learnt.
    RWDBResult r = conn_.executeSql(sql, {RWDBValue(run.key)});
    ASSERT_TRUE(r.isValid()) << r.status().message();
    kept.push_back(r.table());
    ASSERT_EQ(1u, kept.back().numberOfColumns()) << run.key;
    EXPECT_EQ(run.type, kept.back().column(0).type()) << run.key;
    EXPECT_EQ("v", kept.back().column(0).name());
  }
  for (std::size_t i = 0; i < kept.size(); ++i)
    EXPECT_EQ(kRuns[i].type, kept[i].column(0).type()) << "kept table " << i;
}

}  // namespace
