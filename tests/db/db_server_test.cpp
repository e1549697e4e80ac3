/*
 * Tests the two database-server singletons and the login helpers and password wipers around them.
 * One server reads the registry entry looked up by database name. The other reads the last group
 * under /sysconfigure/dbServers of the XML file. Each fixture test writes a configuration through
 * InstallFixture and then calls Instance; a test that rewrites the file calls Destroy before the
 * next Instance so the new text is read. LogCapture collects the framework log lines issued while
 * it lives, so tests build it just before the calls whose messages they check. The FreeProbe tests
 * look into freed heap blocks and skip when the probe is off.
 */
#include <tessel/db_server.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "db/login_record.h"
#include "support/free_probe.h"
#include "support/install_fixture.h"
#include <tessel/platform/log/log_process.h>
#include <tessel/platform/rwdb/rwdb.h>

namespace {

using tessel_test::FreeProbe;
using db_test::InstallFixture;
using Tessel::CDefaultDBServer;
using Tessel::CXmlDBServer;

// A holder that keeps what it is handed.
class KeptPassword : public AutoPassword {
 public:
  const char* Get() const override { return value_.c_str(); }
  std::size_t Length() const override { return value_.size(); }
  // Clear goes through ClearPasswd, which the wiping tests show zeroes every byte but keeps the
  // length, so Get afterwards yields NUL bytes that read as an empty C string.
  void Clear() override { Tessel::ClearPasswd(value_); }
  // Assigning into the std::string copies the text, so the holder keeps the password after the
  // caller's buffer is wiped.
  void Set(const char* password) override { value_ = password; }

 private:
  std::string value_;
};

// Searches every captured line for text as a substring, so a secret is caught anywhere in any line
// even where the whole line cannot be predicted.
bool AnyLogHolds(const LogCapture& cap, const std::string& text) {
  for (const std::string& t : cap.texts()) {
    if (t.find(text) != std::string::npos) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Server type

struct TypeCase {
  // The type text written into the configuration; code and dbType are what both servers and
  // GetDbType must derive from it.
  const char* text;
  unsigned long code;
  Tessel::DatebaseType dbType;
};

class ServerTypeTest : public InstallFixture, public ::testing::WithParamInterface<TypeCase> {};

// For a text with no known name, both servers log the same CDefaultDBServer::Init line with the
// text upper-cased, so two lines are counted. For example, "MySql 8" must give exactly two lines
// ending in MYSQL 8, and a known type gives none.
TEST_P(ServerTypeTest, BothServersMatchTheUpperCasedTypeText) {
  const TypeCase& c = GetParam();
  config_.type = c.text;
  WriteConfig(config_);
  LogCapture cap;
  EXPECT_EQ(CDefaultDBServer::Instance()->DBMSType(), c.code);
  EXPECT_EQ(CXmlDBServer::Instance()->DBMSType(), c.code);
  EXPECT_EQ(Tessel::GetDbType(), c.dbType);
  std::string upper = c.text;
  // Casting to unsigned char first keeps bytes above 127 out of the negative range that toupper
  // does not accept.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const std::string unknown = "[Frame][CDefaultDBServer::Init] unknown DataBase type:" + upper;
  std::size_t logged = 0;
  // Counts exact matches instead of testing for presence, so a server that logged twice or not at
  // all fails.
  for (const std::string& t : cap.texts()) logged += t == unknown;
  EXPECT_EQ(logged, c.code == 0 ? 2u : 0u);
}

// The mixed texts pin down precedence: "sybase or sqlserver" must give 3 like SQLServer, and
// "Oracle on Sybase" must give 7 like Sybase. So SQLServer outranks Sybase and Sybase outranks
// Oracle; an empty text is unknown.
INSTANTIATE_TEST_SUITE_P(
    Types, ServerTypeTest,
    ::testing::Values(TypeCase{"Microsoft SQLServer 2005", 3, Tessel::DB_SQLSERVER},
                      TypeCase{"oracle10g", 5, Tessel::DB_ORACLE},
                      TypeCase{"Sybase ASE", 7, Tessel::DB_SYBASE},
                      TypeCase{"sybase or sqlserver", 3, Tessel::DB_SQLSERVER},
                      TypeCase{"Oracle on Sybase", 7, Tessel::DB_SYBASE},
                      TypeCase{"MySql 8", 0, Tessel::DB_UNKNOWN},
                      TypeCase{"", 0, Tessel::DB_UNKNOWN}));

// ---------------------------------------------------------------------------
// Default server

using DefaultServerTest = InstallFixture;

// The default server takes lib and server from the fixture's registry entry and logs in as
// mcdbuser. Its plain LoginPassword accessor must answer an empty text; the password comes out
// only through an AutoPassword holder.
TEST_F(DefaultServerTest, ReadsTheRegistryDescriptionWithoutItsPassword) {
  LogCapture cap;
  CDefaultDBServer* server = CDefaultDBServer::Instance();
  ASSERT_NE(server, nullptr);
  // A second Instance call must return the same object.
  EXPECT_EQ(server, CDefaultDBServer::Instance());
  EXPECT_EQ(server->AccessLib(), server_.lib);
  EXPECT_EQ(server->ServerName(), server_.server);
  EXPECT_STREQ(server->LoginUser(), "mcdbuser");
  EXPECT_STREQ(server->LoginPassword(), "");
  EXPECT_EQ(server->DBMSType(), 3u);
  // A well-formed entry of a known type logs nothing.
  EXPECT_TRUE(cap.texts().empty());

  KeptPassword holder;
  server->LoginPassword(holder);
  EXPECT_STREQ(holder.Get(), "Pw-mcdb-1");
}

// Deleting sysconfigure.xml makes the lookup fail with error 1. Init still goes on: the type text
// is empty, so the unknown-type line follows with nothing after the colon.
TEST_F(DefaultServerTest, ConfigurationErrorLeavesEveryTextEmpty) {
  ::unlink(dir_.file("etc/conf/sysconfigure.xml").c_str());
  LogCapture cap;
  CDefaultDBServer* server = CDefaultDBServer::Instance();
  ASSERT_NE(server, nullptr);
  EXPECT_STREQ(server->AccessLib(), "");
  EXPECT_STREQ(server->ServerName(), "");
  EXPECT_STREQ(server->LoginUser(), "");
  EXPECT_EQ(server->DBMSType(), 0u);
  EXPECT_EQ(cap.texts(),
            (std::vector<std::string>{
                "[Frame][CDefaultDBServer::Init] sysConf.getDBServerInfoByDBName return error:1.",
                "[Frame][CDefaultDBServer::Init] unknown DataBase type:"}));
}

// Eight threads race on the first Instance and all must see one object. Destroy may run twice in a
// row, and Instance afterwards builds a new server instead of returning null.
TEST_F(DefaultServerTest, SingletonIsCreatedOnceUnderConcurrentFirstUse) {
  std::vector<CDefaultDBServer*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = CDefaultDBServer::Instance(); });
  }
  for (auto& t : threads) t.join();
  for (CDefaultDBServer* p : seen) EXPECT_EQ(p, seen[0]);
  CDefaultDBServer::Destroy();
  CDefaultDBServer::Destroy();  // a second Destroy does nothing
  EXPECT_NE(CDefaultDBServer::Instance(), nullptr);
}

// The two classes keep separate singletons: the default one logs in as the registry user mcdbuser,
// the XML one as the superUser sa.
TEST_F(DefaultServerTest, EachDescriptionKeepsAnInstanceOfItsOwn) {
  CDefaultDBServer* byConfig = CDefaultDBServer::Instance();
  CXmlDBServer* byXml = CXmlDBServer::Instance();
  ASSERT_NE(byConfig, nullptr);
  ASSERT_NE(byXml, nullptr);
  EXPECT_NE(static_cast<void*>(byConfig), static_cast<void*>(byXml));
  EXPECT_STREQ(byConfig->LoginUser(), "mcdbuser");
  EXPECT_STREQ(byXml->LoginUser(), "sa");

  // Destroying the XML singleton must leave the default one at its old address, and the next XML
  // Instance builds a new one from the file.
  CXmlDBServer::Destroy();
  EXPECT_EQ(CDefaultDBServer::Instance(), byConfig);
  EXPECT_STREQ(CDefaultDBServer::Instance()->LoginUser(), "mcdbuser");
  EXPECT_STREQ(CXmlDBServer::Instance()->LoginUser(), "sa");
}

// ---------------------------------------------------------------------------
// XML server

using XmlServerTest = InstallFixture;

// With two groups under dbServers, the second one, smdb, supplies every field. Its lack of user
// and password does not matter, because the login user is superUser. "Oracle 10g" gives code 5,
// and no line is logged.
TEST_F(XmlServerTest, LastGroupWinsAndSuperUserIsTheLogin) {
  WriteConfigText(
      "<sysconfigure><dbServers>"
      "<MCDB><lib>sqlite</lib><serviceName>/a</serviceName><superUser>sa1</superUser>"
      "<type>SQLServer</type><user>u</user><password>p1</password></MCDB>"
      "<smdb><lib>other</lib><serviceName>/b</serviceName><superUser>sa2</superUser>"
      "<type>Oracle 10g</type></smdb>"
      "</dbServers></sysconfigure>");
  LogCapture cap;
  CXmlDBServer* server = CXmlDBServer::Instance();
  ASSERT_NE(server, nullptr);
  EXPECT_STREQ(server->AccessLib(), "other");
  EXPECT_STREQ(server->ServerName(), "/b");
  EXPECT_STREQ(server->LoginUser(), "sa2");
  EXPECT_EQ(server->DBMSType(), 5u);
  EXPECT_TRUE(cap.texts().empty());
}

// Items are read in order, and the group is abandoned at the first missing one. lib is kept as
// sqlite, but serviceName is absent, so ServerName, LoginUser and the type stay empty although
// superUser and type are in the file.
TEST_F(XmlServerTest, GroupStopsAtItsFirstMissingItem) {
  WriteConfigText(
      "<sysconfigure><dbServers>"
      "<MCDB><lib>sqlite</lib><superUser>sa</superUser><type>SQLServer</type></MCDB>"
      "</dbServers></sysconfigure>");
  LogCapture cap;
  CXmlDBServer* server = CXmlDBServer::Instance();
  EXPECT_STREQ(server->AccessLib(), "sqlite");
  EXPECT_STREQ(server->ServerName(), "");
  EXPECT_STREQ(server->LoginUser(), "");
  EXPECT_EQ(server->DBMSType(), 0u);
  EXPECT_EQ(cap.texts(),
            (std::vector<std::string>{
                "[Frame]Fail to get config item servicename from /sysconfigure/dbServers/MCDB/",
                "[Frame][CDefaultDBServer::Init] unknown DataBase type:"}));
}

// Each case adds one more item in reading order, so the first log line names the next item: lib is
// reported as dbserver, then servicename, superUser and port. Each message carries the group path
// /sysconfigure/dbServers/G/.
TEST_F(XmlServerTest, MissingItemMessagesNameTheItem) {
  struct {
    const char* items;
    const char* message;
  } cases[] = {
      {"", "Fail to get config item dbserver from %s"},
      {"<lib>l</lib>", "Fail to get config item servicename from %s"},
      {"<lib>l</lib><serviceName>s</serviceName>", "Fail to get config item superUser from %s"},
      {"<lib>l</lib><serviceName>s</serviceName><superUser>u</superUser>",
       "Fail to get config item port from %s"},
  };
  for (const auto& c : cases) {
    WriteConfigText(std::string("<sysconfigure><dbServers><G>") + c.items +
                    "<x/></G></dbServers></sysconfigure>");
    LogCapture cap;
    CXmlDBServer::Instance();
    char expected[256];
    std::snprintf(expected, sizeof(expected), c.message, "/sysconfigure/dbServers/G/");
    ASSERT_FALSE(cap.texts().empty());
    EXPECT_EQ(cap.texts()[0], std::string("[Frame]") + expected);
    // Destroy drops the singleton so the next Instance parses the rewritten file and logs again.
    CXmlDBServer::Destroy();
  }
}

// An empty dbServers has no group to read, so no missing-item line appears; only the unknown-type
// line for the empty type text is logged.
TEST_F(XmlServerTest, NoGroupLeavesFieldsEmpty) {
  WriteConfigText("<sysconfigure><dbServers/></sysconfigure>");
  LogCapture cap;
  CXmlDBServer* server = CXmlDBServer::Instance();
  ASSERT_NE(server, nullptr);
  EXPECT_STREQ(server->AccessLib(), "");
  EXPECT_EQ(server->DBMSType(), 0u);
  EXPECT_EQ(cap.texts(), (std::vector<std::string>{
                             "[Frame][CDefaultDBServer::Init] unknown DataBase type:"}));
}

// A file that does not parse gives one load-failure line and none of the later messages, not even
// the unknown-type line.
TEST_F(XmlServerTest, UnreadableFileIsLoggedAndLeavesAnEmptyServer) {
  WriteConfigText("<sysconfigure><dbServers>");  // not well-formed
  LogCapture cap;
  CXmlDBServer* server = CXmlDBServer::Instance();
  ASSERT_NE(server, nullptr);
  EXPECT_STREQ(server->AccessLib(), "");
  // The log must show the doubled slash exactly: for a directory /t the expected text ends in
  // /t//etc/conf/sysconfigure.xml.
  std::string path = dir_.path() + "/";
  path += "/etc/conf/sysconfigure.xml";
  EXPECT_EQ(cap.texts(), (std::vector<std::string>{"[Frame]Fail to load file: " + path}));
}

// Unlike the default server, the XML server's plain accessor returns the password itself, and the
// holder form returns the same text.
TEST_F(XmlServerTest, LoginPasswordIsTheRegistryPassword) {
  CXmlDBServer* server = CXmlDBServer::Instance();
  EXPECT_STREQ(server->LoginPassword(), "Pw-mcdb-1");
  KeptPassword holder;
  server->LoginPassword(holder);
  EXPECT_STREQ(holder.Get(), "Pw-mcdb-1");
}

// ---------------------------------------------------------------------------
// Logins

using LoginTest = InstallFixture;

// Looking up smdb gives the registry pair mcdbuser and its password. An unknown name gives an
// empty pair and logs error 2, where a missing file gave error 1.
TEST_F(LoginTest, FrameGetUserInfoAnswersThePairOfTheNamedDatabase) {
  Tessel::s_DBUserInfo info = Tessel::FrameGetUserInfo("smdb");
  EXPECT_EQ(info.user, "mcdbuser");
  EXPECT_EQ(info.password, "Pw-mcdb-1");

  LogCapture cap;
  Tessel::s_DBUserInfo none = Tessel::FrameGetUserInfo("nosuchdb");
  EXPECT_EQ(none.user, "");
  EXPECT_EQ(none.password, "");
  EXPECT_EQ(cap.texts(),
            (std::vector<std::string>{
                "[Frame][FrameGetUserInfo] sysConf.getDBServerInfoByDBName return error:2."}));
}

// When the registered type is Oracle, the lookup gives an empty pair even for MCDB.
TEST_F(LoginTest, OracleRegistryGivesAnEmptyPair) {
  config_.type = "Oracle 11g";
  WriteConfig(config_);
  Tessel::s_DBUserInfo info = Tessel::FrameGetUserInfo("MCDB");
  EXPECT_EQ(info.user, "");
  EXPECT_EQ(info.password, "");
}

// The record takes lib and service name from the registry entry, plus the super login sa with its
// own password rather than the mcdbuser pair. With the configuration deleted, the call returns -1.
TEST_F(LoginTest, FillMCDBLoginRecordReadsTheSuperLogin) {
  Tessel::MCDBLoginRecord record;
  ASSERT_EQ(Tessel::FillMCDBLoginRecord(record), 0);
  EXPECT_EQ(record.accessLib, server_.lib);
  EXPECT_EQ(record.serviceName, server_.server);
  EXPECT_EQ(record.superUser, "sa");
  EXPECT_EQ(record.superPassword, "Super-Pw-9");
  EXPECT_EQ(record.dbName, "MCDB");

  ::unlink(dir_.file("etc/conf/sysconfigure.xml").c_str());
  Tessel::MCDBLoginRecord none;
  EXPECT_EQ(Tessel::FillMCDBLoginRecord(none), -1);
}

// ---------------------------------------------------------------------------
// Wiping

TEST(ClearPasswdTest, WritesZeroOctetsKeepingTheLength) {
  std::string s = "abcde";
  // The string form zeroes every byte but keeps size 5, so the result is five NUL characters, not
  // an empty string.
  Tessel::ClearPasswd(s);
  EXPECT_EQ(s, std::string(5, '\0'));

  char buf[] = "secret";
  // The pointer form clears only the first n bytes: n = 3 on "secret" leaves "ret" in place.
  Tessel::ClearPasswd(buf, 3);
  EXPECT_EQ(std::string(buf, 6), std::string("\0\0\0ret", 6));
  Tessel::ClearPasswd(nullptr, 4);  // harmless
  std::string empty;
  // An empty string stays empty rather than gaining bytes.
  Tessel::ClearPasswd(empty);
  EXPECT_TRUE(empty.empty());
}

// PasswdWiper leaves the text alone while it lives and writes 0xCC over all seven bytes when its
// scope ends, keeping the size.
TEST(PasswdWiperTest, OverwritesWithCCWhenTheScopeEnds) {
  std::string s = "hunter2";
  {
    Tessel::PasswdWiper wipe(s);
    EXPECT_EQ(s, "hunter2");
  }
  EXPECT_EQ(s, std::string(7, '\xCC'));
}

// Placement new into a local buffer lets the test read the object's bytes after its destructor has
// run. A short password stays inside the object, so the destructor must overwrite it there: the
// buffer must no longer hold the text and must hold eight 0xCC bytes, one per character.
TEST(UserInfoTest, DestructorOverwritesAShortPasswordInPlace) {
  alignas(Tessel::s_DBUserInfo) unsigned char storage[sizeof(Tessel::s_DBUserInfo)];
  auto* info = new (storage) Tessel::s_DBUserInfo();
  info->user = "u";
  info->password = "short-pw";  // kept inside the object
  // The copy shows that copying carries the password before the original is destroyed.
  Tessel::s_DBUserInfo copy = *info;
  EXPECT_EQ(copy.password, "short-pw");
  info->~s_DBUserInfo();
  const std::string bytes(reinterpret_cast<const char*>(storage), sizeof(storage));
  EXPECT_EQ(bytes.find("short-pw"), std::string::npos);
  EXPECT_NE(bytes.find(std::string(8, '\xCC')), std::string::npos);
}

// A password too long for the inline buffer lives in a heap block. The probe, armed only around
// delete, requires that no freed block still holds the text and that at least one holds a 0xCC run
// of its length. So the wipe must happen before the block is freed.
TEST(UserInfoTest, DestructorOverwritesALongPasswordBeforeItIsFreed) {
  if (!FreeProbe::Enabled()) GTEST_SKIP() << "freed-block probe disabled";
  const std::string secret = "a-long-password-kept-on-the-heap-0123456789";
  auto* info = new Tessel::s_DBUserInfo();
  info->password = secret;
  FreeProbe probe(secret);
  delete info;
  EXPECT_EQ(probe.BlocksWithSecret(), 0u);
  EXPECT_GE(probe.BlocksWiped(), 1u);
}

using ServerWipeTest = InstallFixture;

// A short and a heap-sized password are both checked, since they live in different places. Destroy
// must leave no freed block with the secret and at least one overwritten with 0xCC.
TEST_F(ServerWipeTest, DestroyOverwritesThePasswordField) {
  if (!FreeProbe::Enabled()) GTEST_SKIP() << "freed-block probe disabled";
  for (const std::string& secret : {std::string("Pw-short"),
                                   std::string("Pw-long-enough-to-live-on-the-heap-42")}) {
    config_.password = secret;
    WriteConfig(config_);
    // Reading the password first also builds the singleton, so Destroy has an object to tear down
    // while the probe is armed.
    EXPECT_EQ(CXmlDBServer::Instance()->LoginPassword(), secret);
    FreeProbe probe(secret);
    CXmlDBServer::Destroy();
    EXPECT_EQ(probe.BlocksWithSecret(), 0u) << secret;
    EXPECT_GE(probe.BlocksWiped(), 1u) << secret;
  }
}

// ---------------------------------------------------------------------------
// Opening databases

using CreateDBObjectTest = InstallFixture;

// For each type, both servers must open a valid MCDB database. Only SQLServer gets a login timeout
// of 10 and LIKE bracket sets; Oracle gives 0 and off.
TEST_F(CreateDBObjectTest, OpensTheDatabaseAndSetsTheSqlServerLoginTimeout) {
  for (const char* type : {"SQLServer", "Oracle"}) {
    config_.type = type;
    WriteConfig(config_);
    for (Tessel::CDBServer* server :
         {static_cast<Tessel::CDBServer*>(CDefaultDBServer::Instance()),
          static_cast<Tessel::CDBServer*>(CXmlDBServer::Instance())}) {
      std::unique_ptr<RWDBDatabase> db(server->CreateDBObject("MCDB"));
      ASSERT_NE(db, nullptr) << type;
      EXPECT_TRUE(db->isValid());
      EXPECT_EQ(db->dbName().std(), "MCDB");
      EXPECT_EQ(db->environmentHandle()->loginTimeout(), std::string(type) == "SQLServer" ? 10 : 0);
      // LIKE reads bracket sets on the exec family only.
      EXPECT_EQ(db->environmentHandle()->likeBrackets(), std::string(type) == "SQLServer");
    }
    // ResetAll runs between types, since the singletons built in this pass hold the old type.
    ResetAll();
  }
}

// An access library that does not exist makes CreateDBObject return null. The log line names lib,
// server, user and database. In the password slot it must show the constant text of the expected
// string, and no captured line may contain Pw-mcdb-1.
TEST_F(CreateDBObjectTest, FailureIsLoggedWithoutThePassword) {
  WriteConfigText(
      "<sysconfigure><dbServers><MCDB><lib>nosuchlib</lib><serviceName>/nowhere</serviceName>"
      "<superUser>sa</superUser><type>SQLServer</type><user>mcdbuser</user>"
      "<password>Pw-mcdb-1</password></MCDB></dbServers></sysconfigure>");
  LogCapture cap;
  for (Tessel::CDBServer* server :
       {static_cast<Tessel::CDBServer*>(CDefaultDBServer::Instance()),
        static_cast<Tessel::CDBServer*>(CXmlDBServer::Instance())}) {
    // Clearing for each server ties each expectation to that server's own attempt.
    cap.clear();
    EXPECT_EQ(server->CreateDBObject("MCDB"), nullptr);
    EXPECT_TRUE(cap.contains(
        "[Frame][CreateDBObject] failed.AccessLib:nosuchlib ServerName:/nowhere "
        "LoginUser:mcdbuser LoginPassword:OEds'iWuisX pDBName:MCDB "));
    EXPECT_FALSE(AnyLogHolds(cap, "Pw-mcdb-1"));
  }
}

}  // namespace
