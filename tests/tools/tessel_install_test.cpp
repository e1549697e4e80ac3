// tessel install: the command-line front of the library's installer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include <tessel/platform/config/installation.h>
#include "tool_run.h"

namespace {

using tool_test::Count;
using tool_test::Has;
using tool_test::Result;
using tool_test::TesselTool;

// Masking with 0777 keeps only the permission bits, so a regular file at 0100600 gives 0600. A
// failed stat gives 0, so a missing path fails any mode check.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// stat follows symbolic links, so a link to a missing target counts as absent.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The text of element `name` in the first place it occurs in `xml`.
std::string Element(const std::string& xml, const std::string& name) {
  // Only an exact "<name>" tag matches, so an element carrying attributes is reported as absent.
  const std::string open = "<" + name + ">";
  const std::size_t start = xml.find(open);
  // "(absent)" can never equal a real value in these checks, so a missing element fails an
  // EXPECT_EQ.
  if (start == std::string::npos) return "(absent)";
  const std::size_t from = start + open.size();
  // With xml "<a><user>ops</user></a>" and name "user", start is 3 and from is 9. The closing tag
  // is at 12, which gives "ops". If the closing tag is missing, find returns npos and substr takes
  // the rest of the text.
  return xml.substr(from, xml.find("</" + name + ">", from) - from);
}

class TesselInstall : public TesselTool {
 protected:
  // Root is the installation folder most tests use.
  std::string Root() const { return dir_.file("inst"); }
  std::string Conf() const {
    // The file is read again on each call, so after a run Conf shows what that run wrote.
    return tessel_test::ReadFile(dir_.file("inst/etc/conf/sysconfigure.xml"));
  }
};

// Every option reaches the file, which is what the library's installer
// writes for the same options, octet for octet.
TEST_F(TesselInstall, WritesWhatTheInstallerWrites) {
  const std::string secret = "Pw<&>-secret-7";
  // --wait=250 shows that the NAME=VALUE form is accepted next to the spaced form.
  const Result r = Run("install '" + Root() + "' --type Oracle --user ops --password '" + secret +
                       "' --pool 3 --wait=250 --busy 900 --ip 10.1.2.3");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "installation ready in " + Root() + " (export QUORV_SERVER_PATH=" + Root() + ")\n");
  EXPECT_EQ(r.err, "");

  // The library's installer is run with the same values in another folder. Its sysconfigure.xml is
  // the reference the tool's file must equal byte for byte.
  QUORVcommon::InstallationOptions options;
  options.dbType = "Oracle";
  options.user = "ops";
  options.password = secret;
  options.poolSize = 3;
  options.waitTimeMs = 250;
  options.busyTimeoutMs = 900;
  options.primaryFixIP = "10.1.2.3";
  std::string error;
  // A return of 0 means success; on failure, error is printed with the assertion.
  ASSERT_EQ(0, QUORVcommon::CreateInstallation(dir_.file("lib"), options, &error)) << error;
  EXPECT_EQ(Conf(), tessel_test::ReadFile(dir_.file("lib/etc/conf/sysconfigure.xml")));
  EXPECT_EQ(Element(Conf(), "password"), "Pw&lt;&amp;&gt;-secret-7");
}

// The file holds passwords: the file and the database files are the
// owner's only, and so are the folders the command makes.
TEST_F(TesselInstall, FilesAndFoldersAreTheOwnersOnly) {
  ASSERT_EQ(Run("install '" + Root() + "'").status, 0);
  // Both database files must be 0600, the same mode as the configuration that holds the password.
  for (const char* file : {"etc/conf/sysconfigure.xml", "db/MCDB.db", "db/smdb.db"}) {
    EXPECT_EQ(ModeOf(Root() + "/" + file), 0600u) << file;
  }
  // The empty entry checks the installation folder itself.
  for (const char* folder : {"", "/etc", "/etc/conf", "/db"}) {
    EXPECT_EQ(ModeOf(Root() + folder), 0700u) << folder;
  }
}

// Without --password each installation gets its own random one, which a
// second run keeps; the defaults fill the rest.
TEST_F(TesselInstall, DefaultsAndARandomPassword) {
  ASSERT_EQ(Run("install '" + Root() + "'").status, 0);
  const std::string first = Conf();
  // A second run on the same folder with no --password must keep the first run's password.
  ASSERT_EQ(Run("install '" + Root() + "'").status, 0);
  const std::string second = Conf();

  const std::string password = Element(first, "password");
  // The generated password is 32 lowercase hexadecimal characters, and superPassword gets the same
  // value.
  EXPECT_EQ(password.size(), 32u);
  EXPECT_EQ(password.find_first_not_of("0123456789abcdef"), std::string::npos) << password;
  EXPECT_EQ(Element(first, "superPassword"), password);
  EXPECT_EQ(Element(second, "password"), password);
  // Another folder must get a different password, which shows it is made per installation.
  ASSERT_EQ(Run("install '" + dir_.file("other") + "'").status, 0);
  EXPECT_NE(Element(tessel_test::ReadFile(dir_.file("other/etc/conf/sysconfigure.xml")), "password"),
            password);

  // A default-constructed InstallationOptions holds the defaults the tool must write when given no
  // options.
  const QUORVcommon::InstallationOptions defaults;
  // Element finds the first <type>, which here is the database type, not a host's type.
  EXPECT_EQ(Element(first, "type"), defaults.dbType);
  EXPECT_EQ(Element(first, "user"), defaults.user);
  EXPECT_EQ(Element(first, "poolSize"), std::to_string(defaults.poolSize));
  EXPECT_EQ(Element(first, "waitTime"), std::to_string(defaults.waitTimeMs));
  EXPECT_EQ(Element(first, "busyTimeout"), std::to_string(defaults.busyTimeoutMs));
  EXPECT_EQ(Element(first, "primaryFixIP"), defaults.primaryFixIP);
}

// Running it again rewrites the configuration and keeps the databases.
TEST_F(TesselInstall, KeepsExistingDatabases) {
  // The length constructor keeps the bytes after the embedded \0. That makes 15 + 1 + 13 = 29
  // bytes, starting with the 16-byte SQLite header, so the file is taken as a database.
  const std::string rows("SQLite format 3\0registry rows", 29);
  dir_.write("inst/db/MCDB.db", rows);
  ASSERT_EQ(Run("install '" + Root() + "' --user first").status, 0);
  ASSERT_EQ(Run("install '" + Root() + "' --user second").status, 0);
  // Two runs rewrite the configuration but leave the database bytes untouched, and the file ends
  // at mode 0600.
  EXPECT_EQ(tessel_test::ReadFile(Root() + "/db/MCDB.db"), rows);
  EXPECT_EQ(ModeOf(Root() + "/db/MCDB.db"), 0600u);
  EXPECT_EQ(Element(Conf(), "user"), "second");
}

// A wrong command line writes nothing, says why on standard error and
// never repeats a password.
TEST_F(TesselInstall, BadCommandLines) {
  struct Case {
    // args is a std::string because most cases are built from the quoted root.
    std::string args;
    const char* err;
  };
  const std::string root = "'" + Root() + "'";
  // Every case must be refused with status 2 before anything is made. 2147483648 is one more than
  // the largest 32-bit int, so it is refused rather than wrapped. A --node port above 63535 is
  // refused, and nodes.conf gives each node a second port 2000 above its first (4222/6222,
  // 4300/6300), which stays within 65535.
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
      {"install " + root + " --type Foo", "tessel: --type is SQLServer, Sybase or Oracle, not 'Foo'"},
      {"install " + root + " --pool 0", "tessel: --pool needs at least 1 connection, not '0'"},
      {"install " + root + " --ip notanip",
       "tessel: --ip needs an IPv4 or IPv6 address, not 'notanip'"},
      {"install " + root + " --ip 10.1.2", "tessel: --ip needs an IPv4 or IPv6 address"},
      {"install " + root + " --host node1", "tessel: --host is NAME=ADDRESS[:TYPE], not 'node1'"},
      {"install " + root + " --host =10.0.0.1", "tessel: --host is NAME=ADDRESS[:TYPE]"},
      {"install " + root + " --host n=10.0.0.1:x", "tessel: --host is NAME=ADDRESS[:TYPE]"},
      {"install " + root + " --add-host n=host.example",
       "tessel: --add-host needs an IPv4 or IPv6 address, not 'host.example'"},
      {"install " + root + " --lib postgres --service \"host='db1\" --password Top-Secret-1",
       "tessel: --service is not a connection libpq can read: unterminated quoted string"},
      {"install " + root + " --lib postgres --service db1:99999",
       "tessel: --service is not a connection libpq can read: the port '99999'"},
      {"install " + root + " --lib postgres --service db1:x/tessel",
       "tessel: --service is not a connection libpq can read: the port 'x'"},
      {"install " + root + " --lib postgres --service :5432/tessel",
       "tessel: --service is not a connection libpq can read: no server host given"},
      {"install " + root + " --lib postgres --service 'host=db1.example dbname=tessel'",
       "tessel: a TCP connection to the database server needs its CA certificate"},
      {"install " + root + " --lib postgres --service 'host=/run/pg,db2 port=5432'",
       "tessel: a TCP connection to the database server needs its CA certificate"},
      {"install " + root + " --ca /etc/hostname", "tessel: --ca is for an installation on PostgreSQL"},
      {"install --check " + root + " --pool 2", "tessel: --check takes no other option"},
      {"install " + root + " --node a", "tessel: --node is NAME=ADDRESS[:PORT], not 'a'"},
      {"install " + root + " --node a=node.example",
       "tessel: --node needs an IPv4 or IPv6 address, not 'node.example'"},
      {"install " + root + " --node a.b=10.0.0.1",
       "tessel: --node: a node name is letters, digits, - and _, not 'a.b'"},
      {"install " + root + " --node a=10.0.0.1:0", "the port is a number from 1 to 63535"},
      {"install " + root + " --node a=10.0.0.1:64000", "the port is a number from 1 to 63535"},
      {"install " + root + " --node a=10.0.0.1 --node a=10.0.0.2",
       "tessel: --node a is given twice"},
      {"install " + root + " --node a=10.0.0.1 --host a=10.0.0.1",
       "tessel: --node and --add-node set the hosts"},
      {"install " + root + " --node a=10.0.0.1 --add-node b=10.0.0.2",
       "tessel: --node and --add-node cannot be given together"},
      {"install " + root + " --add-node b=10.0.0.2", "has no bus nodes yet: give them with --node"},
      {"install " + root + " --add-node b=10.0.0.2 --add-node c=10.0.0.3",
       "tessel: --add-node adds one node at a time"},
      {"install " + root + " --node a=10.0.0.1 --serves b=300/1",
       "tessel: --serves names node 'b', which is not a node of the bus"},
      {"install " + root + " --node a=10.0.0.1 --serves a=300", "'300' is not *, TYPE/HANDLE"},
      {"install " + root + " --node a=10.0.0.1 --serves a=300/x,*", "'300/x' is not *"},
      {"install " + root + " --node a=10.0.0.1 --serves a", "--serves is NAME=TYPE/HANDLE"},
      {"install " + root + " --node a=10.0.0.1 --bus-ca /etc/hostname",
       "--bus-ca: /etc/hostname holds no PEM certificate"},
      {"install " + root + " --bus-ca-key /etc/hostname",
       "--bus-ca-key: /etc/hostname holds no PEM private key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Run(c.args);
    // Status 2 is shared by every command-line refusal in this table, with nothing on standard
    // output.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Has(r.err, c.err)) << r.err;
    EXPECT_TRUE(Has(r.err, "Try 'tessel install --help' for more information.")) << r.err;
    // This holds even for the misspelled --pasword=Top-Secret-1: the message names only the
    // option, never its value.
    EXPECT_FALSE(Has(r.err, "Top-Secret-1")) << r.err;
    // Root() was never made, so no case may create it, not even part of it.
    EXPECT_FALSE(Exists(Root()));
  }
}

// A folder that cannot be made: status 1 and the reason.
TEST_F(TesselInstall, UnwritableFolderFails) {
  // blocker is a regular file, so blocker/inst cannot be a folder. That is a run-time failure,
  // status 1, not a refused command line.
  const std::string blocker = dir_.write("plain-file", "x");
  const Result r = Run("install '" + blocker + "/inst' --password Top-Secret-1");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(Has(r.err, "tessel: cannot create folder " + blocker)) << r.err;
  EXPECT_FALSE(Has(r.err, "Top-Secret-1")) << r.err;
}


// A local socket folder as host, which needs no CA certificate (see PostgresConnectionIsVerified).
const char kSocketService[] = "host=/run/tessel-pg dbname=tessel";

// A second run changes what it is told and keeps the rest: the password,
// the access library and its server, and what an operator added by hand.
TEST_F(TesselInstall, RerunKeepsWhatItIsNotTold) {
  ASSERT_EQ(Run("install '" + Root() + "' --lib postgres --service '" + kSocketService +
                "' --user ops --password Pw-1 --type Oracle")
                .status,
            0);
  std::string conf = Conf();
  // A hand-added element is put before the closing root tag; the second run must keep it.
  conf.insert(conf.find("</sysconfigure>"), "  <language>zh_CN</language>\n");
  dir_.write("inst/etc/conf/sysconfigure.xml", conf);

  // Only --pool is given, so every other value must come from the existing file.
  const Result r = Run("install '" + Root() + "' --pool 4");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string after = Conf();
  EXPECT_EQ(Element(after, "lib"), "postgres");
  EXPECT_EQ(Element(after, "serviceName"), kSocketService);
  EXPECT_EQ(Element(after, "user"), "ops");
  EXPECT_EQ(Element(after, "password"), "Pw-1");
  EXPECT_EQ(Element(after, "superPassword"), "Pw-1");
  EXPECT_EQ(Element(after, "type"), "Oracle");
  EXPECT_EQ(Element(after, "poolSize"), "4");
  EXPECT_EQ(Element(after, "language"), "zh_CN");
  // The installation uses postgres, so no db/ folder of SQLite files is made.
  EXPECT_FALSE(Exists(Root() + "/db"));
  EXPECT_EQ(ModeOf(Root() + "/etc/conf/sysconfigure.xml"), 0600u);
}

// Changing the access library of an installation is refused unless asked
// for, and said when done.
TEST_F(TesselInstall, ChangingTheAccessLibraryNeedsItsOption) {
  ASSERT_EQ(Run("install '" + Root() + "' --lib postgres --service '" + kSocketService + "'").status,
            0);
  const std::string before = Conf();
  // Switching to sqlite without --change-lib is refused with status 2. The file stays as it was
  // and no db/ is created.
  Result r = Run("install '" + Root() + "' --lib sqlite");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.err, "tessel: the installation in " + Root() +
                             " uses the access library postgres; add --change-lib to change it "
                             "to sqlite"))
      << r.err;
  EXPECT_EQ(Conf(), before);
  EXPECT_FALSE(Exists(Root() + "/db"));

  // The same library again is no change.
  EXPECT_EQ(Run("install '" + Root() + "' --lib postgres").status, 0);

  // With --change-lib the library switches. serviceName becomes db, the folder of the registry
  // files, the password is kept and MCDB.db is made.
  r = Run("install '" + Root() + "' --lib sqlite --change-lib");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "access library changed from postgres to sqlite: this node now keeps its "
                         "registry in the files of db\n"))
      << r.out;
  EXPECT_EQ(Element(Conf(), "lib"), "sqlite");
  EXPECT_EQ(Element(Conf(), "serviceName"), "db");
  EXPECT_EQ(Element(Conf(), "password"), Element(before, "password"));
  EXPECT_TRUE(Exists(Root() + "/db/MCDB.db"));
}

// A run that fails leaves the configuration as it was, octet for octet.
TEST_F(TesselInstall, RefusedRunsLeaveTheOldConfiguration) {
  // This makes a working installation whose configuration every refused run below must leave
  // unchanged.
  ASSERT_EQ(Run("install '" + Root() + "' --password Top-Secret-1").status, 0);
  const std::string before = Conf();
  struct Case {
    std::string args;
    std::string mcdb;  // content of db/MCDB.db for the run
    int status;
    std::string err;
  };
  // This is the 16-byte header, NUL included, that a real SQLite file starts with.
  const std::string header("SQLite format 3\0", 16);
  // The first four cases are refused command lines (status 2); the last two fail on the database
  // file (status 1). Only a "SQLite format 3" header passes, so "SQLite format 2" is refused.
  const Case cases[] = {
      {"--type Foo", "", 2, "not 'Foo'"},
      {"--pool 0", "", 2, "at least 1 connection"},
      {"--ip 300.1.1.1", "", 2, "--ip needs an IPv4 or IPv6 address"},
      {"--lib postgres --change-lib --service 'host=db1.example'", "", 2, "CA certificate"},
      {"--user other", "not a database", 1,
       "/db/MCDB.db is not an SQLite database file: restore it from a backup or move it away; "
       "nothing was written"},
      {"--user other", "SQLite format 2", 1, "is not an SQLite database file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args + " / " + c.mcdb);
    // The chosen content is written before each run; afterwards the file must still hold exactly
    // those bytes.
    dir_.write("inst/db/MCDB.db", c.mcdb);
    const Result r = Run("install '" + Root() + "' " + c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(Has(r.err, c.err)) << r.err;
    EXPECT_FALSE(Has(r.err, "Top-Secret-1")) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Conf(), before);
    EXPECT_EQ(tessel_test::ReadFile(Root() + "/db/MCDB.db"), c.mcdb);
  }
  // An empty file and a real database's header are both taken.
  for (const std::string& mcdb : {std::string(), header + "pages"}) {
    dir_.write("inst/db/MCDB.db", mcdb);
    EXPECT_EQ(Run("install '" + Root() + "' --user other").status, 0);
  }
}

// A configuration file that cannot be read is never replaced by guesses.
TEST_F(TesselInstall, UnreadableConfigurationIsRefused) {
  struct Case {
    const char* content;
    const char* err;
  };
  // One case is XML cut short; the other is well-formed but does not describe MCDB. Both fail with
  // status 1.
  const Case cases[] = {
      {"<sysconfigure><dbServers>", "is not well-formed XML: fix it, or move it away and install again"},
      {"<sysconfigure/>", "database MCDB is not described in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    dir_.write("inst/etc/conf/sysconfigure.xml", c.content);
    const Result r = Run("install '" + Root() + "' --pool 3");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, c.err)) << r.err;
    EXPECT_TRUE(Has(r.err, "nothing was written")) << r.err;
    // The unreadable file is left byte for byte, and no db/ folder appears.
    EXPECT_EQ(Conf(), c.content);
    EXPECT_FALSE(Exists(Root() + "/db"));
  }
}

// --ca copies the server's CA into the installation and makes the
// connection verify the server; a local socket folder needs no CA; plain
// TCP only when told --insecure.
TEST_F(TesselInstall, PostgresConnectionIsVerified) {
  // A minimal PEM certificate block is enough for --ca to accept the file here.
  const std::string pem = "-----BEGIN CERTIFICATE-----\nMIIBtest\n-----END CERTIFICATE-----\n";
  const std::string ca = File("ca.pem", pem);
  // The short form host:port/dbname becomes quoted libpq keywords. sslmode verify-full is added,
  // and sslrootcert points at the stored copy of the CA.
  Result r = Run("install '" + Root() + "' --lib postgres --service db1.example:5433/reg --ca " + ca);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string stored = Root() + "/etc/conf/dbserver-ca.pem";
  EXPECT_EQ(tessel_test::ReadFile(stored), pem);
  // The stored CA copy is 0644, since a certificate holds nothing secret.
  EXPECT_EQ(ModeOf(stored), 0644u);
  EXPECT_EQ(Element(Conf(), "serviceName"),
            "host='db1.example' port='5433' dbname='reg' sslmode='verify-full' sslrootcert='" +
                stored + "'");

  // A connection string keeps its keywords (in libpq's order); several
  // hosts fail over.
  r = Run("install '" + Root() + "' --service 'host=db1,db2 target_session_attrs=read-write "
          "sslmode=disable' --ca " + ca);
  ASSERT_EQ(r.status, 0) << r.err;
  // The given sslmode=disable is replaced by verify-full, the keywords come out in libpq's order,
  // and sslrootcert comes last.
  EXPECT_EQ(Element(Conf(), "serviceName"),
            "host='db1,db2' sslmode='verify-full' target_session_attrs='read-write' "
            "sslrootcert='" + stored + "'");
  // Later runs keep the verified connection.
  ASSERT_EQ(Run("install '" + Root() + "' --pool 2").status, 0);
  EXPECT_TRUE(Has(Element(Conf(), "serviceName"), "sslmode='verify-full'"));

  // Plain TCP is accepted only with --insecure; /run/pg is a socket folder, so it needs neither a
  // CA nor --insecure.
  ASSERT_EQ(Run("install '" + dir_.file("plain") + "' --lib postgres --service db1 --insecure").status,
            0);
  ASSERT_EQ(Run("install '" + dir_.file("local") + "' --lib postgres --service /run/pg").status, 0);

  r = Run("install '" + dir_.file("bad") + "' --lib postgres --service db1 --ca " +
          File("notpem", "text"));
  // A --ca file with no PEM certificate fails with status 1, and its installation folder is never
  // created.
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.err, "holds no PEM certificate")) << r.err;
  EXPECT_FALSE(Exists(dir_.file("bad")));
}

// --host gives the host list; --add-host adds a node to it, marking it
// distributed, and replaces a node of the same name.
TEST_F(TesselInstall, HostsOfSeveralNodes) {
  // A single --host gives one host entry of type 0.
  ASSERT_EQ(Run("install '" + Root() + "' --host node1=10.0.0.1").status, 0);
  EXPECT_EQ(Count(Conf(), "<host>"), 1u);
  EXPECT_TRUE(Has(Conf(), "<fixedServerName>node1</fixedServerName>")) << Conf();
  // The first <type> is the database type, left at its default here.
  EXPECT_EQ(Element(Conf(), "type"), "SQLServer");
  EXPECT_EQ(Count(Conf(), "<type>0</type>"), 1u);

  // With two hosts, a takes type 1 and b takes its given type 2. An IPv6 address written in
  // brackets is stored without them.
  ASSERT_EQ(Run("install '" + Root() + "' --host a=10.0.0.1 --host b=[fe80::1]:2").status, 0);
  EXPECT_EQ(Count(Conf(), "<host>"), 2u);
  EXPECT_EQ(Count(Conf(), "<type>1</type>"), 1u);
  EXPECT_EQ(Count(Conf(), "<type>2</type>"), 1u);
  EXPECT_TRUE(Has(Conf(), "<ip>fe80::1</ip>")) << Conf();

  // Node c is added with type 1. Node a is replaced in place by a new address and the type 0 it is
  // given, so there are three hosts, not four.
  ASSERT_EQ(Run("install '" + Root() + "' --add-host c=10.0.0.3 --add-host a=10.0.0.9:0").status, 0);
  const std::string conf = Conf();
  EXPECT_EQ(Count(conf, "<host>"), 3u);
  EXPECT_TRUE(Has(conf, "<fixedServerName>a</fixedServerName>\n      <ip>10.0.0.9</ip>\n"
                        "      <type>0</type>")) << conf;
  EXPECT_TRUE(Has(conf, "<fixedServerName>c</fixedServerName>\n      <ip>10.0.0.3</ip>\n"
                        "      <type>1</type>")) << conf;
}

// The nodes of the bus: the list, the hosts, the CA and each node's keys;
// every other node's part in a folder to copy; re-runs keep what exists.
TEST_F(TesselInstall, NodesOfTheBus) {
  // Node b has client port 4300, c has an IPv6 address, and only b is given --serves.
  const std::string bus = Root() + "/etc/bus";
  Result r = Run("install '" + Root() +
                 "' --node a=10.0.0.1 --node b=10.0.0.2:4300 --node c=fd00::3 "
                 "--serves b=300/2,400/*");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "node b: copy " + bus + "/out/b to its installation folder")) << r.out;
  EXPECT_TRUE(Has(r.out, "bus of 3 nodes, this one a")) << r.out;
  const std::string list = tessel_test::ReadFile(bus + "/nodes.conf");
  // Each nodes.conf line is name, address, client port, route port and what the node serves. Node
  // a, this installation, shows *, and c, with nothing given, shows -.
  for (const char* line : {"\na 10.0.0.1 4222 6222 *\n", "\nb 10.0.0.2 4300 6300 300/2,400/*\n",
                           "\nc fd00::3 4222 6222 -\n"}) {
    EXPECT_TRUE(Has(list, line)) << line << list;
  }
  // Every bus node also becomes a host of type 1 in the configuration.
  EXPECT_EQ(Count(Conf(), "<type>1</type>"), 3u) << Conf();
  EXPECT_TRUE(Has(Conf(), "<fixedServerName>b</fixedServerName>\n      <ip>10.0.0.2</ip>")) << Conf();

  // Private parts are the owner's only; this node's keys in node/, the
  // others' under out/ with the list and the configuration.
  const struct {
    std::string path;
    mode_t mode;
  } files[] = {
      {bus + "/ca/ca.key", 0600},          {bus + "/ca/ca.pem", 0644},
      {bus + "/node/server.key", 0600},    {bus + "/node/client.key", 0600},
      {bus + "/node/server.pem", 0644},    {bus + "/out", 0700},
      {bus + "/out/b/etc/bus/node/server.key", 0600},
      {bus + "/out/b/etc/bus/node/client.key", 0600},
      {bus + "/out/c/etc/bus/node/client.pem", 0644},
      {bus + "/out/b/etc/conf/sysconfigure.xml", 0600},
      {bus + "/out/b/etc/bus/nodes.conf", 0644},
  };
  // Private keys and the configuration are 0600, certificates and the list are 0644, and out/ is
  // 0700.
  for (const auto& f : files) {
    EXPECT_EQ(ModeOf(f.path), f.mode) << f.path;
  }
  EXPECT_EQ(tessel_test::ReadFile(bus + "/node/name"), "a\n");
  EXPECT_EQ(tessel_test::ReadFile(bus + "/out/b/etc/bus/node/name"), "b\n");
  EXPECT_EQ(tessel_test::ReadFile(bus + "/out/b/etc/bus/nodes.conf"), list);
  // This node has no folder under out/, and b's part carries no ca/: the CA's key stays on this
  // node.
  EXPECT_FALSE(Exists(bus + "/out/a"));
  EXPECT_FALSE(Exists(bus + "/out/b/etc/bus/ca"));
  // The certificates verify with the CA and name the node.
  const std::string verify = "openssl verify -CAfile '" + bus + "/ca/ca.pem' '" + bus +
                             "/out/b/etc/bus/node/server.pem' '" + bus +
                             "/out/b/etc/bus/node/client.pem' >/dev/null 2>&1";
  // openssl verify returns 0 only when both of b's certificates chain to this installation's CA.
  EXPECT_EQ(std::system(verify.c_str()), 0);
  const std::string subject = dir_.file("subject");
  const std::string show = "openssl x509 -noout -subject -ext subjectAltName -in '" + bus +
                           "/out/c/etc/bus/node/server.pem' > '" + subject +
                           "' && openssl x509 -noout -subject -in '" + bus +
                           "/out/c/etc/bus/node/client.pem' >> '" + subject + "'";
  ASSERT_EQ(std::system(show.c_str()), 0);
  // openssl prints the IPv6 address in the SAN expanded and in capitals; the subject must be CN =
  // c.
  EXPECT_TRUE(Has(tessel_test::ReadFile(subject), "IP Address:FD00:0:0:0:0:0:0:3"))
      << tessel_test::ReadFile(subject);
  EXPECT_TRUE(Has(tessel_test::ReadFile(subject), "subject=CN = c\n"))
      << tessel_test::ReadFile(subject);

  // A re-run keeps the CA, the keys and the list; adding a node keeps them
  // too and adds the node's part.
  const std::string ca = tessel_test::ReadFile(bus + "/ca/ca.key");
  const std::string key = tessel_test::ReadFile(bus + "/node/client.key");
  const std::string bKey = tessel_test::ReadFile(bus + "/out/b/etc/bus/node/client.key");
  ASSERT_EQ(Run("install '" + Root() + "' --pool 3").status, 0);
  EXPECT_EQ(tessel_test::ReadFile(bus + "/nodes.conf"), list);
  // c's folder was copied and deleted: it gets the new list, no new keys.
  ASSERT_EQ(std::system(("rm -r '" + bus + "/out/c'").c_str()), 0);
  r = Run("install '" + Root() + "' --add-node d=10.0.0.4 --serves d=500/1");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "node d: copy " + bus + "/out/d to its installation folder")) << r.out;
  for (const char* node : {"b", "c"}) {
    SCOPED_TRACE(node);
    const std::string out = bus + "/out/" + node;
    // Each existing node, b and the deleted c, gets only the new list, with instructions to copy
    // it and reload there.
    EXPECT_TRUE(Has(r.out, "node " + std::string(node) + ": copy " + out +
                               "/etc/bus/nodes.conf to its etc/bus/nodes.conf, then run tessel "
                               "bus --reload there\n"))
        << r.out;
    EXPECT_EQ(tessel_test::ReadFile(out + "/etc/bus/nodes.conf"),
              tessel_test::ReadFile(bus + "/nodes.conf"));
    EXPECT_EQ(ModeOf(out + "/etc/bus/nodes.conf"), 0644u);
    EXPECT_EQ(ModeOf(out), 0700u);
  }
  // Node c's recreated folder holds just etc/bus/nodes.conf: no keys and no configuration.
  EXPECT_FALSE(Exists(bus + "/out/c/etc/bus/node"));
  EXPECT_FALSE(Exists(bus + "/out/c/etc/conf"));
  EXPECT_TRUE(Has(r.out, "bus of 4 nodes, this one a: run tessel bus --reload here too")) << r.out;
  EXPECT_TRUE(Has(tessel_test::ReadFile(bus + "/nodes.conf"), "\nd 10.0.0.4 4222 6222 500/1\n"));
  EXPECT_TRUE(Has(tessel_test::ReadFile(bus + "/nodes.conf"), "\nb 10.0.0.2 4300 6300 300/2,400/*\n"));
  EXPECT_EQ(Count(Conf(), "<host>"), 4u);
  EXPECT_EQ(ModeOf(bus + "/out/d/etc/bus/node/client.key"), 0600u);
  EXPECT_EQ(tessel_test::ReadFile(bus + "/ca/ca.key"), ca);
  EXPECT_EQ(tessel_test::ReadFile(bus + "/node/client.key"), key);
  EXPECT_EQ(tessel_test::ReadFile(bus + "/out/b/etc/bus/node/client.key"), bKey);

  // Only the node that holds the CA can add nodes.
  const std::string copy = dir_.file("b-node");
  // A copy of b's part acts as node b's own installation. It has no ca/, so adding a node there is
  // refused.
  ASSERT_EQ(std::system(("cp -a '" + bus + "/out/b' '" + copy + "'").c_str()), 0);
  r = Run("install '" + copy + "' --add-node e=10.0.0.5");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.err, "holds no bus CA: add nodes on the node that made them")) << r.err;
}

// A CA the operator gives signs the nodes' certificates; one that is not a
// pair with its key is refused before anything is written.
TEST_F(TesselInstall, NodesSignedByAGivenCa) {
  const std::string ca = dir_.file("ca");
  const std::string make =
      "mkdir -p '" + ca + "' && cd '" + ca +
      "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key "
      "-out ca.pem -days 2 -subj /CN=ops -addext basicConstraints=critical,CA:TRUE >/dev/null "
      "2>&1 && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "
      "other.key -out other.pem -days 2 -subj /CN=other >/dev/null 2>&1";
  // Two self-signed P-256 pairs are made: ca, marked CA:TRUE, and other, whose key does not belong
  // to ca.pem.
  ASSERT_EQ(std::system(make.c_str()), 0);
  const std::string bus = Root() + "/etc/bus";
  Result r = Run("install '" + Root() + "' --node a=10.0.0.1 --node b=10.0.0.2 --bus-ca '" + ca +
                 "/ca.pem' --bus-ca-key '" + ca + "/ca.key'");
  ASSERT_EQ(r.status, 0) << r.err;
  // The given CA certificate is copied byte for byte, and its key is stored owner-only.
  EXPECT_EQ(tessel_test::ReadFile(bus + "/ca/ca.pem"), tessel_test::ReadFile(ca + "/ca.pem"));
  EXPECT_EQ(ModeOf(bus + "/ca/ca.key"), 0600u);
  // b's client certificate must verify against the operator's CA file itself.
  EXPECT_EQ(std::system(("openssl verify -CAfile '" + ca + "/ca.pem' '" + bus +
                         "/out/b/etc/bus/node/client.pem' >/dev/null 2>&1")
                            .c_str()),
            0);
  r = Run("install '" + dir_.file("mismatch") + "' --node a=10.0.0.1 --bus-ca '" + ca +
          "/ca.pem' --bus-ca-key '" + ca + "/other.key'");
  // A key that does not belong to the certificate is refused with status 2 before the mismatch
  // folder is created.
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.err, "the CA's key is not the key of its certificate")) << r.err;
  EXPECT_FALSE(Exists(dir_.file("mismatch")));
  // Giving --bus-ca and --bus-ca-key again to the installation that already has its nodes is
  // refused with status 2.
  EXPECT_EQ(Run("install '" + Root() + "' --bus-ca '" + ca + "/ca.pem' --bus-ca-key '" + ca +
                "/ca.key'")
                .status,
            2);
}

// --check opens what the configuration names and fails on what does not work.
TEST_F(TesselInstall, CheckFindsWhatIsBroken) {
  // --check on a folder that does not exist fails with status 1; its report goes to standard
  // output.
  Result r = Run("install --check '" + Root() + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.out, "does not exist: run tessel install " + Root())) << r.out;

  ASSERT_EQ(Run("install '" + Root() + "'").status, 0);
  r = Run("install --check '" + Root() + "'");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Each report line is a label, ok or FAIL, and the detail.
  EXPECT_TRUE(Has(r.out, "database file  ok    " + Root() + "/db/MCDB.db\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "schema         ok    version 0 of ")) << r.out;
  EXPECT_TRUE(Has(r.out, "the installation works\n")) << r.out;

  // Removing one database file makes the check fail on that file and on the whole installation.
  std::remove((Root() + "/db/smdb.db").c_str());
  r = Run("install --check '" + Root() + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.out, "database file  FAIL  " + Root() + "/db/smdb.db is missing\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "the installation does not work\n")) << r.out;

  // The configuration is cut to an unclosed root tag, which --check reports as a failure.
  dir_.write("inst/etc/conf/sysconfigure.xml", "<sysconfigure>");
  r = Run("install --check '" + Root() + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.out, "configuration  FAIL")) << r.out;
}

// --check on a node of several also looks at the bus: the list names this
// node, private keys are the owner's only, node certificates verify
// against the installation's CA.
TEST_F(TesselInstall, CheckLooksAtTheBus) {
  // Two nodes are installed, so --check also reports the list, this node, the keys and the
  // certificates.
  ASSERT_EQ(Run("install '" + Root() + "' --node a=10.0.0.1 --node b=10.0.0.2").status, 0);
  Result r = Run("install --check '" + Root() + "'");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string bus = Root() + "/etc/bus";
  for (const std::string& line :
       {"bus nodes      ok    " + bus + "/nodes.conf: a 10.0.0.1:4222, b 10.0.0.2:4222\n",
        std::string("this node      ok    a\n"),
        "private key    ok    " + bus + "/ca/ca.key (owner only)\n",
        "private key    ok    " + bus + "/out/b/etc/bus/node/client.key (owner only)\n",
        "certificate    ok    " + bus + "/node/server.pem (signed by " + bus + "/ca/ca.pem)\n"}) {
    EXPECT_TRUE(Has(r.out, line)) << line << r.out;
  }
  // A certificate of another installation's CA.
  ASSERT_EQ(Run("install '" + dir_.file("other") + "' --node x=10.0.0.9").status, 0);
  const std::string foreign = dir_.file("other/etc/bus/node/client.pem");

  // Each case copies the whole installation with cp -a, which keeps modes, and breaks one thing in
  // the copy's etc/bus. '@' in says stands for that copy's etc/bus.
  const struct {
    const char* what;
    std::string change;  // a shell command run in the copy's etc/bus
    std::string says;    // the line that fails, after the copy's etc/bus
  } cases[] = {
      {"a key open to the group", "chmod 640 node/server.key",
       "private key    FAIL  @/node/server.key is mode 0640, open to others: it must be 0600 "
       "(chmod 600 @/node/server.key)"},
      {"the CA's key open to all", "chmod 644 ca/ca.key", "private key    FAIL  @/ca/ca.key is mode 0644"},
      {"another node's key, not yet copied", "chmod 604 out/b/etc/bus/node/client.key",
       "private key    FAIL  @/out/b/etc/bus/node/client.key is mode 0604"},
      {"a key missing", "rm node/client.key", "private key    FAIL  @/node/client.key is missing"},
      {"a certificate of another CA", "cp '" + foreign + "' out/b/etc/bus/node/client.pem",
       "certificate    FAIL  @/out/b/etc/bus/node/client.pem does not verify against @/ca/ca.pem: "
       "unable to get local issuer certificate"},
      {"this node not listed", "echo z > node/name",
       "this node      FAIL  z (@/node/name) is not in @/nodes.conf"},
      {"the list unreadable", "echo 'a 10.0.0.1 4222' >> nodes.conf", "bus nodes      FAIL  @/nodes.conf line "},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string copy = dir_.file("copy" + std::to_string(++n));
    // The change runs inside the copy's etc/bus, so the relative paths in c.change point into the
    // copy.
    ASSERT_EQ(std::system(("cp -a '" + Root() + "' '" + copy + "' && cd '" + copy + "/etc/bus' && " +
                           c.change)
                              .c_str()),
              0);
    std::string says = c.says;
    // Each '@' is replaced by the copy's etc/bus, so "@/ca/ca.key" becomes copy +
    // "/etc/bus/ca/ca.key".
    for (std::size_t at = says.find('@'); at != std::string::npos; at = says.find('@', at))
      says.replace(at, 1, copy + "/etc/bus");
    r = Run("install --check '" + copy + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.out, says)) << says << "\n" << r.out;
    // Exactly one FAIL line shows that one broken item is reported once and the other checks still
    // pass.
    EXPECT_EQ(Count(r.out, "FAIL"), 1u) << r.out;
    EXPECT_TRUE(Has(r.out, "the installation does not work\n")) << r.out;
  }
}

}  // namespace
