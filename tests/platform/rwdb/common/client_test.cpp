/*
 * Tests the database client. First, default-built handles that report errors instead of doing
 * work. Then, through the DriverTest fixture's connection conn_, database db_ and its Exec and
 * Scalar helpers, the suite covers how a statement text splits into result tables, how readers
 * extract typed values and report misreads, and how single and bulk inserters write rows. A result
 * hands out one table per statement that yields columns. A reader advances with operator() and
 * takes successive columns with >>. Failures come back as RWDBStatus codes on results, tables,
 * readers and transactions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rwdb/db_fixture.h"

namespace {

// --- handles without a database -------------------------------------------

TEST(Open, DefaultObjectsArePlaceholdersThatFailCleanly) {
  // A default connection is not valid: executing gives notConnected with a fixed message, and the
  // result's table and any transaction begun on it are invalid too.
  RWDBConnection conn;
  EXPECT_FALSE(conn.isValid());
  RWDBResult r = conn.executeSql("select 1");
  EXPECT_EQ(RWDBStatus::notConnected, r.status().errorCode());
  EXPECT_EQ("connection is not open", r.status().message());
  EXPECT_FALSE(r.table().isValid());
  EXPECT_FALSE(conn.beginTransaction().isValid());
  EXPECT_FALSE(RWDBResult().isValid());
  EXPECT_FALSE(RWDBTable().isValid());
  EXPECT_FALSE(RWDBStoredProc().isValid());
  EXPECT_FALSE(RWDBDatabase().isValid());
  RWDBReader reader;
  // A default reader's operator() yields nullptr, meaning no row.
  EXPECT_EQ(nullptr, reader());
}

// The timeout set through the database's environment handle is reported by the handle of a copy of
// that database.
TEST(Open, LoginTimeoutIsKeptOnTheEnvironmentHandle) {
  RWDBDatabase db;
  auto* env = static_cast<RWDBMsSqlLibEnvironmentHandle*>(db.environmentHandle());
  ASSERT_NE(nullptr, env);
  env->loginTimeout(10);
  RWDBDatabase copy = db;
  EXPECT_EQ(10, copy.environmentHandle()->loginTimeout());
}

// Moved-from objects behave like new ones: the connection is not connected with session 0, and the
// result gives invalidUsage "no statement was executed" with no tables.
TEST(Open, MovedFromConnectionsAndResultsAreNewOnesAgain) {
  RWDBConnection conn;
  RWDBConnection moved = std::move(conn);
  EXPECT_FALSE(conn.isValid());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(RWDBStatus::notConnected, conn.status().errorCode());
  EXPECT_EQ(0, conn.sessionId());
  RWDBResult r = moved.executeSql("select 1");
  RWDBResult taken = std::move(r);
  EXPECT_EQ(RWDBStatus::notConnected, taken.status().errorCode());
  EXPECT_EQ(RWDBStatus::invalidUsage, r.status().errorCode());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ("no statement was executed", r.status().message());
  EXPECT_EQ(0u, r.numberOfTables());
  EXPECT_EQ(RWDBStatus::invalidUsage, r.table().status().errorCode());
}

// --- statements (every driver) --------------------------------------------

class Statements : public DriverTest {};

// MCDB..t, MCDB.t and a bare t all name one table, and smdb is a second database reachable the
// same way; a second connection from db_ reads the same rows.
TEST_F(Statements, QualifiedNamesOfBothFamiliesAndAttachedDatabases) {
  Exec("create table MCDB..t(id integer, name varchar(20))");
  Exec("insert into MCDB.t values (1, 'one')");
  Exec("insert into t values (2, 'two')");
  Exec("create table smdb..tbl_CmdInfo(cmd integer)");
  Exec("insert into smdb.tbl_CmdInfo values (7)");
  EXPECT_EQ("2", Scalar("select count(*) from MCDB..t"));
  EXPECT_EQ("2", Scalar("select count(*) from MCDB.t"));
  EXPECT_EQ("7", Scalar("select cmd from smdb..tbl_CmdInfo"));
  // A second connection sees the same files.
  RWDBConnection other = db_.connection();
  RWDBReader r = other.executeSql("select name from MCDB..t where id = 2").table().reader();
  RWCString name;
  ASSERT_TRUE(r());
  r >> name;
  EXPECT_EQ("two", name);
}

// Of the six statements, only the three selects give tables: 2 rows, then 0 because id > 5 is
// tested before the update, then the single count row.
TEST_F(Statements, EveryStatementWithColumnsGivesOneResultTable) {
  Exec("create table t(id integer)");
  RWDBResult r = Exec(
      "insert into t values (1); insert into t values (2);\n"
      "select id from t order by id; select id from t where id > 5;"
      " update t set id = id + 10; select count(*) as n from t");
  EXPECT_EQ(3u, r.numberOfTables());
  std::vector<size_t> rows;
  // Each r.table() call hands out the next table, and an invalid table ends the loop.
  for (RWDBTable t = r.table(); t.isValid(); t = r.table()) rows.push_back(t.numberOfRows());
  EXPECT_EQ((std::vector<size_t>{2, 0, 1}), rows);
  EXPECT_TRUE(r.table().status().isValid());  // past the end: not valid, no error
}

// Tables handed out stay readable after their result and its copies are
// gone, the first (kept in the result) as well as later ones.
TEST_F(Statements, TablesOutliveTheirResult) {
  // copy.table() gives the second table after r.table() took the first, so a copy shares its
  // original's read position.
  RWDBTable first, second;
  {
    RWDBResult r = Exec("select 1 as a; select 'two' as b");
    RWDBResult copy = r;
    first = r.table();
    second = copy.table();
  }
  RWDBReader a = first.reader();
  RWDBReader b = second.reader();
  int one = 0;
  RWCString two;
  ASSERT_TRUE(a());
  ASSERT_TRUE(b());
  a >> one;
  b >> two;
  EXPECT_EQ(1, one);
  EXPECT_EQ("two", two);
  EXPECT_EQ("a", first.column(0).name());
  EXPECT_EQ("b", second.column(0).name());
}

// A statement that fails after giving rows yields no table; the tables
// before it stay.
TEST_F(Statements, AStatementFailingAfterSomeRowsYieldsNoTable) {
  // The second row holds the smallest 64-bit value, whose abs cannot be represented, so the select
  // fails after already giving row 1.
  Exec("create table t(k integer, v bigint)");
  Exec("insert into t values (1, 5), (2, -9223372036854775808)");
  for (const char* sql : {"select abs(v) from MCDB..t",
                          "select 5 as n; select abs(v) from MCDB..t"}) {
    RWDBResult r = conn_.executeSql(sql);
    EXPECT_FALSE(r.isValid()) << sql;
    // earlier is true only for the text starting with "select 5", which keeps that one table.
    const bool earlier = std::string(sql).find("select 5") == 0;
    ASSERT_EQ(earlier ? 1u : 0u, r.numberOfTables()) << sql;
    RWDBTable t = r.table();
    EXPECT_EQ(earlier, t.isValid()) << sql;
    if (earlier) {
      EXPECT_EQ("n", t.column(0).name());
      EXPECT_EQ(1u, t.numberOfRows());
    }
  }
  // The failed selects changed no data, so both rows remain.
  EXPECT_EQ("2", Scalar("select count(*) from t"));
}

// @@SPID, with or without "from dual", gives this connection's sessionId, and "from dual" alone is
// accepted; two connections have different session ids.
TEST_F(Statements, ServerDialectsAnswerOnTheSameEngine) {
  EXPECT_EQ(std::to_string(conn_.sessionId()), Scalar("select @@SPID"));
  EXPECT_EQ(std::to_string(conn_.sessionId()), Scalar("select @@spid as pid from dual"));
  EXPECT_EQ("1", Scalar("select 1 as pid from dual"));
  EXPECT_NE(conn_.sessionId(), db_.connection().sessionId());
  // Literals and quoted names are left alone.
  EXPECT_EQ("a..b @@SPID", Scalar("select 'a..b @@SPID'"));
  // Names in double quotes or brackets that contain dots, and a trailing comment, are not
  // rewritten.
  Exec("create table \"x..y\"(v text)");
  Exec("insert into [x..y] values ('MCDB..t')");
  EXPECT_EQ("MCDB..t", Scalar("select v from \"x..y\" -- MCDB..t\n"));
}

// A text run again after the table changed describes the columns it has now
// (a connection keeps what it learnt of a text between runs).
TEST_F(Statements, ATextRunAgainDescribesTheTableAsItIsNow) {
  Exec("create table MCDB..t(id integer, name varchar(20))");
  Exec("insert into MCDB..t values (1, 'one')");
  const char kSelect[] = "select * from MCDB..t";
  const struct {
    const char* change;
    std::vector<std::string> names;
    std::vector<RWDBValue::ValueType> types;
  } kSteps[] = {
      {"", {"id", "name"}, {RWDBValue::Long, RWDBValue::String}},
      {"alter table MCDB..t add column note varchar(20)",
       {"id", "name", "note"},
       {RWDBValue::Long, RWDBValue::String, RWDBValue::String}},
      {"drop table MCDB..t; create table MCDB..t(id varchar(20), n double precision);"
       " insert into MCDB..t values ('7', 2.5)",
       {"id", "n"},
       {RWDBValue::String, RWDBValue::Double}},
  };
  // Each step changes the table (the first does nothing) and then runs the same select twice,
  // checking names, types and row width each time, so a description kept from an earlier run must
  // not outlast the change.
  for (const auto& step : kSteps) {
    if (*step.change != '\0') Exec(step.change);
    for (int run = 0; run < 2; ++run) {
      RWDBResult r = Exec(kSelect);
      RWDBTable t = r.table();
      ASSERT_TRUE(t.isValid()) << step.change;
      ASSERT_EQ(step.names.size(), t.numberOfColumns()) << step.change;
      for (std::size_t i = 0; i < step.names.size(); ++i) {
        EXPECT_EQ(step.names[i], t.column(i).name().std()) << step.change;
        EXPECT_EQ(step.types[i], t.column(i).type()) << step.change << " column " << i;
      }
      RWDBReader reader = t.reader();
      ASSERT_TRUE(reader()) << step.change;
      EXPECT_EQ(step.names.size(), reader.row().entries());
    }
  }
}

// The second statement fails, so the third never runs: the count stays 0 while the "select 5"
// table is kept.
TEST_F(Statements, FailureStopsTheTextAndKeepsEarlierTables) {
  Exec("create table t(id integer)");
  RWDBResult r =
      conn_.executeSql("select 5; insert into nope values (1); insert into t values (1)");
  EXPECT_FALSE(r.isValid());
  EXPECT_EQ(1u, r.numberOfTables());
  RWDBReader reader = r.table().reader();
  int v = 0;
  ASSERT_TRUE(reader());
  reader >> v;
  EXPECT_EQ(5, v);
  EXPECT_EQ("0", Scalar("select count(*) from t"));
}

// Values fill the placeholders in order, and SQL-like text is stored exactly as given. More values
// than placeholders, or parameters on a text with two statements, give invalidUsage.
TEST_F(Statements, BoundParametersAreDataNeverSql) {
  Exec("create table t(id integer, name text)");
  const RWCString hostile = "x'); drop table t; --";
  RWDBResult r =
      conn_.executeSql("insert into MCDB..t values (?, ?)", {RWDBValue(1), RWDBValue(hostile)});
  ASSERT_TRUE(r.isValid()) << r.status().message();
  EXPECT_EQ(1, r.rowCount());
  EXPECT_EQ(hostile.std(), Scalar("select name from t"));
  RWDBResult bad = conn_.executeSql("select ?", {RWDBValue(1), RWDBValue(2)});
  EXPECT_EQ(RWDBStatus::invalidUsage, bad.status().errorCode());
  RWDBResult two = conn_.executeSql("select ?; select 2", {RWDBValue(1)});
  EXPECT_EQ(RWDBStatus::invalidUsage, two.status().errorCode());
}

// Beginning inside a transaction, or committing or rolling back with none open, gives
// invalidUsage; a rollback discards the insert and a commit keeps it.
TEST_F(Statements, TransactionsCommitRollBackAndRefuseMisuse) {
  Exec("create table t(id integer)");
  ASSERT_TRUE(conn_.beginTransaction("t1").isValid());
  EXPECT_TRUE(conn_.inTransaction());
  EXPECT_EQ(RWDBStatus::invalidUsage, conn_.beginTransaction().errorCode());
  Exec("insert into t values (1)");
  ASSERT_TRUE(conn_.rollbackTransaction().isValid());
  EXPECT_FALSE(conn_.inTransaction());
  EXPECT_EQ("0", Scalar("select count(*) from t"));
  ASSERT_TRUE(conn_.beginTransaction().isValid());
  Exec("insert into t values (2)");
  ASSERT_TRUE(conn_.commitTransaction().isValid());
  EXPECT_EQ("1", Scalar("select count(*) from t"));
  EXPECT_EQ(RWDBStatus::invalidUsage, conn_.commitTransaction().errorCode());
  EXPECT_EQ(RWDBStatus::invalidUsage, conn_.rollbackTransaction().errorCode());
}

// --- reading ---------------------------------------------------------------

class Reading : public DriverTest {};

// The date 2024-02-29 is a leap day, and the blob starts with a zero byte, so its length must come
// from the given 3 and not from the text.
TEST_F(Reading, TypedExtractionOfEveryKind) {
  Exec("create table t(i integer, s varchar(10), d float, ts datetime, b blob, n integer)");
  RWDBResult ins = conn_.executeSql("insert into t values (?, ?, ?, ?, ?, ?)",
                                    {RWDBValue(-42), RWDBValue("text"), RWDBValue(2.5),
                                     RWDBValue(RWDBDateTime(2024, 2, 29, 13, 14, 15)),
                                     RWDBValue(RWDBBlob("\x00\x01\x02", 3)), RWDBValue()});
  ASSERT_TRUE(ins.isValid()) << ins.status().message();
  RWDBTable t = conn_.executeSql("select i, s, d, ts, b, n from MCDB..t").table();
  ASSERT_EQ(6u, t.numberOfColumns());
  EXPECT_EQ("ts", t.column(3).name());
  EXPECT_EQ(RWDBValue::Long, t.column(0).type());
  EXPECT_EQ(RWDBValue::String, t.column(1).type());
  EXPECT_EQ(RWDBValue::Double, t.column(2).type());
  EXPECT_EQ(RWDBValue::DateTime, t.column(3).type());
  EXPECT_EQ(RWDBValue::Blob, t.column(4).type());
  // The column lookup ignores case: "S" finds index 1.
  EXPECT_EQ(1, t.columnIndex("S"));

  RWDBReader r = t.reader();
  ASSERT_NE(nullptr, r());
  int i = 0;
  RWCString s;
  double d = 0;
  RWDBDateTime ts;
  RWDBBlob b;
  RWDBNullIndicator isNull;
  long n = 99;
  // Six columns feed seven targets: the null indicator takes the null state of the next column
  // without using it up, and n then reads that null column as 0 over its 99.
  r >> i >> s >> d >> ts >> b >> isNull >> n;
  EXPECT_TRUE(r.isValid()) << r.status().message();
  EXPECT_EQ(-42, i);
  EXPECT_EQ("text", s);
  EXPECT_EQ(2.5, d);
  EXPECT_EQ(RWDBDateTime(2024, 2, 29, 13, 14, 15), ts);
  EXPECT_EQ(std::string("\x00\x01\x02", 3), b.bytes());
  EXPECT_TRUE(isNull);
  EXPECT_EQ(0, n);

  RWDBReader again = conn_.executeSql("select * from t").table().reader();
  ASSERT_TRUE(again());
  RWDBRow row;
  again >> row;
  ASSERT_EQ(6u, row.entries());
  EXPECT_EQ(-42, row[0].asInt());
  EXPECT_TRUE(row[5].isNull());
  RWDBValue v;
  // Indexing selects column 1 directly, whatever >> has read.
  again[1] >> v;
  EXPECT_EQ("text", v.asString());
  // The table had one row, so the next advance yields nullptr.
  EXPECT_EQ(nullptr, again());
}

TEST_F(Reading, MisreadsSetStatusAndLeaveTargetsAlone) {
  RWDBReader r = conn_.executeSql("select 'abc', 1").table().reader();
  int x = 7;
  // With no current row, the read gives endOfFetch and leaves x alone.
  r >> x;  // no current row yet
  EXPECT_EQ(RWDBStatus::endOfFetch, r.status().errorCode());
  EXPECT_EQ(7, x);
  ASSERT_TRUE(r());
  EXPECT_TRUE(r.isValid());
  // 'abc' cannot become an int: typeConversion, x stays 7, yet the position moves on, so the next
  // read gets 1.
  r >> x;
  EXPECT_EQ(RWDBStatus::typeConversion, r.status().errorCode());
  EXPECT_EQ(7, x);
  r >> x;
  EXPECT_EQ(1, x);
  r >> x;  // past the last column
  EXPECT_EQ(RWDBStatus::endOfFetch, r.status().errorCode());
  RWDBDateTime dt;
  r[0] >> dt;
  EXPECT_EQ(RWDBStatus::typeConversion, r.status().errorCode());
  // Past the only row, every further advance keeps returning nullptr.
  EXPECT_EQ(nullptr, r());
  EXPECT_EQ(nullptr, r());
}

// db_.table describes a table by name; reader(conn_) reads it through the given connection. A
// missing table has no columns, and its reader yields nothing, with a status message that says "no
// such table".
TEST_F(Reading, DatabaseTableReaderAndColumns) {
  Exec("create table t(id integer, name text)");
  Exec("insert into t values (1, 'a'), (2, 'b')");
  RWDBTable table = db_.table("MCDB..t");
  ASSERT_TRUE(table.isValid());
  EXPECT_EQ(2u, table.numberOfColumns());
  EXPECT_EQ("name", table.column(1).name());
  RWDBReader r = table.reader(conn_);
  int count = 0;
  while (r()) ++count;
  EXPECT_EQ(2, count);
  RWDBTable missing = db_.table("MCDB..nope");
  EXPECT_EQ(0u, missing.numberOfColumns());
  RWDBReader none = missing.reader();
  EXPECT_EQ(nullptr, none());
  EXPECT_NE(std::string::npos, none.status().message().std().find("no such table"));
}

// --- inserting -------------------------------------------------------------

class Inserting : public DriverTest {};

// Each buffer is one column, streamed into the inserter in table column order; execute(n) writes n
// rows as one batch.
TEST_F(Inserting, BulkInserterWritesAllRowsOrNone) {
  Exec("create table t(id integer primary key, name text)");
  RWDBTable table = db_.table("MCDB..t");
  RWDBBuffer ids, names;
  for (int i = 1; i <= 3; ++i) {
    ids << RWDBValue(i);
    names << RWDBValue("n" + std::to_string(i));
  }
  RWDBBulkInserter bulk = table.bulkInserter(conn_);
  bulk << ids << names;
  RWDBResult ok = bulk.execute(3);
  ASSERT_TRUE(ok.isValid()) << ok.status().message();
  EXPECT_EQ(3, ok.rowCount());
  EXPECT_EQ("3", Scalar("select count(*) from t"));

  // Row 2 repeats a key: nothing of this batch stays.
  RWDBBuffer ids2(std::vector<RWDBValue>{RWDBValue(10), RWDBValue(1)});
  RWDBBuffer names2(std::vector<RWDBValue>{RWDBValue("x"), RWDBValue("y")});
  RWDBBulkInserter dup = table.bulkInserter(conn_);
  dup << ids2 << names2;
  // Key 1 already exists, so row 10 is not kept either and the count stays 3.
  EXPECT_FALSE(dup.execute(2).isValid());
  EXPECT_EQ("3", Scalar("select count(*) from t"));

  RWDBBulkInserter shortBuf = table.bulkInserter(conn_);
  shortBuf << ids2 << names2;
  // Asking for 5 rows from buffers holding 2 gives invalidUsage.
  RWDBResult r = shortBuf.execute(5);
  EXPECT_EQ(RWDBStatus::invalidUsage, r.status().errorCode());

  // The inserter holds copies: changing the caller's buffers afterwards
  // changes nothing of what it inserts.
  RWDBBuffer ids3(std::vector<RWDBValue>{RWDBValue(20)});
  RWDBBuffer names3(std::vector<RWDBValue>{RWDBValue("kept")});
  RWDBBulkInserter copied = table.bulkInserter(conn_);
  copied << ids3 << names3;
  ids3[0] = RWDBValue(21);
  names3 << RWDBValue("more");
  names3[0] = RWDBValue("changed");
  ASSERT_TRUE(copied.execute(1).isValid());
  EXPECT_EQ("kept", Scalar("select name from t where id = 20"));
  // The caller's buffers themselves did change.
  EXPECT_EQ(21, ids3[0].asInt());
  EXPECT_EQ(2u, names3.entries());
}

// Inside an open transaction, the refused batch (2, then the duplicate 1) is undone without ending
// the transaction, so rows 1 and 3 commit: count 2, sum 4.
TEST_F(Inserting, InsideAnOpenTransactionOnlyTheRefusedBatchIsUndone) {
  Exec("create table t(id integer primary key)");
  RWDBTable table = db_.table("MCDB..t");
  ASSERT_TRUE(conn_.beginTransaction().isValid());
  Exec("insert into t values (1)");
  RWDBBulkInserter refused = table.bulkInserter(conn_);
  refused << RWDBBuffer(std::vector<RWDBValue>{RWDBValue(2), RWDBValue(1)});
  EXPECT_FALSE(refused.execute(2).isValid());
  RWDBBulkInserter kept = table.bulkInserter(conn_);
  kept << RWDBBuffer(std::vector<RWDBValue>{RWDBValue(3)});
  EXPECT_TRUE(kept.execute(1).isValid());
  EXPECT_TRUE(conn_.inTransaction());
  ASSERT_TRUE(conn_.commitTransaction().isValid());
  EXPECT_EQ("2", Scalar("select count(*) from t"));
  EXPECT_EQ("4", Scalar("select sum(id) from t"));
}

TEST_F(Inserting, InserterWritesOneRowAndReportsMistakes) {
  Exec("create table t(id integer, name text)");
  // Values stream in column order, and execute runs the insert on the connection passed to it.
  RWDBInserter ins = db_.table("MCDB..t").inserter(1);
  ins << RWDBValue(5) << RWDBValue("five");
  ASSERT_TRUE(ins.execute(conn_).isValid());
  EXPECT_EQ("five", Scalar("select name from t where id = 5"));

  RWDBInserter wrongCount = db_.table("t").inserter();
  wrongCount << RWDBValue(1);
  RWDBResult r = wrongCount.execute(conn_);
  EXPECT_EQ(RWDBStatus::invalidUsage, r.status().errorCode());
  // The message gives both counts: 1 value for the 2 columns of t.
  EXPECT_NE(std::string::npos, r.status().message().std().find("1 values given for 2 columns"));

  RWDBInserter missing = db_.table("MCDB..nope").inserter();
  missing << RWDBValue(1);
  // The name MCDB..nope is reported in its one-dot form, MCDB.nope.
  EXPECT_NE(std::string::npos,
            missing.execute(conn_).status().message().std().find("no such table: MCDB.nope"));
  // Executing on a default connection gives notConnected, even for an inserter that worked before.
  EXPECT_EQ(RWDBStatus::notConnected, ins.execute(RWDBConnection()).status().errorCode());
}

}  // namespace
