// tessel install: the command-line front of the library's installer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include <tessel/platform/config/installation.h>
#include "tool_run.h"

namespace {

using tool_test::Has;
using tool_test::Result;
using tool_test::TesselTool;

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The text of element `name` in the first place it occurs in `xml`.
std::string Element(const std::string& xml, const std::string& name) {
  const std::string open = "<" + name + ">";
  const std::size_t start = xml.find(open);
  if (start == std::string::npos) return "(absent)";
  const std::size_t from = start + open.size();
  return xml.substr(from, xml.find("</" + name + ">", from) - from);
}

class TesselInstall : public TesselTool {
 protected:
  std::string Root() const { return dir_.file("inst"); }
  std::string Conf() const {
    return tessel_test::ReadFile(dir_.file("inst/etc/conf/sysconfigure.xml"));
  }
};

// Every option reaches the file, which is what the library's installer
// writes for the same options, octet for octet.
TEST_F(TesselInstall, WritesWhatTheInstallerWrites) {
  const std::string secret = "Pw<&>-secret-7";
  const Result r = Run("install '" + Root() + "' --type Oracle --user ops --password '" + secret +
                       "' --pool 3 --wait=250 --busy 900 --ip 10.1.2.3");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "installation ready in " + Root() + " (export QUORV_SERVER_PATH=" + Root() + ")\n");
  EXPECT_EQ(r.err, "");

  QUORVcommon::InstallationOptions options;
  options.dbType = "Oracle";
  options.user = "ops";
  options.password = secret;
  options.poolSize = 3;
  options.waitTimeMs = 250;
  options.busyTimeoutMs = 900;
  options.primaryFixIP = "10.1.2.3";
  std::string error;
  ASSERT_EQ(0, QUORVcommon::CreateInstallation(dir_.file("lib"), options, &error)) << error;
  EXPECT_EQ(Conf(), tessel_test::ReadFile(dir_.file("lib/etc/conf/sysconfigure.xml")));
  EXPECT_EQ(Element(Conf(), "password"), "Pw&lt;&amp;&gt;-secret-7");
}

// The file holds passwords: the file and the database files are the
// owner's only, and so are the folders the command makes.
TEST_F(TesselInstall, FilesAndFoldersAreTheOwnersOnly) {
  ASSERT_EQ(Run("install '" + Root() + "'").status, 0);
  for (const char* file : {"etc/conf/sysconfigure.xml", "db/MCDB.db", "db/smdb.db"}) {
    EXPECT_EQ(ModeOf(Root() + "/" + file), 0600u) << file;
  }
  for (const char* folder : {"", "/etc", "/etc/conf", "/db"}) {
    EXPECT_EQ(ModeOf(Root() + folder), 0700u) << folder;
  }
}

// Without --password each installation gets its own random one; the
// defaults fill the rest.
TEST_F(TesselInstall, DefaultsAndARandomPassword) {
  ASSERT_EQ(Run("install '" + Root() + "'").status, 0);
  const std::string first = Conf();
  ASSERT_EQ(Run("install '" + Root() + "'").status, 0);
  const std::string second = Conf();

  const std::string password = Element(first, "password");
  EXPECT_EQ(password.size(), 32u);
  EXPECT_EQ(password.find_first_not_of("0123456789abcdef"), std::string::npos) << password;
  EXPECT_EQ(Element(first, "superPassword"), password);
  EXPECT_NE(Element(second, "password"), password);

  const QUORVcommon::InstallationOptions defaults;
  EXPECT_EQ(Element(first, "type"), defaults.dbType);
  EXPECT_EQ(Element(first, "user"), defaults.user);
  EXPECT_EQ(Element(first, "poolSize"), std::to_string(defaults.poolSize));
  EXPECT_EQ(Element(first, "waitTime"), std::to_string(defaults.waitTimeMs));
  EXPECT_EQ(Element(first, "busyTimeout"), std::to_string(defaults.busyTimeoutMs));
  EXPECT_EQ(Element(first, "primaryFixIP"), defaults.primaryFixIP);
}

// Running it again rewrites the configuration and keeps the databases.
TEST_F(TesselInstall, KeepsExistingDatabases) {
  dir_.write("inst/db/MCDB.db", "registry rows");
  ASSERT_EQ(Run("install '" + Root() + "' --user first").status, 0);
  ASSERT_EQ(Run("install '" + Root() + "' --user second").status, 0);
  EXPECT_EQ(tessel_test::ReadFile(Root() + "/db/MCDB.db"), "registry rows");
  EXPECT_EQ(ModeOf(Root() + "/db/MCDB.db"), 0600u);
  EXPECT_EQ(Element(Conf(), "user"), "second");
}

// A wrong command line writes nothing, says why on standard error and
// never repeats a password.
TEST_F(TesselInstall, BadCommandLines) {
  struct Case {
    std::string args;
    const char* err;
  };
  const std::string root = "'" + Root() + "'";
  const Case cases[] = {
      {"install", "tessel: an installation folder is needed"},
      {"install --pool 2", "tessel: an installation folder is needed"},
      {"install " + root + " other", "tessel: only one installation folder may be given"},
      {"install " + root + " --pool", "tessel: --pool needs a value"},
      {"install " + root + " --password", "tessel: --password needs a value"},
      {"install " + root + " --pool x", "tessel: --pool needs a whole number, not 'x'"},
      {"install " + root + " --wait -5", "tessel: --wait needs a whole number, not '-5'"},
      {"install " + root + " --busy=", "tessel: --busy needs a whole number, not ''"},
      {"install " + root + " --pool 2147483648",
       "tessel: --pool needs a whole number, not '2147483648'"},
      {"install " + root + " --bogus 1", "tessel: unknown option '--bogus'"},
      {"install " + root + " --pasword=Top-Secret-1", "tessel: unknown option '--pasword'"},
      {"install " + root + " --password Top-Secret-1 --pool 1.5",
       "tessel: --pool needs a whole number, not '1.5'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Has(r.err, c.err)) << r.err;
    EXPECT_TRUE(Has(r.err, "Try 'tessel install --help' for more information.")) << r.err;
    EXPECT_FALSE(Has(r.err, "Top-Secret-1")) << r.err;
    EXPECT_FALSE(Exists(Root()));
  }
}

// A folder that cannot be made: status 1 and the reason.
TEST_F(TesselInstall, UnwritableFolderFails) {
  const std::string blocker = dir_.write("plain-file", "x");
  const Result r = Run("install '" + blocker + "/inst' --password Top-Secret-1");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(Has(r.err, "tessel: cannot create folder " + blocker)) << r.err;
  EXPECT_FALSE(Has(r.err, "Top-Secret-1")) << r.err;
}

}  // namespace
