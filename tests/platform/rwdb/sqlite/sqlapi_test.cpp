/*
 * SADataSource opens a pooled connection to a database in the fixture's folder, and SACommand runs
 * a statement on it, reporting failure by throwing SAException with the engine's text and a native
 * code. A database that isn't there still gives a connection, which is not connected but carries a
 * status naming the missing file. Executing on that connection, or on a command with no
 * connection, throws.
 */
#include <tessel/platform/rwdb/sqlapi.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/rwdb/db_fixture.h"

namespace {

using SqlApi = DbFixture;

TEST_F(SqlApi, ProbeRunsAStatementOnAPooledConnection) {
  Exec("create table t(id integer)");
  SADataSource ds(folder(), "MCDB", "u", "p", 3, "", 0);
  SAPooledConnection conn = ds.GetPooledConnection(SA_AutoCommitOn, true);
  ASSERT_TRUE(conn->isConnected());
  // The double-dot qualifier is accepted on this path too.
  SACommand cmd(conn.get(), "select count(*) from MCDB..t where 1=1");
  EXPECT_NO_THROW(cmd.Execute());
}

TEST_F(SqlApi, FailuresAreThrownWithTheEngineText) {
  SADataSource ds(folder(), "MCDB", "u", "p", 11, "", 0);
  SAPooledConnection conn = ds.GetPooledConnection(SA_AutoCommitOn, true);
  SACommand cmd(conn, "select count(*) from MCDB..nope");
  try {
    cmd.Execute();
    ADD_FAILURE() << "no exception";
  } catch (SAException& e) {
    // The engine's text names the table with a single dot, after the qualifier has been rewritten.
    EXPECT_NE(std::string::npos, std::string(e.ErrText()).find("no such table: MCDB.nope"));
    EXPECT_NE(0, e.ErrNativeCode());
  }

  SADataSource missing(folder(), "nodb", "u", "p", 0, "", 0);
  SAPooledConnection none = missing.GetPooledConnection(SA_AutoCommitOn, true);
  EXPECT_FALSE(none->isConnected());
  EXPECT_NE(std::string::npos, none->status().message().std().find("nodb.db not found"));
  SACommand onNothing(none.get(), "select 1");
  EXPECT_THROW(onNothing.Execute(), SAException);
  // A default-built command has no connection, so Execute throws.
  SACommand unset;
  EXPECT_THROW(unset.Execute(), SAException);
}

}  // namespace
