/*
 * Checks the dialect-aware SQL helpers against a local engine. It covers the texts they build for
 * each configured server type, the escaping of search patterns, running script files, bulk inserts
 * from column buffers, and the online probe of a database table. SqlTest switches the configured
 * type by resetting the singletons, emptying both databases and rewriting the configuration, so
 * every type iteration starts from empty tables. Exec and Column run SQL on a connection taken
 * straight from the engine through GuardConn. Many cases match exact log texts, so wording changes
 * in the helpers break them.
 */
#include <tessel/db_guard.h>
#include <tessel/db_server.h>
#include <tessel/db_sql.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/install_fixture.h"
#include <tessel/platform/log/log_process.h>
#include <tessel/platform/rwdb/rwdb.h>
#include "support/free_probe.h"
#include "db/pool_engine.h"

namespace {

using db_test::InstallFixture;
using Tessel::s_ParaNameType;

// Type strings written into the configuration; SQL Server and Sybase produce the same texts in the
// dialect test below, Oracle its own.
const char kSqlServer[] = "Microsoft SQLServer 2005";
const char kSybase[] = "Sybase ASE";
const char kOracle[] = "Oracle 11g";

using db_test::Engine;

class SqlTest : public InstallFixture {
 protected:
  // A fresh installation whose registry server is of `type`.
  void UseType(const char* type) {
    // Singletons are destroyed first so that the next helper call builds them again from the
    // rewritten configuration.
    ResetAll();
    // Tables created for the previous type would make the next create table fail, so both
    // databases are emptied.
    EmptyDatabases();
    config_.type = type;
    WriteConfig(config_);
  }

  // Runs `sql` on an engine connection and expects success.
  void Exec(const std::string& sql) {
    RWDBConnection* conn = nullptr;
    GuardConn g(conn, Engine());
    ASSERT_NE(conn, nullptr);
    RWDBResult r = conn->executeSql(sql);
    ASSERT_TRUE(r.isValid()) << sql << ": " << r.status().message();
  }

  // The first column of every row of `sql`, joined with ",".
  std::string Column(const std::string& sql) {
    RWDBConnection* conn = nullptr;
    GuardConn g(conn, Engine());
    // No ASSERT on conn here, because gtest's ASSERT macros can only be used in functions
    // returning void.
    RWDBResult r = conn->executeSql(sql);
    EXPECT_TRUE(r.isValid()) << sql << ": " << r.status().message();
    RWDBReader reader = r.table().reader();
    std::string out;
    while (reader()) {
      std::string v;
      reader >> v;
      // Values are joined in reader order with no leading comma, so no rows give "" and three rows
      // give "a,b,c".
      out += (out.empty() ? "" : ",") + v;
    }
    return out;
  }
};

// ---------------------------------------------------------------------------
// Dialect texts

struct DialectCase {
  const char* type;
  const char* temp;
  const char* para;
  const char* endLine;
  // How CombineDbNameObject joins MCDB and tbl: two dots on the exec family, one on Oracle.
  const char* combined;
  // SqlBlockDeclare output for one integer variable named id.
  const char* oneInt;
  // Output for a float, a string and an unknown type 7, in that order; Oracle writes varchar2
  // where the others write varchar.
  const char* mixed;
};

using DialectTest = SqlTest;

TEST_F(DialectTest, TextsFollowTheConfiguredServer) {
  const DialectCase cases[] = {
      {kSqlServer, " #t", " @id", "\n", "MCDB..tbl", " declare   @id  integer \nbegin \n",
       " declare   @a  float \n declare   @b  varchar(1024) \n declare   @c  integer \n"
       "begin \n"},
      {kSybase, " #t", " @id", "\n", "MCDB..tbl", " declare   @id  integer \nbegin \n",
       " declare   @a  float \n declare   @b  varchar(1024) \n declare   @c  integer \n"
       "begin \n"},
      {kOracle, " tmp_t", " v_id", ";\n", "MCDB.tbl", " declare \n  v_id  integer ;\nbegin \n",
       " declare \n  v_a  float ;\n  v_b  varchar2(1024) ;\n  v_c  integer ;\nbegin \n"},
  };
  for (const DialectCase& c : cases) {
    // Each case runs after a type change within the same process, so the helpers must follow the
    // rewritten configuration rather than keep the first type.
    UseType(c.type);
    SCOPED_TRACE(c.type);
    EXPECT_EQ(Tessel::GetTempTableName("t"), c.temp);
    EXPECT_EQ(Tessel::GetParaName("id"), c.para);
    EXPECT_EQ(Tessel::GetEndLineStr(), c.endLine);
    EXPECT_EQ(Tessel::CombineDbNameObject("MCDB", "tbl"), c.combined);
    EXPECT_EQ(Tessel::CombineDbNameObject("", "tbl"), "tbl");
    // An empty list yields only the block opening, with no declare keyword on any dialect.
    EXPECT_EQ(Tessel::SqlBlockDeclare({}), "begin \n");
    EXPECT_EQ(Tessel::SqlBlockDeclare({{"id", 0}}), c.oneInt);
    // Type 7 is no known type and declares an integer.
    EXPECT_EQ(Tessel::SqlBlockDeclare({{"a", 1}, {"b", 2}, {"c", 7}}), c.mixed);
  }
}

TEST_F(DialectTest, SearchPatternsAreEscapedForTheDialect) {
  struct Case {
    const char* in;
    const char* sqlServer;
    const char* sybase;
    const char* oracle;
  };
  // The user's * and ? become % and _, and a quote is doubled on all three dialects. Literal %, _
  // and [ are bracketed only on the exec family, and Sybase also brackets a closing ] where SQL
  // Server leaves it. For example, "50%?" becomes "50[%]_" there but "50%_" on Oracle.
  const Case cases[] = {
      {"a*b_c", "a%b[_]c", "a%b[_]c", "a%b_c"},
      {"it's", "it''s", "it''s", "it''s"},
      {"50%?", "50[%]_", "50[%]_", "50%_"},
      {"[x]", "[[]x]", "[[]x[]]", "[x]"},
      // Replacement texts are not read again.
      {"*?_", "%_[_]", "%_[_]", "%__"},
      {"", "", "", ""},
  };
  for (const char* type : {kSqlServer, kSybase, kOracle}) {
    UseType(type);
    for (const Case& c : cases) {
      std::string text = c.in;
      // The call returns 0 and rewrites text in place.
      EXPECT_EQ(Tessel::TransSpecialSQLChar(text), 0u);
      // Comparing pointers works because type always holds one of the three constants above.
      const char* want = type == kSqlServer ? c.sqlServer : type == kSybase ? c.sybase : c.oracle;
      EXPECT_EQ(text, want) << type << " " << c.in;
    }
  }
}

TEST_F(DialectTest, EscapedPatternsFindLiteralCharactersOnTheEngine) {
  struct Case {
    const char* pattern;  // as a user types it
    const char* exec;     // names found on the exec family
    const char* oracle;   // names found on Oracle (no bracket escapes)
  };
  // On Oracle _ and % stay wildcards after escaping, so "a_b" also matches axb, a%b and a[b there,
  // while the exec family finds only the literal name. "A?B" matching lowercase names relies on
  // the engine's LIKE ignoring ASCII case.
  const Case cases[] = {
      {"a_b", "a_b", "a%b,a[b,a_b,axb"},
      {"a%b", "a%b", "a%b,aXYb,a[b,a_b,axb"},
      {"a[b", "a[b", "a[b"},
      {"a*", "a%b,aXYb,a[b,a_b,axb", "a%b,aXYb,a[b,a_b,axb"},
      {"A?B", "a%b,a[b,a_b,axb", "a%b,a[b,a_b,axb"},
      {"it's", "it's", "it's"},
  };
  // Sybase would escape these six patterns exactly as SQL Server does, since none contains a
  // closing bracket.
  for (const char* type : {kSqlServer, kOracle}) {
    UseType(type);
    Exec("create table MCDB.tbl_name (name text)");
    Exec("insert into MCDB.tbl_name values ('a_b'), ('axb'), ('a%b'), ('a[b'), ('aXYb'), "
         "('it''s'), ('b')");
    for (const Case& c : cases) {
      std::string pattern = c.pattern;
      Tessel::TransSpecialSQLChar(pattern);
      const std::string sql = "select name from " +
                              Tessel::CombineDbNameObject("MCDB", "tbl_name") + " where name like '" +
                              pattern + "' order by name";
      EXPECT_EQ(Column(sql), type == kOracle ? c.oracle : c.exec) << type << " " << sql;
    }
  }
}

// ---------------------------------------------------------------------------
// Script files

class ScriptTest : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    // Every script test starts with an empty tbl_run; tests that change type must call
    // MakeRunTable again because UseType empties the databases.
    MakeRunTable();
  }

  // Rows keep the order the statements ran in: SQLite's rowid, a sequence
  // on PostgreSQL.
  void MakeRunTable() {
    Exec(OnPostgres() ? "create table MCDB.tbl_run (n integer, seq serial)"
                      : "create table MCDB.tbl_run (n integer)");
  }

  unsigned long Run(const std::string& file) {
    RWDBConnection* conn = nullptr;
    // The whole script runs on this one engine connection, which goes back when g leaves scope.
    GuardConn g(conn, Engine());
    return Tessel::execSqlFile(*conn, dir_.file(file).c_str());
  }

  std::string Runs() {
    return Column(OnPostgres() ? "select n from MCDB..tbl_run order by seq"
                               : "select n from MCDB..tbl_run order by rowid");
  }

  // `text` (ASCII) as UTF-16LE after the FF FE mark.
  static std::string Utf16(const std::string& text) {
    // For example "ab" becomes FF FE 61 00 62 00; this zero-padding gives valid code units only
    // for ASCII input.
    std::string out = "\xFF\xFE";
    for (char c : text) out.append({c, '\0'});
    return out;
  }
};

TEST_F(ScriptTest, GoSeparatesStatementsInAnyCaseAfterTrimming) {
  // Separator lines are trimmed and matched without case, and blank lines are skipped. CRLF and
  // tabs stay inside a statement, and back-to-back separators run nothing. The final chunk, two
  // statements with no go after them, still runs.
  dir_.write("a.sql",
             "insert into MCDB..tbl_run values (1)\n"
             "GO\n"
             "  \n"
             "insert into MCDB..tbl_run\r\n"
             "   values (2)\t\n"
             "  go   \n"
             "Go\n"
             "insert into MCDB..tbl_run values (3);\n"
             "insert into MCDB..tbl_run values (4)");
  EXPECT_EQ(Run("a.sql"), 0u);
  EXPECT_EQ(Runs(), "1,2,3,4");
}

TEST_F(ScriptTest, SlashSeparatesOnOracleOnly) {
  const std::string script =
      "insert into MCDB.tbl_run values (1)\n"
      "/\n"
      "insert into MCDB.tbl_run values (2)\n";
  dir_.write("o.sql", script);
  UseType(kOracle);
  MakeRunTable();
  EXPECT_EQ(Run("o.sql"), 0u);
  EXPECT_EQ(Runs(), "1,2");

  // On the exec family the slash stays in the statement, which then fails
  // and ends the run.
  UseType(kSqlServer);
  MakeRunTable();
  LogCapture cap;
  // Without the slash as separator the whole file is one statement containing the slash line, so
  // it fails, nothing is inserted, and the logged SQL shows both lines.
  EXPECT_EQ(Run("o.sql"), Tessel::DB_ERR_GENERAL);
  EXPECT_EQ(Runs(), "");
  bool logged = false;
  for (const std::string& t : cap.texts())
    logged = logged || t.find("SQL:insert into MCDB.tbl_run values (1)\n/\n") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(ScriptTest, AFailingStatementStopsTheRun) {
  dir_.write("f.sql",
             "insert into MCDB..tbl_run values (1)\ngo\n"
             "insert into MCDB..no_such_table values (2)\ngo\n"
             "insert into MCDB..tbl_run values (3)\n");
  LogCapture cap;
  EXPECT_EQ(Run("f.sql"), Tessel::DB_ERR_GENERAL);
  EXPECT_EQ(Runs(), "1");
}

TEST_F(ScriptTest, ByteLinesHoldAtMost1022Characters) {
  // 1022 is the longest byte line accepted: 11 characters of "select 1 --" plus 1011 x's, a
  // comment, so the line runs harmlessly.
  const std::string pad(1022 - std::string("select 1 --").size(), 'x');
  const std::string line1022 = "select 1 --" + pad;
  ASSERT_EQ(line1022.size(), 1022u);
  // A CRLF ending does not count towards the 1022 characters.
  dir_.write("ok.sql", "insert into MCDB..tbl_run values (1)\ngo\n" + line1022 + "\r\n");
  EXPECT_EQ(Run("ok.sql"), 0u);
  EXPECT_EQ(Runs(), "1");

  dir_.write("long.sql", "insert into MCDB..tbl_run values (2)\ngo\n" + line1022 + "x\n");
  // One more character makes 1023, and the file is refused before any statement runs, so row 2
  // never appears.
  EXPECT_EQ(Run("long.sql"), Tessel::ERR_FILE_IO);
  EXPECT_EQ(Runs(), "1") << "nothing runs when a line is too long";

  // Without a final newline a 1023-character last line is refused the same way.
  dir_.write("last.sql", line1022 + "x");  // no line end
  EXPECT_EQ(Run("last.sql"), Tessel::ERR_FILE_IO);
}

TEST_F(ScriptTest, Utf16ScriptsAreSplitAtEveryLineEndAndConverted) {
  // A lone CR before CRLF is also a line end, so the go line still stands alone.
  std::string script = Utf16(
      "insert into MCDB..tbl_run values (1)\r\ngo\r\r\n"
      "insert into MCDB..tbl_name values ('");
  // Two non-ASCII code units that Utf16 cannot build; they must reach the table as UTF-8.
  script += std::string("\xE9\x00\x2C\x4E", 4);  // U+00E9 U+4E2C
  // substr(2) drops the second byte-order mark so the text continues the same stream.
  script += Utf16("')\ngo\n").substr(2);
  Exec("create table MCDB.tbl_name (name text)");
  dir_.write("u.sql", script);
  EXPECT_EQ(Run("u.sql"), 0u);
  EXPECT_EQ(Runs(), "1");
  // These five bytes are the UTF-8 form of the two characters written above.
  EXPECT_EQ(Column("select name from MCDB..tbl_name"), "\xC3\xA9\xE4\xB8\xAC");

  // A lone surrogate is no UTF-16 text.
  dir_.write("bad.sql", Utf16("select 1\n") + std::string("\x00\xD8", 2));
  // The file ends in a high surrogate with no low surrogate after it.
  EXPECT_EQ(Run("bad.sql"), Tessel::ERR_FILE_IO);
  // No 1022-character limit for UTF-16 lines.
  dir_.write("wide.sql", Utf16("select 1 --" + std::string(2000, 'w')));
  // A 2011-character UTF-16 line with no line end still runs.
  EXPECT_EQ(Run("wide.sql"), 0u);
}

TEST_F(ScriptTest, UnreadableFilesAndEmptyScripts) {
  EXPECT_EQ(Run("missing.sql"), Tessel::ERR_FILE_IO);
  EXPECT_EQ(Run(""), Tessel::ERR_FILE_IO);  // the installation folder itself
  RWDBConnection* conn = nullptr;
  GuardConn g(conn, Engine());
  // A null path is refused with the same code as a missing file.
  EXPECT_EQ(Tessel::execSqlFile(*conn, nullptr), Tessel::ERR_FILE_IO);
  // An empty file, only blank and separator lines, a bare UTF-16 mark, and a mark followed by an
  // odd byte all count as empty scripts that succeed.
  for (const char* text : {"", "\n\n  \ngo\nGO\n", "\xFF\xFE", "\xFF\xFE\x0D"}) {
    dir_.write("e.sql", text);
    EXPECT_EQ(Run("e.sql"), 0u) << text;
  }
}

// ---------------------------------------------------------------------------
// Bulk insert

class BulkTest : public SqlTest {
 protected:
  void Prepare(const char* type) {
    UseType(type);
    // id is the primary key, so a repeated id makes an insert fail.
    Exec("create table MCDB.tbl_bulk (id integer primary key, name text, v real, b blob)");
  }

  // Four column buffers of `rows` rows starting at id `first`.
  void Fill(int first, int rows) {
    // Buffers are cleared first, so each Fill replaces the previous rows; two Fill calls in a row
    // keep only the second.
    for (RWDBBuffer& b : cols_) b.clear();
    for (int i = first; i < first + rows; ++i) {
      cols_[0] << RWDBValue(i);
      cols_[1] << RWDBValue("n" + std::to_string(i));
      // v is i / 2, so id 11 stores 5.5.
      cols_[2] << RWDBValue(i / 2.0);
      cols_[3] << RWDBValue(RWDBBlob("\x01\x02", 2));
    }
  }

  std::vector<RWDBBuffer*> Buffers() { return {&cols_[0], &cols_[1], &cols_[2], &cols_[3]}; }

  std::string Ids() { return Column("select id from MCDB..tbl_bulk order by id"); }

  RWDBBuffer cols_[4];
};

TEST_F(BulkTest, InsertsOneRowOrManyOnEveryDialect) {
  for (const char* type : {kSqlServer, kSybase, kOracle}) {
    Prepare(type);
    SCOPED_TRACE(type);
    Fill(1, 3);
    // A row count of 1 takes only the first of the three buffered rows, id 1.
    EXPECT_EQ(Tessel::ExcBulkInsert("MCDB..tbl_bulk", CMCDBPool::Instance(), Buffers(), 1), 0);
    EXPECT_EQ(Ids(), "1");
    Fill(10, 3);
    // Passing nullptr for the pool works as well here, and all three rows go in.
    EXPECT_EQ(Tessel::ExcBulkInsert("MCDB..tbl_bulk", nullptr, Buffers(), 3), 0);
    EXPECT_EQ(Ids(), "1,10,11,12");
    // Checks every column of id 11: name n11, v 5.5, and the blob bytes 01 02 as hex.
    EXPECT_EQ(Column("select name || ':' || v || ':' || hex(b) from MCDB.tbl_bulk where id = 11"),
              "n11:5.5:0102");
    EXPECT_EQ(Engine()->NumOfBusy(), 0u);
  }
}

TEST_F(BulkTest, ZeroRowsTouchNothing) {
  Prepare(kSqlServer);
  LogCapture cap;
  // With zero rows the call returns 0 before touching the table or buffers, so a missing table and
  // a null buffer do no harm; it logs this one line instead.
  EXPECT_EQ(Tessel::ExcBulkInsert("MCDB..no_such_table", nullptr, {nullptr}, 0), 0);
  EXPECT_EQ(cap.texts(),
            std::vector<std::string>{"[Frame][ExcBulkInsert] failed, reason : 0 == iExcCount"});
}

TEST_F(BulkTest, FailuresAreUndoneAndLogged) {
  for (const char* type : {kSqlServer, kOracle}) {
    Prepare(type);
    SCOPED_TRACE(type);
    Fill(1, 2);
    ASSERT_EQ(Tessel::ExcBulkInsert("MCDB..tbl_bulk", nullptr, Buffers(), 2), 0);

    // Row 2 is already there: nothing of the batch stays.
    Fill(3, 1);
    Fill(2, 3);
    LogCapture cap;
    EXPECT_EQ(Tessel::ExcBulkInsert("MCDB..tbl_bulk", nullptr, Buffers(), 3),
              static_cast<int>(Tessel::DB_ERR_EXEC));
    // Ids 3 and 4 are absent, so the whole batch was rolled back.
    EXPECT_EQ(Ids(), "1,2");
    const std::vector<std::string> texts = cap.texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].rfind("[Frame][ExecSQL Failed]: status.Message: ", 0), 0u) << texts[0];
    EXPECT_NE(texts[0].find("status.errorCode: 4 vendor msg1: "), std::string::npos) << texts[0];
    // The engine's code of a key violation: SQLite's extended and primary
    // codes, PostgreSQL's SQLSTATE.
    EXPECT_NE(texts[0].find(OnPostgres() ? "vendor msg1: 23505 "
                                         : " vendor code1 = 1555 vendor code2 = 19"),
              std::string::npos)
        << texts[0];
    // The second record is the wrapper's own line, carrying the inner call's return value.
    EXPECT_EQ(texts[1], "[Frame][ExcBulkInsert] PrivateExcBulkInsert failed. iret = 1107296257. ");

    // More rows asked for than the buffers hold.
    Fill(5, 1);
    // Two rows are asked for but the buffers hold one; the call fails and row 5 is not kept.
    EXPECT_EQ(Tessel::ExcBulkInsert("MCDB..tbl_bulk", nullptr, Buffers(), 2),
              static_cast<int>(Tessel::DB_ERR_EXEC));
    EXPECT_EQ(Ids(), "1,2");
    EXPECT_EQ(Engine()->NumOfBusy(), 0u);
  }
}

TEST_F(BulkTest, ANullBufferEndsTheCallWithoutLeavingATransactionOpen) {
  Prepare(kSqlServer);
  Fill(1, 1);
  LogCapture cap;
  for (int rows : {1, 2}) {
    // A null second buffer fails with -1 whether one or two rows are asked for.
    EXPECT_EQ(Tessel::ExcBulkInsert("MCDB..tbl_bulk", nullptr, {&cols_[0], nullptr}, rows), -1);
  }
  EXPECT_TRUE(cap.contains("[Frame][ExcBulkInsert] PrivateExcBulkInsert failed. iret = -1. "));
  // The write lock is free: another connection writes at once.
  EXPECT_EQ(Tessel::ExcBulkInsert("MCDB..tbl_bulk", nullptr, Buffers(), 1), 0);
  EXPECT_EQ(Ids(), "1");
}

// ---------------------------------------------------------------------------
// Database probe

using ProbeTest = SqlTest;

TEST_F(ProbeTest, ReadsATableOnAConnectionOfItsOwn) {
  struct Case {
    const char* type;
    const char* logged;
  };
  // The probe logs the configured type in upper case together with a client type number for each
  // dialect.
  const Case cases[] = {{kSqlServer, "[Frame]dbType=MICROSOFT SQLSERVER 2005, clientType=3"},
                        {kSybase, "[Frame]dbType=SYBASE ASE, clientType=11"},
                        {kOracle, "[Frame]dbType=ORACLE 11G, clientType=0"}};
  for (const Case& c : cases) {
    UseType(c.type);
    Exec("create table MCDB.tbl_probe (id integer)");
    // A table smdb always has: the engine's catalogue, or one made here.
    if (OnPostgres()) Exec("create table smdb.tbl_probe (id integer)");
    LogCapture cap;
    EXPECT_TRUE(Tessel::CheckDBOnline("MCDB", "tbl_probe")) << c.type;
    // On SQLite, smdb is probed through sqlite_master, which every SQLite database has.
    EXPECT_TRUE(Tessel::CheckDBOnline("smdb", OnPostgres() ? "tbl_probe" : "sqlite_master"))
        << c.type;
    EXPECT_TRUE(cap.contains(c.logged)) << c.type;
    // The probe leaves no engine connection busy.
    EXPECT_EQ(Engine()->NumOfBusy(), 0u);
  }
}

TEST_F(ProbeTest, FailuresAreLoggedAndAnswerFalse) {
  struct Case {
    const char* db;
    const char* table;
    const char* logged;  // prefix of the failure record
  };
  // Null names fail before any lookup, an unknown database fails at the configuration step, and a
  // missing table fails at the query; each case has its own ERROR-level prefix.
  const Case cases[] = {
      {nullptr, "t", "[Frame]CheckDBOnline error. dbName or tableName is NULL."},
      {"MCDB", nullptr, "[Frame]CheckDBOnline error. dbName or tableName is NULL."},
      {"nodb", "t",
       "[Frame]Operation failed. Failed to obtain the database configuration information."},
      {"MCDB", "no_such_table", "[Frame]CheckDBOnline, Database operate failure. "},
  };
  for (const Case& c : cases) {
    LogCapture cap;
    EXPECT_FALSE(Tessel::CheckDBOnline(c.db, c.table));
    bool found = false;
    for (const LogRecord& r : cap.records())
      found = found || (r.level == LOG_LEVEL_ERROR && r.text.rfind(c.logged, 0) == 0);
    EXPECT_TRUE(found) << c.logged;
  }
}

TEST_F(ProbeTest, NamesThatAreNoPlainIdentifiersNeverReachTheDatabase) {
  Exec("create table MCDB.tbl_probe (id integer)");
  // Injection text, a leading digit, an empty name, a space in the database name and a quoted name
  // are all refused with one fixed log line.
  const char* const bad[][2] = {
      {"MCDB", "tbl_probe where 1=0 union select 1"},
      {"MCDB", "tbl_probe; drop table MCDB.tbl_probe"},
      {"MCDB", "1tbl"},
      {"MCDB", ""},
      {"MC DB", "tbl_probe"},
      {"MCDB", "\"tbl_probe\""},
  };
  for (const auto& names : bad) {
    LogCapture cap;
    EXPECT_FALSE(Tessel::CheckDBOnline(names[0], names[1])) << names[1];
    EXPECT_EQ(cap.texts(), std::vector<std::string>{"[Frame]CheckDBOnline, Database operate "
                                                    "failure. invalid database or table name"});
  }
  // The table still exists and is empty, so neither the union nor the drop statement reached the
  // database.
  EXPECT_EQ(Column("select count(*) from MCDB..tbl_probe"), "0");
  // $ and # after the first character pass the name check; the probe then fails only because no
  // such table exists.
  EXPECT_TRUE(Tessel::CheckDBOnline("MCDB", "tbl_$probe#1") == false);  // plain, but absent
}

TEST_F(ProbeTest, AnUnopenableDatabaseIsReported) {
  // gone is a configured server with no user or password; the probe cannot use it and logs the
  // not-running message.
  WriteConfigText(
      "<sysconfigure><dbServers><MCDB><lib>sqlite</lib><serviceName>" + DataDir() +
      "</serviceName><type>SQLServer</type><user>u</user><password>p</password></MCDB>"
      "<gone><lib>sqlite</lib><serviceName>" + DataDir() +
      "</serviceName><type>SQLServer</type></gone></dbServers></sysconfigure>");
  LogCapture cap;
  EXPECT_FALSE(Tessel::CheckDBOnline("gone", "t"));
  EXPECT_TRUE(cap.contains(
      "[Frame]CheckDBOnlike database service is not running or database is invalid."));
}

TEST_F(ProbeTest, LoginsAreOverwrittenBeforeTheyAreFreed) {
  if (!tessel_test::FreeProbe::Enabled()) GTEST_SKIP() << "free-block probe not available";
  // Values long enough to be stored on the heap rather than inside a short string.
  config_.user = "a-login-name-long-enough-for-the-heap";
  config_.password = "a-password-long-enough-for-the-heap";
  config_.superPassword = "a-super-password-long-enough-for-the-heap";
  WriteConfig(config_);
  Exec("create table MCDB.tbl_probe (id integer)");
  Tessel::GetDbType();  // the server description is read outside the probes
  for (const std::string* secret : {&config_.user, &config_.password, &config_.superPassword}) {
    for (const char* table : {"tbl_probe", "no_such_table"}) {
      // For each login, and for both a found and a missing table, no freed block may still hold
      // the secret, and at least one freed block must have been wiped.
      tessel_test::FreeProbe probe(*secret);
      Tessel::CheckDBOnline("MCDB", table);
      EXPECT_EQ(probe.BlocksWithSecret(), 0u) << *secret << " " << table;
      EXPECT_GE(probe.BlocksWiped(), 1u) << *secret << " " << table;
    }
  }
}

}  // namespace
