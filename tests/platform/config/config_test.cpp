/*
 * Checks how the installation's configuration is found, read, diagnosed and written. InstallFolder
 * points the server-path variable at a fresh temporary folder for each test, so SysConfigure and
 * the installation functions read and write etc/conf/sysconfigure.xml under it. ConfigAdapter
 * loads a file explicitly with init and answers path-and-item lookups, while SysConfigure reads
 * the file itself on each typed getter. The freed-memory tests wrap lookups in a probe that counts
 * heap blocks freed during its lifetime that still hold a given secret. Tests that change the
 * variable set it back before TearDown unsets it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <tessel/platform/config/config_adapter.h>
#include <tessel/platform/config/installation.h>
#include <tessel/platform/config/server_path.h>
#include <tessel/platform/config/sys_configure.h>
#include "support/free_probe.h"
#include "support/temp_dir.h"

namespace {

// Points the installation path at a scratch folder for one test.
class InstallFolder : public ::testing::Test {
 protected:
  // The variable is set with overwrite 1, replacing any value inherited from the environment;
  // TearDown unsets it rather than restoring an earlier value.
  void SetUp() override { setenv(kQuorvServerPathEnv, dir_.path().c_str(), 1); }
  void TearDown() override { unsetenv(kQuorvServerPathEnv); }

  // Writes the XML where the installation's configuration is read and returns the file's full
  // path.
  std::string Conf(const std::string& xml) { return dir_.write("etc/conf/sysconfigure.xml", xml); }

  tessel_test::TempDir dir_;
};

// The blanks around primaryFixIP test trimming, &amp; tests entity decoding to "p&1", the XML
// comment between groups must not count as a group, and smdb without user and host b without type
// test absent items.
const char kConfig[] = R"(<?xml version="1.0"?>
<sysconfigure>
  <primaryFixIP> 10.1.2.3 </primaryFixIP>
  <dbServers>
    <MCDB>
      <lib>sqlite</lib><serviceName>db</serviceName><type>Microsoft SQLServer 2005</type>
      <user>u1</user><password>p&amp;1</password><superUser>sa</superUser><superPassword>sp</superPassword>
    </MCDB>
    <!-- the security database -->
    <smdb><lib>sqlite</lib><serviceName>db</serviceName><type>oracle10g</type></smdb>
  </dbServers>
  <hosts>
    <host><fixedServerName>a</fixedServerName><type>1</type></host>
    <host><fixedServerName>b</fixedServerName></host>
  </hosts>
  <dbEngine><poolSize>3</poolSize></dbEngine>
</sysconfigure>
)";

// Each case expects the variable's value with exactly one trailing slash, and /opt/quorv/ when it
// is empty or unset; the call returns nonzero in every case here.
TEST(ServerPath, ComesFromTheEnvironmentAndEndsWithSlash) {
  const struct {
    const char* env;
    const char* path;
  } cases[] = {{"/srv/quorv", "/srv/quorv/"},
               {"/srv/quorv/", "/srv/quorv/"},
               {"", "/opt/quorv/"},
               {nullptr, "/opt/quorv/"}};
  for (const auto& c : cases) {
    if (c.env != nullptr)
      setenv(kQuorvServerPathEnv, c.env, 1);
    else
      unsetenv(kQuorvServerPathEnv);
    // Pre-filled so a result that was never written would show up as "unchanged".
    std::string path = "unchanged";
    EXPECT_NE(0, VrelGetServerPath(path));
    EXPECT_EQ(c.path, path) << (c.env ? c.env : "(unset)");
  }
  // Leaves the variable unset for the tests that follow.
  unsetenv(kQuorvServerPathEnv);
}

using Adapter = InstallFolder;

// Groups are the child element names under a path, in document order; a trailing slash on the path
// is optional; values come back trimmed and decoded. Before init both lookups fail with -1.
TEST_F(Adapter, ListsGroupsAndReadsItems) {
  QUORVcommon::ConfigAdapter cfg;
  std::vector<std::string> groups;
  EXPECT_EQ(-1, cfg.getSysParamGroups("/sysconfigure/dbServers/", groups));  // nothing loaded
  ASSERT_EQ(0, cfg.init(Conf(kConfig)));
  ASSERT_EQ(0, cfg.getSysParamGroups("/sysconfigure/dbServers/", groups));
  EXPECT_EQ((std::vector<std::string>{"MCDB", "smdb"}), groups);
  std::string v = "unchanged";
  EXPECT_EQ(0, cfg.getSysParam("/sysconfigure/dbServers/MCDB/", "password", v));
  EXPECT_EQ("p&1", v);
  EXPECT_EQ(0, cfg.getSysParam("/sysconfigure/dbServers/smdb", "type", v));
  EXPECT_EQ("oracle10g", v);
  EXPECT_EQ(0, cfg.getSysParam("/sysconfigure", "primaryFixIP", v));
  EXPECT_EQ("10.1.2.3", v);
  v = "unchanged";
  // smdb has no user item, so the lookup fails with -1 and v keeps its value, as it does for an
  // unknown path.
  EXPECT_EQ(-1, cfg.getSysParam("/sysconfigure/dbServers/smdb/", "user", v));
  EXPECT_EQ(-1, cfg.getSysParam("/sysconfigure/nothing/", "lib", v));
  EXPECT_EQ("unchanged", v);
  groups.clear();
  EXPECT_EQ(-1, cfg.getSysParamGroups("/sysconfigure/nothing/", groups));
  // The bare root path yields no groups.
  EXPECT_EQ(-1, cfg.getSysParamGroups("/", groups));
  EXPECT_TRUE(groups.empty());
}

// init returns -1 for a missing or malformed file, and a failed init discards the document loaded
// before it, so lookups fail again afterwards.
TEST_F(Adapter, UnreadableFilesAreRefused) {
  QUORVcommon::ConfigAdapter cfg;
  EXPECT_EQ(-1, cfg.init(dir_.file("missing.xml")));
  EXPECT_EQ(-1, cfg.init(dir_.write("bad.xml", "<sysconfigure><dbServers></sysconfigure>")));
  ASSERT_EQ(0, cfg.init(Conf(kConfig)));
  EXPECT_EQ(-1, cfg.init(dir_.write("bad.xml", "")));  // a failed init drops what was loaded
  std::vector<std::string> groups;
  EXPECT_EQ(-1, cfg.getSysParamGroups("/sysconfigure/dbServers/", groups));
}

using SystemConfig = InstallFolder;

// Every child of the named group becomes a map entry; names match case-sensitively, so "mcdb" and
// "" are NOT_FOUND, and absent items are missing keys rather than empty strings.
TEST_F(SystemConfig, DatabaseServerDescriptions) {
  Conf(kConfig);
  QUORVcommon::SysConfigure sys;
  std::map<std::string, std::string> info;
  // No init call: SysConfigure finds the file through the installation folder on each call.
  ASSERT_EQ(0, sys.getDBServerInfoByDBName("MCDB", info));
  EXPECT_EQ("sqlite", info["lib"]);
  EXPECT_EQ("db", info["serviceName"]);
  EXPECT_EQ("u1", info["user"]);
  EXPECT_EQ("p&1", info["password"]);
  EXPECT_EQ("sa", info["superUser"]);
  EXPECT_EQ("sp", info["superPassword"]);
  EXPECT_EQ("Microsoft SQLServer 2005", info["type"]);
  std::map<std::string, std::string> smdb;
  ASSERT_EQ(0, sys.getDBServerInfoByDBName("smdb", smdb));
  EXPECT_EQ(0u, smdb.count("user"));
  EXPECT_EQ(QUORVcommon::SysConfigure::NOT_FOUND, sys.getDBServerInfoByDBName("mcdb", info));
  EXPECT_EQ(QUORVcommon::SysConfigure::NOT_FOUND, sys.getDBServerInfoByDBName("", info));
}

TEST_F(SystemConfig, AddressesHostsAndEngine) {
  Conf(kConfig);
  QUORVcommon::SysConfigure sys;
  std::string ip;
  ASSERT_EQ(0, sys.getPrimaryFixIP(ip));
  EXPECT_EQ("10.1.2.3", ip);
  // The stale entry shows that getHostInfos replaces the vector's contents instead of appending to
  // them.
  std::vector<std::map<std::string, std::string>> hosts{{{"stale", "x"}}};
  ASSERT_EQ(0, sys.getHostInfos(hosts));
  ASSERT_EQ(2u, hosts.size());
  EXPECT_EQ("a", hosts[0]["fixedServerName"]);
  EXPECT_EQ("1", hosts[0]["type"]);
  EXPECT_EQ(0u, hosts[1].count("type"));
  std::map<std::string, std::string> engine;
  ASSERT_EQ(0, sys.getDBEngineInfo(engine));
  EXPECT_EQ("3", engine["poolSize"]);
}

// With no file every getter reports FILE_ERROR, and a malformed file does too. A well-formed file
// without the item gives NOT_FOUND for a single value but success and an empty list for hosts.
TEST_F(SystemConfig, MissingOrBrokenFileIsAnError) {
  QUORVcommon::SysConfigure sys;
  std::map<std::string, std::string> info;
  std::string ip;
  std::vector<std::map<std::string, std::string>> hosts;
  EXPECT_EQ(QUORVcommon::SysConfigure::FILE_ERROR, sys.getDBServerInfoByDBName("MCDB", info));
  EXPECT_EQ(QUORVcommon::SysConfigure::FILE_ERROR, sys.getPrimaryFixIP(ip));
  EXPECT_EQ(QUORVcommon::SysConfigure::FILE_ERROR, sys.getHostInfos(hosts));
  Conf("<sysconfigure><dbServers>");
  EXPECT_EQ(QUORVcommon::SysConfigure::FILE_ERROR, sys.getDBServerInfoByDBName("MCDB", info));
  Conf("<sysconfigure/>");
  EXPECT_EQ(QUORVcommon::SysConfigure::NOT_FOUND, sys.getPrimaryFixIP(ip));
  EXPECT_EQ(0, sys.getHostInfos(hosts));
  EXPECT_TRUE(hosts.empty());
  // The failed lookups left info unfilled.
  EXPECT_TRUE(info.empty());
}

// --- passwords in freed memory ----------------------------------------------

// Long enough that every copy of them lives on the heap.
const char kPassword[] = "Pw-login-long-enough-for-the-heap-0123456789";
const char kSuperPassword[] = "Pw-super-long-enough-for-the-heap-9876543210";

// Skips when the freed-block probe is disabled. The configuration it writes puts a newline and
// tabs around the passwords so that trimming must copy them.
class SecretWipe : public InstallFolder {
 protected:
  void SetUp() override {
    InstallFolder::SetUp();
    if (!tessel_test::FreeProbe::Enabled()) GTEST_SKIP() << "freed-block probe disabled";
    // Blanks around the values make trimming copy them.
    Conf(std::string("<sysconfigure><dbServers><MCDB><lib>sqlite</lib>") +
         "<password>  " + kPassword + "\n</password><superPassword>\t" + kSuperPassword +
         "  </superPassword></MCDB></dbServers></sysconfigure>");
  }
};

// The probe must see the blocks C code frees, or the lookups below would
// pass without looking at the parser's buffers.
TEST_F(SecretWipe, ProbeSeesBlocksFreedByFree) {
  // If free() is intercepted elsewhere, the probe cannot see blocks released by C code, so the
  // check is skipped.
  if (!tessel_test::FreeProbe::SeesMalloc()) GTEST_SKIP() << "free() belongs to a sanitizer";
  void (*volatile release)(void*) = std::free;  // not folded away with the malloc
  char* block = static_cast<char*>(std::malloc(sizeof(kPassword)));
  std::memcpy(block, kPassword, sizeof(kPassword));
  // A block copied from kPassword is released with free() while the probe is active, so exactly
  // one freed block should hold the secret.
  const std::string secret = kPassword;
  tessel_test::FreeProbe probe(secret);
  release(block);
  EXPECT_EQ(1u, probe.BlocksWithSecret());
}

// Two fresh SysConfigure objects fill the same map, so the second lookup replaces strings copied
// by the first. No block freed in between may still hold either password, yet the map must end
// with the right values.
TEST_F(SecretWipe, ServerLookupLeavesNoPasswordInFreedMemory) {
  for (const std::string secret : {kPassword, kSuperPassword}) {
    std::map<std::string, std::string> info{{"password", "an earlier value"}};
    {
      tessel_test::FreeProbe probe(secret);
      ASSERT_EQ(0, QUORVcommon::SysConfigure().getDBServerInfoByDBName("MCDB", info));
      ASSERT_EQ(0, QUORVcommon::SysConfigure().getDBServerInfoByDBName("MCDB", info));
      EXPECT_EQ(0u, probe.BlocksWithSecret()) << secret;
    }
    EXPECT_EQ(kPassword, info["password"]);
    EXPECT_EQ(kSuperPassword, info["superPassword"]);
  }
}

// The second init frees the first document, the password copied into superPassword is then
// overwritten, and cfg is destroyed inside the probe's scope, so every place the adapter releases
// a copy is covered.
TEST_F(SecretWipe, AdapterLeavesNoPasswordInFreedMemory) {
  for (const std::string secret : {kPassword, kSuperPassword}) {
    std::string password, superPassword;
    {
      tessel_test::FreeProbe probe(secret);
      {
        QUORVcommon::ConfigAdapter cfg;
        ASSERT_EQ(0, cfg.init(dir_.file("etc/conf/sysconfigure.xml")));
        ASSERT_EQ(0, cfg.init(dir_.file("etc/conf/sysconfigure.xml")));  // replaces the first
        cfg.getSysParam("/sysconfigure/dbServers/MCDB/", "password", password);
        cfg.getSysParam("/sysconfigure/dbServers/MCDB/", "password", superPassword);
        // Replaces the password copy just handed out.
        cfg.getSysParam("/sysconfigure/dbServers/MCDB/", "superPassword", superPassword);
      }
      // Checked after cfg's destructor has run, so its teardown is included.
      EXPECT_EQ(0u, probe.BlocksWithSecret()) << secret;
    }
    EXPECT_EQ(kPassword, password);
    EXPECT_EQ(kSuperPassword, superPassword);
  }
}

// Each way the description cannot be had has its own message, naming the
// folder or file and the fix.
TEST_F(SystemConfig, ProblemsSayWhatToDo) {
  using QUORVcommon::SysConfigure;
  const std::string conf = dir_.file("etc/conf/sysconfigure.xml");
  const std::string fix = "set QUORV_SERVER_PATH to the installation folder or run tessel install";
  struct Case {
    std::function<void()> prepare;
    std::string message;  // what the message starts with
    std::string ends;     // and ends with
  };
  // Each case sets up one fault: message is the expected prefix and ends the expected suffix. The
  // last case uses a valid file and expects an empty answer.
  const Case cases[] = {
      {[&] { setenv(kQuorvServerPathEnv, dir_.file("none").c_str(), 1); },
       "the installation folder " + dir_.file("none") + "/ does not exist: " + fix, ""},
      {[] {}, "the configuration file " + conf + " does not exist: " + fix, ""},
      {[&] { dir_.write("etc/conf/sysconfigure.xml/x", ""); },
       "the configuration file " + conf + " cannot be read: not a regular file",
       ": let the server's user read it (owner read and write, mode 0600)"},
      {[&] { Conf("<sysconfigure><dbServers>"); },
       "the configuration file " + conf + " is not well-formed XML: ",
       " at offset 24: correct it, or move it away and run tessel install"},
      {[&] { Conf("<sysconfigure><dbServers><smdb/></dbServers></sysconfigure>"); },
       "database MCDB is not described in " + conf +
           ": add it under <dbServers> or run tessel install",
       ""},
      {[&] { Conf(kConfig); }, "", ""},
  };
  // After each case the variable is reset and etc is deleted, so every case starts from an empty
  // installation folder.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    c.prepare();
    const std::string why = SysConfigure::problemWith("MCDB");
    EXPECT_EQ(why.substr(0, c.message.size()), c.message) << why;
    EXPECT_GE(why.size(), c.ends.size());
    // std::min keeps substr in range, because EXPECT_GE does not stop the test when the message is
    // shorter than the suffix.
    EXPECT_EQ(why.substr(why.size() - std::min(why.size(), c.ends.size())), c.ends) << why;
    if (c.message.empty()) {
      EXPECT_EQ(why, "");
    }
    setenv(kQuorvServerPathEnv, dir_.path().c_str(), 1);
    ASSERT_EQ(0, std::system(("rm -rf '" + dir_.file("etc") + "'").c_str()));
  }

  // Without the variable the default folder is named, and the variable.
  unsetenv(kQuorvServerPathEnv);
  struct stat st;
  // Only checked where /opt/quorv is absent, because the expected message describes a missing
  // default folder.
  if (stat("/opt/quorv", &st) != 0) {
    EXPECT_EQ(SysConfigure::problemWith("MCDB"),
              "the installation folder /opt/quorv/ does not exist (QUORV_SERVER_PATH is not set): " +
                  fix);
  }
}

// A file the reading user may not read says so.
TEST_F(SystemConfig, UnreadableFileSaysPermission) {
  // Root bypasses file mode bits, so chmod 0 would not stop the read.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  Conf(kConfig);
  // Mode 0 removes every permission, so the read fails with EACCES.
  chmod(dir_.file("etc/conf/sysconfigure.xml").c_str(), 0);
  EXPECT_NE(QUORVcommon::SysConfigure::problemWith("MCDB").find("cannot be read: Permission denied"),
            std::string::npos);
}

// --- installation folder ---------------------------------------------------

mode_t ModeOf(const std::string& path) {
  struct stat st;
  // Keeps only the permission bits; a failed stat gives 0, which never matches an expected mode.
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The configuration file and both database files must be private (0600), both database groups must
// carry the given type and password and have the user keys present, and the engine items must be
// non-empty.
void ExpectWorkingInstallation(const tessel_test::TempDir& dir, const std::string& type,
                               const std::string& password) {
  const std::string conf = dir.file("etc/conf/sysconfigure.xml");
  EXPECT_EQ(0600u, ModeOf(conf));
  EXPECT_EQ(0600u, ModeOf(dir.file("db/MCDB.db")));
  EXPECT_EQ(0600u, ModeOf(dir.file("db/smdb.db")));
  QUORVcommon::SysConfigure sys;
  for (const char* db : {"MCDB", "smdb"}) {
    std::map<std::string, std::string> info;
    ASSERT_EQ(0, sys.getDBServerInfoByDBName(db, info)) << db;
    EXPECT_EQ("sqlite", info["lib"]);
    EXPECT_EQ("db", info["serviceName"]);
    EXPECT_EQ(type, info["type"]);
    EXPECT_EQ(password, info["password"]);
    for (const char* key : {"user", "superUser", "superPassword"})
      EXPECT_EQ(1u, info.count(key)) << key;
  }
  std::map<std::string, std::string> engine;
  // The return value is not checked; a failed read shows up as empty engine values.
  sys.getDBEngineInfo(engine);
  for (const char* key : {"poolSize", "waitTime", "busyTimeout"})
    EXPECT_FALSE(engine[key].empty()) << key;
}

using Installation = InstallFolder;

// The password contains XML special characters, so it must survive escaping and come back
// unchanged. The first run leaves MCDB.db empty; the second rewrites the type but keeps the
// existing database bytes.
TEST_F(Installation, CreatesConfigurationAndEmptyDatabases) {
  QUORVcommon::InstallationOptions opts;
  opts.dbType = "Oracle";
  opts.password = "a<b&c\"d'e";
  opts.poolSize = 3;
  std::string error;
  ASSERT_EQ(0, QUORVcommon::CreateInstallation(dir_.path(), opts, &error)) << error;
  ExpectWorkingInstallation(dir_, "Oracle", opts.password);
  EXPECT_EQ("", tessel_test::ReadFile(dir_.file("db/MCDB.db")));
  // Again over an existing installation: the configuration is rewritten, the
  // databases are kept.
  const std::string kept("SQLite format 3\0kept", 20);
  dir_.write("db/MCDB.db", kept);
  opts.dbType = "SQLServer";
  ASSERT_EQ(0, QUORVcommon::CreateInstallation(dir_.path(), opts, &error)) << error;
  ExpectWorkingInstallation(dir_, "SQLServer", opts.password);
  EXPECT_EQ(kept, tessel_test::ReadFile(dir_.file("db/MCDB.db")));
}

TEST_F(Installation, ReportsFoldersItCannotCreate) {
  std::string error;
  // Default options with an empty folder path must fail and set an error.
  EXPECT_EQ(-1, QUORVcommon::CreateInstallation("", {}, &error));
  EXPECT_FALSE(error.empty());
  dir_.write("file", "x");
  // A folder path below a regular file cannot be created, and the error says so.
  EXPECT_EQ(-1, QUORVcommon::CreateInstallation(dir_.file("file/sub"), {}, &error));
  EXPECT_NE(std::string::npos, error.find("cannot create folder")) << error;
}

// Runs the shell script with TESSEL_TOOL pointing at the built tool, then expects the same layout
// as CreateInstallation; the script's output is discarded.
TEST_F(Installation, ScriptWritesTheSameLayout) {
  const std::string cmd = "TESSEL_TOOL='" + std::string(TESSEL_BINARY_DIR) + "/tessel' " +
                          std::string(TESSEL_SOURCE_DIR) + "/scripts/mkinstall.sh '" + dir_.path() +
                          "' --type Sybase --password 's3cr&t' > /dev/null";
  ASSERT_EQ(0, std::system(cmd.c_str()));
  ExpectWorkingInstallation(dir_, "Sybase", "s3cr&t");
}


// What is read back is what was written; an absent file is not an error.
TEST_F(Installation, ReadsBackWhatItWrote) {
  QUORVcommon::InstallationOptions read;
  std::string error;
  // Before anything is written, an absent configuration reads as 1 rather than as an error.
  EXPECT_EQ(1, QUORVcommon::ReadInstallation(dir_.path(), &read, &error));

  QUORVcommon::InstallationOptions opts;
  opts.lib = "postgres";
  opts.serviceName = "host=/run/pg dbname=reg";
  opts.dbType = "Sybase";
  opts.user = "ops";
  opts.password = "pw";
  opts.superUser = "sa";
  opts.superPassword = "spw";
  opts.poolSize = 2;
  opts.waitTimeMs = 10;
  opts.busyTimeoutMs = 20;
  opts.primaryFixIP = "10.0.0.1";
  opts.hosts = {{"a", "10.0.0.1", 1}, {"b", "::1", 2}};
  ASSERT_EQ(0, QUORVcommon::CreateInstallation(dir_.path(), opts, &error)) << error;
  ASSERT_EQ(0, QUORVcommon::ReadInstallation(dir_.path(), &read, &error)) << error;
  EXPECT_EQ(read.lib, opts.lib);
  EXPECT_EQ(read.serviceName, opts.serviceName);
  EXPECT_EQ(read.dbType, opts.dbType);
  EXPECT_EQ(read.user, opts.user);
  EXPECT_EQ(read.password, opts.password);
  EXPECT_EQ(read.superUser, opts.superUser);
  EXPECT_EQ(read.superPassword, opts.superPassword);
  EXPECT_EQ(read.poolSize, 2);
  EXPECT_EQ(read.waitTimeMs, 10);
  EXPECT_EQ(read.busyTimeoutMs, 20);
  EXPECT_EQ(read.primaryFixIP, "10.0.0.1");
  ASSERT_EQ(read.hosts.size(), 2u);
  EXPECT_EQ(read.hosts[1].name, "b");
  EXPECT_EQ(read.hosts[1].ip, "::1");
  EXPECT_EQ(read.hosts[1].type, 2);
  // No db folder is created with these options.
  EXPECT_FALSE(Exists(dir_.file("db")));

  // A malformed file makes the read fail with the well-formed XML message.
  dir_.write("etc/conf/sysconfigure.xml", "<sysconfigure>");
  EXPECT_EQ(-1, QUORVcommon::ReadInstallation(dir_.path(), &read, &error));
  EXPECT_NE(std::string::npos, error.find("is not well-formed XML")) << error;
}

// Default options pass the check, and so do the long type strings alongside the short names. Each
// refusal must produce exactly the listed error text.
TEST(InstallationOptions, CheckedBeforeWriting) {
  struct Case {
    std::function<void(QUORVcommon::InstallationOptions&)> change;
    const char* error;  // null: accepted
  };
  using O = QUORVcommon::InstallationOptions;
  const Case cases[] = {
      {[](O&) {}, nullptr},
      {[](O& o) { o.dbType = "Microsoft SQLServer 2005"; }, nullptr},
      {[](O& o) { o.dbType = "oracle10g"; }, nullptr},
      {[](O& o) { o.dbType = "Foo"; }, "the server type is SQLServer, Sybase or Oracle, not 'Foo'"},
      {[](O& o) { o.lib = "mysql"; }, "the access library is sqlite or postgres, not 'mysql'"},
      {[](O& o) { o.serviceName.clear(); }, "no database server (service name) given"},
      {[](O& o) { o.poolSize = 0; }, "the pool needs at least 1 connection, not 0"},
      {[](O& o) { o.busyTimeoutMs = -1; }, "time-outs cannot be negative"},
      {[](O& o) { o.primaryFixIP = "notanip"; },
       "the primary fixed address 'notanip' is not an IPv4 or IPv6 address"},
      {[](O& o) { o.primaryFixIP = "fe80::1"; }, nullptr},
      {[](O& o) { o.hosts = {{"", "10.0.0.1", 0}}; }, "a host needs a name"},
      {[](O& o) { o.hosts = {{"n", "10.0.0", 0}}; },
       "the address '10.0.0' of host n is not an IPv4 or IPv6 address"},
      {[](O& o) { o.hosts = {{"n", "10.0.0.1", -1}}; }, "the type of host n cannot be negative"},
  };
  for (const Case& c : cases) {
    O o;
    c.change(o);
    std::string error;
    const bool ok = QUORVcommon::CheckInstallationOptions(o, &error);
    // An option set passes exactly when no error is expected; on a mismatch the error is printed.
    EXPECT_EQ(ok, c.error == nullptr) << error;
    if (c.error != nullptr) {
      EXPECT_EQ(error, c.error);
    }
  }
}

// An existing file is edited: items the installer does not write stay,
// surplus hosts go; a refused run writes nothing.
TEST_F(Installation, EditsTheExistingFile) {
  // The file already holds a language item, a note inside a host and two hosts, while the options
  // give only one host.
  dir_.write("etc/conf/sysconfigure.xml",
             "<sysconfigure><language>zh_CN</language><hosts>"
             "<host><fixedServerName>x</fixedServerName><note>rack 4</note></host>"
             "<host><fixedServerName>y</fixedServerName></host></hosts></sysconfigure>");
  QUORVcommon::InstallationOptions opts;
  opts.hosts = {{"n1", "10.0.0.1", 0}};
  std::string error;
  ASSERT_EQ(0, QUORVcommon::CreateInstallation(dir_.path(), opts, &error)) << error;
  const std::string conf = tessel_test::ReadFile(dir_.file("etc/conf/sysconfigure.xml"));
  EXPECT_NE(std::string::npos, conf.find("<language>zh_CN</language>")) << conf;
  EXPECT_NE(std::string::npos, conf.find("<note>rack 4</note>")) << conf;
  // The given host is written; y, the surplus host, is removed.
  EXPECT_NE(std::string::npos, conf.find("<fixedServerName>n1</fixedServerName>")) << conf;
  EXPECT_EQ(std::string::npos, conf.find("<fixedServerName>y</fixedServerName>")) << conf;

  // A pool of 0 fails the check, so the file must stay byte for byte as it was.
  opts.poolSize = 0;
  EXPECT_EQ(-1, QUORVcommon::CreateInstallation(dir_.path(), opts, &error));
  EXPECT_EQ(conf, tessel_test::ReadFile(dir_.file("etc/conf/sysconfigure.xml")));
}

// The database server's CA is public: written readable by all.
TEST_F(Installation, WritesTheServersCa) {
  QUORVcommon::InstallationOptions opts;
  opts.lib = "postgres";
  opts.serviceName = "host=db1 sslmode=verify-full";
  opts.caCertificate = "-----BEGIN CERTIFICATE-----\n";
  std::string error;
  ASSERT_EQ(0, QUORVcommon::CreateInstallation(dir_.path(), opts, &error)) << error;
  // CaCertificatePath names etc/conf/dbserver-ca.pem; the certificate text is written verbatim
  // with mode 0644.
  EXPECT_EQ(QUORVcommon::CaCertificatePath(dir_.path()), dir_.file("etc/conf/dbserver-ca.pem"));
  EXPECT_EQ(opts.caCertificate, tessel_test::ReadFile(dir_.file("etc/conf/dbserver-ca.pem")));
  EXPECT_EQ(0644u, ModeOf(dir_.file("etc/conf/dbserver-ca.pem")));
}

}  // namespace
