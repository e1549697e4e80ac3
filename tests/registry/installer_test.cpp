/*
 * Exercises registry::Install against a freshly created installation: reading the schema version,
 * applying numbered schema steps, leaving an up-to-date registry alone, upgrading an older one,
 * rolling back a failed upgrade and refusing a registry newer than the steps. Each test gets its
 * own temporary installation on the server that the test support selects, and the engine is
 * pointed at it through the server-path environment variable. Open reaches the database directly,
 * so nothing installs behind the test's back. The engine tests instead go through
 * CVrelDBConnPoolMgr and the installer hook set with VrelSetRegistryInstaller.
 */
#include "registry/installer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <tessel/platform/config/installation.h>
#include <tessel/platform/config/server_path.h>
#include <tessel/platform/dbengine/db_engine.h>
#include <tessel/platform/log/log_process.h>
#include <tessel/platform/rwdb/rwdb.h>
#include "support/pg_server.h"
#include "support/temp_dir.h"

namespace {

using registry::SchemaStep;

// An installation with empty databases; connections opened directly
// (Open) or through the engine (EngineDb).
class Installer : public ::testing::Test {
 protected:
  // SelectedServer backs the server with a file in this test's temp dir; an empty server name
  // means no server is available, and the test stops with the support's error text.
  void SetUp() override {
    server_ = tessel_test::SelectedServer(dir_.file("db"));
    ASSERT_FALSE(server_.server.empty()) << server_.error;
    QUORVcommon::InstallationOptions opts;
    opts.password = "Pa55-word";
    opts.lib = server_.lib;
    opts.serviceName = server_.server;
    std::string error;
    ASSERT_EQ(0, QUORVcommon::CreateInstallation(dir_.path(), opts, &error)) << error;
    // The variable is set only after CreateInstallation succeeded, so the engine, when a test asks
    // for it, opens this installation.
    setenv(kQuorvServerPathEnv, dir_.path().c_str(), 1);
  }
  // The engine state is cleared so that the next test's engine opens again, against its own
  // installation; TheEngineInstallsThroughTheInstallerSetOnIt relies on the same reopening.
  void TearDown() override {
    VrelClearDBEngineEnv();
    unsetenv(kQuorvServerPathEnv);
  }

  // A direct connection to the MCDB registry: no installer runs here, so a new registry reads
  // version 0 until Install is called.
  RWDBConnection Open() {
    RWDBDatabase db = RWDBManager::database(server_.lib, server_.server, "", "", "MCDB");
    return db.connection();
  }

  // Returns -1 when SchemaVersion leaves the value untouched; the failing status is also recorded
  // as a test failure.
  static int Version(const RWDBConnection& conn) {
    int v = -1;
    EXPECT_TRUE(registry::SchemaVersion(conn, v).isValid());
    return v;
  }

  // The registry's tables, but the installer's own.
  static std::string Tables(const RWDBConnection& conn) {
    // The access library picks the catalogue query; the postgres branch looks in schema mcdb and
    // leaves out tbl_schemaversion by name.
    const bool pg = conn.database().accessLib() == "postgres";
    RWDBResult r = conn.executeSql(
        pg ? "select string_agg(table_name, ',' order by table_name) from information_schema.tables"
             " where table_schema = 'mcdb' and table_name <> 'tbl_schemaversion'"
           : "select group_concat(name, ',') from (select name from MCDB.sqlite_master "
             "where type = 'table' order by name)");
    RWDBReader reader = r.table().reader();
    std::string out;
    // No result row gives an empty string; otherwise the names come back comma-joined and sorted,
    // e.g. "a,b".
    if (reader()) reader >> out;
    return out;
  }

  // Three versions of a small schema; step 3 fails when `breakStep3`.
  static std::vector<SchemaStep> Steps(int upTo, bool breakStep3 = false) {
    // Each step pairs a version with its statements; $DB stands for the registry, which the tests
    // then query as MCDB.a and MCDB.b.
    std::vector<SchemaStep> all = {
        {1, {"create table $DB.a (x integer)"}},
        {2, {"create table $DB.b (y integer)", "insert into $DB.b values (2)"}},
        {3,
         {"alter table $DB.a add column z text",
          breakStep3 ? "insert into $DB.no_such_table values (1)" : "insert into $DB.a values (3, 'z')"}},
    };
    // Keeps the first upTo steps, so Steps(1) holds only version 1; an upTo above 3 would append
    // default-constructed steps.
    all.resize(static_cast<std::size_t>(upTo));
    return all;
  }

  tessel_test::TempDir dir_;
  tessel_test::TestServer server_;
};

TEST_F(Installer, AnEmptyRegistryGetsTheWholeSchema) {
  RWDBConnection conn = Open();
  EXPECT_EQ(Version(conn), 0);
  // Versions 1 to 3 are applied in one call, leaving tables a and b.
  ASSERT_TRUE(registry::Install(conn, Steps(3)).isValid());
  EXPECT_EQ(Version(conn), 3);
  EXPECT_EQ(Tables(conn), "a,b");
  // Installing again changes nothing.
  ASSERT_TRUE(registry::Install(conn, Steps(3)).isValid());
  // The two statements yield two result tables, read in order: first a's count, then b's.
  RWDBResult r = conn.executeSql("select count(*) from MCDB.a; select count(*) from MCDB.b");
  RWDBReader a = r.table().reader();
  RWDBReader b = r.table().reader();
  int na = 0, nb = 0;
  // The value is read only when a row exists; otherwise the count stays 0 and the expectation
  // fails.
  a() && (a >> na, true);
  b() && (b >> nb, true);
  // Each table still holds the single row its step inserted (b's from step 2, a's from step 3), so
  // no step ran a second time.
  EXPECT_EQ(na, 1);
  EXPECT_EQ(nb, 1);
}

TEST_F(Installer, AnOlderRegistryIsUpgradedStepByStep) {
  RWDBConnection conn = Open();
  ASSERT_TRUE(registry::Install(conn, Steps(1)).isValid());
  // A row written at version 1 must survive the later steps, with the column that step 3 adds left
  // null.
  ASSERT_TRUE(conn.executeSql("insert into MCDB.a values (1)").isValid());
  EXPECT_EQ(Version(conn), 1);
  ASSERT_TRUE(registry::Install(conn, Steps(3)).isValid());
  EXPECT_EQ(Version(conn), 3);
  RWDBResult r = conn.executeSql("select count(*) from MCDB.a where z is null");
  RWDBReader reader = r.table().reader();
  int kept = 0;
  if (reader()) reader >> kept;
  EXPECT_EQ(kept, 1) << "rows of earlier versions stay";
}

TEST_F(Installer, AFailingStepChangesNothing) {
  RWDBConnection conn = Open();
  ASSERT_TRUE(registry::Install(conn, Steps(1)).isValid());
  // Steps 2 and 3 are pending, and step 3 inserts into a missing table.
  RWDBStatus st = registry::Install(conn, Steps(3, true));
  EXPECT_FALSE(st.isValid());
  EXPECT_NE(st.message().std().find("registry MCDB: schema step 3 failed: "), std::string::npos)
      << st.message();
  EXPECT_EQ(Version(conn), 1);
  // Table b from step 2 is absent as well, so the steps of one call are undone together and the
  // version stays at 1.
  EXPECT_EQ(Tables(conn), "a");
  // No transaction may be left open on the caller's connection after the failure.
  EXPECT_FALSE(conn.inTransaction());
}

TEST_F(Installer, ANewerRegistryIsRefused) {
  RWDBConnection conn = Open();
  ASSERT_TRUE(registry::Install(conn, Steps(3)).isValid());
  // Steps ending at version 2 against a version 3 registry: notSupported, with a message naming
  // both versions, and the registry left untouched.
  RWDBStatus st = registry::Install(conn, Steps(2));
  EXPECT_EQ(st.errorCode(), RWDBStatus::notSupported);
  EXPECT_EQ(st.message().std(),
            "registry MCDB has schema version 3, newer than version 2 of this program; it is not "
            "used");
  EXPECT_EQ(Version(conn), 3);
  EXPECT_FALSE(conn.inTransaction());
}

// Asking the engine for its database installs the registry to RegistryVersion; GuardConn then
// hands out a pooled connection through conn.
TEST_F(Installer, TheEngineInstallsTheRegistryWhenItOpensIt) {
  CVrelDBConnPoolMgr* engine = CVrelDBConnPoolMgr::Instance();
  ASSERT_TRUE(engine->GetDatabase()->isValid()) << engine->GetDatabase()->status().message();
  RWDBConnection* conn = nullptr;
  GuardConn g(conn, engine->GetDBConnMgr());
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(Version(*conn), registry::RegistryVersion());
  RWDBResult r = conn->executeSql("insert into MCDB..bms_desc_Asn1ParaDesc "
                                  "(iID, iSeq, sName, iType) values (1, 1, 'a', 2);"
                                  "select iID, iSeq, sName, iType, iTypeExt, iMsgType "
                                  "from MCDB..bms_desc_Asn1ParaDesc");
  ASSERT_TRUE(r.isValid()) << r.status().message();
  RWDBReader reader = r.table().reader();
  ASSERT_TRUE(reader());
  // ext starts at 7, so reading 0 proves the column's value was actually read; the insert leaves
  // iTypeExt and iMsgType to their defaults, 0 and -1.
  int id = 0, seq = 0, type = 0, ext = 7, tag = 0;
  std::string name;
  reader >> id >> seq >> name >> type >> ext >> tag;
  EXPECT_EQ(std::vector<int>({id, seq, type, ext, tag}), std::vector<int>({1, 1, 2, 0, -1}));
  EXPECT_EQ(name, "a");
  // A field appears once per descriptor and position.
  EXPECT_FALSE(conn->executeSql("insert into MCDB..bms_desc_Asn1ParaDesc "
                                "(iID, iSeq, sName, iType) values (1, 1, 'b', 4)")
                   .isValid());
}

TEST_F(Installer, TheEngineRefusesANewerRegistry) {
  {
    RWDBConnection conn = Open();
    // A single step with no statements still records its version, making the registry one version
    // newer than this program.
    ASSERT_TRUE(registry::Install(conn, {{registry::RegistryVersion() + 1, {}}}).isValid());
  }
  // The capture starts before the engine first opens the database, so it sees the refusal line.
  LogCapture cap;
  CVrelDBConnPoolMgr* engine = CVrelDBConnPoolMgr::Instance();
  RWDBDatabase* db = engine->GetDatabase();
  EXPECT_FALSE(db->isValid());
  EXPECT_EQ(db->status().errorCode(), RWDBStatus::notSupported);
  const std::string why = "registry MCDB has schema version " +
                          std::to_string(registry::RegistryVersion() + 1) + ", newer than version " +
                          std::to_string(registry::RegistryVersion()) +
                          " of this program; it is not used";
  EXPECT_EQ(db->status().message().std(), why);
  EXPECT_TRUE(cap.contains("[DBEngine] database MCDB refused: " + why));
  RWDBConnection* conn = nullptr;
  GuardConn g(conn, engine->GetDBConnMgr());
  // With the database refused, the pool hands out no connection and conn stays null.
  EXPECT_EQ(conn, nullptr);
}

// The engine names no registry: it installs through the installer set on it,
// which the registry sets to its own when the platform library loads.
TEST_F(Installer, TheEngineInstallsThroughTheInstallerSetOnIt) {
  // Static so the captureless lambda below can count its calls without capturing anything.
  static int calls = 0;
  // The destructor puts registry::Install back even when an ASSERT leaves early, so later tests
  // see the engine installing as usual.
  struct Restore {
    ~Restore() { VrelSetRegistryInstaller(&registry::Install); }
  } restore;
  VrelSetRegistryInstaller(nullptr);
  ASSERT_TRUE(CVrelDBConnPoolMgr::Instance()->GetDatabase()->isValid());
  // With no installer set, the engine opens a fresh registry as it is, at version 0.
  EXPECT_EQ(Version(Open()), 0) << "without an installer the registry is used as found";
  // Without this, the engine would keep the database it already opened and never call the new
  // installer.
  VrelClearDBEngineEnv();
  VrelSetRegistryInstaller([](const RWDBConnection& conn) {
    ++calls;
    // Install with only the connection applies the registry's own steps, which the next
    // expectations check as RegistryVersion.
    return registry::Install(conn);
  });
  ASSERT_TRUE(CVrelDBConnPoolMgr::Instance()->GetDatabase()->isValid());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Version(Open()), registry::RegistryVersion());
}

}  // namespace
