// Start-up per role, notifications, the token check and the operation log
// in real serving processes (test_server_peer, see server_peer_cmds.h) on a
// bus whose broker runs in this process.
#include <tessel/asn_notify.h>
#include <tessel/messaging.h>
#include <tessel/oplog.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <tessel/platform/asn1/asn1.h>
#include <tessel/platform/bus/bus.h>
#include <tessel/platform/config/server_path.h>
#include <tessel/platform/dbengine/db_engine.h>
#include <tessel/platform/event/event_mgr.h>
#include <tessel/platform/rwdb/rwdb.h>
#include <tessel/platform/security/security.h>
#include "support/install_fixture.h"
#include "support/bus_fixture.h"
#include "tests/frame/server_peer_cmds.h"

namespace {

using Clock = std::chrono::steady_clock;

// A test_server_peer process: its standard output is read line by line, its
// standard error kept in a file.
using ServerPeer = tessel_test::PeerProcess;

// Reads the whole file into a string; a file that cannot be opened gives an empty string, so a
// missing error file only empties the failure message.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every test in the suite shares one bus whose broker runs in this process; each test starts its
// own serving processes on it and reads their standard error from the fixture's directory.
class Server : public db_test::InstallFixture {
 protected:
  static void SetUpTestSuite() {
    bus_ = new tessel_test::BusFixture;
    ASSERT_TRUE(bus_->ok());
  }
  static void TearDownTestSuite() {
    delete bus_;
    bus_ = nullptr;
  }

  // The environment is the bus identity for `type` with handle 1, then this process's server path,
  // then the caller's extra entries, appended last.
  std::unique_ptr<ServerPeer> Start(unsigned short type,
                                    const std::vector<std::string>& env = {}) {
    tessel_test::PeerOptions options;
    options.env = tessel_test::BusIdentityEnv(bus_->endpoint(), type, 1);
    options.env.push_back(std::string(kQuorvServerPathEnv) + "=" +
                          std::getenv(kQuorvServerPathEnv));
    options.env.insert(options.env.end(), env.begin(), env.end());
    options.errFile = ErrFile();
    return std::make_unique<ServerPeer>(TESSEL_SERVER_PEER, options);
  }
  // Every peer started in one test writes its standard error to this same path.
  std::string ErrFile() const { return dir_.file("peer.err"); }

  // Created once in SetUpTestSuite and deleted in TearDownTestSuite, so the broker outlives every
  // test in between.
  static tessel_test::BusFixture* bus_;
};

tessel_test::BusFixture* Server::bus_ = nullptr;

// ---- start-up and shut-down per role --------------------------------------------

// Catches the start-up event that processes announce on the bus.
class StartUpCatcher : public TEEventHandlerEx {
 public:
  explicit StartUpCatcher(std::atomic<int>* seen)
      : TEEventHandlerEx(Tessel::kFrameTaskMgrNo), seen_(seen) {}
  // Counts only event 0x30000 with argument 0 and no parameter; every other event is ignored.
  int ReceiveEvent(long eventId, long arg, TEAsnEventParam* param) override {
    if (eventId == 0x30000 && arg == 0 && param == nullptr) ++*seen_;
    return 0;
  }

 private:
  std::atomic<int>* seen_;
};

// Polls up to 100 times at 50 ms, so for about 5 s, and succeeds only on an exact match: with
// value 2 a counter that reached 3 fails too.
bool Reaches(const std::atomic<int>& counter, int value) {
  for (int i = 0; i < 100 && counter.load() < value; ++i) usleep(50000);
  return counter.load() == value;
}

// Each role starts its frame task manager and announces the start-up;
// outside the main controller the character-set refresh handler is
// registered with the database login, when the registry is described.
TEST_F(Server, EachRoleStartsAsItsRoleWants) {
  std::atomic<int> announced{0};
  TEEventMgr* events = TEEventMgr::Instance();
  ASSERT_NE(nullptr, events);
  StartUpCatcher* catcher = new StartUpCatcher(&announced);
  ASSERT_EQ(0, events->RegisterHandler(catcher));

  // The undescribed row has to come last, because the configuration it writes stays in place for
  // every later row of the test.
  const struct {
    unsigned short type;
    bool described;
    std::string said;
  } roles[] = {
      {3001, true, "threads=50 handlers=0 login=0"},
      {77, true, "threads=10 handlers=1 login=1"},
      {56, true, "threads=10 handlers=1 login=1"},
      {77, false, "threads=10 handlers=0 login=0"},
  };
  int started = 0;
  for (const auto& role : roles) {
    if (!role.described) WriteConfigText("<sysconfigure/>");
    std::unique_ptr<ServerPeer> peer = Start(role.type);
    EXPECT_EQ(role.said, peer->ReadLine()) << role.type;
    EXPECT_EQ("ready", peer->ReadLine()) << role.type;
    // The counter adds up across all the peers of the loop, so the n-th peer must bring it to
    // exactly n, one announcement each.
    EXPECT_TRUE(Reaches(announced, ++started)) << role.type << ": " << announced.load();
    // Closing standard input ends the serving, after which the peer shuts down and says its two
    // closing lines.
    peer->CloseInput();
    EXPECT_EQ("ended sac=0 trace=0", peer->ReadLine()) << role.type;
    EXPECT_EQ("bye", peer->ReadLine()) << role.type;
    EXPECT_EQ(0, peer->Wait()) << role.type;
  }
  events->UnregisterHandler(catcher);
  TEEventMgr::Destroy();
}

// A frame task manager that cannot start its threads ends the process.
TEST_F(Server, FrameTaskManagerThatCannotStartEndsTheProcess) {
  // The environment caps the frame task manager at 20 threads: type 3001 asks for 50, fails and
  // exits with 1 before saying anything, while type 77 asks for 10 and starts.
  const struct {
    unsigned short type;
    int status;
  } roles[] = {{3001, 1}, {77, 0}};
  for (const auto& role : roles) {
    std::unique_ptr<ServerPeer> peer = Start(role.type, {"QUORV_TASKMGR_MAX_THREADS=20"});
    if (role.status == 0) {
      // Only the prefix is checked, so the handler and login counts may be anything.
      EXPECT_EQ(0u, peer->ReadLine().find("threads=10 ")) << role.type;
      peer->CloseInput();
    } else {
      EXPECT_EQ("", peer->ReadLine()) << role.type;
    }
    EXPECT_EQ(role.status, peer->Wait()) << role.type << "\n" << ReadFile(ErrFile());
    // The failure trace must appear in standard error exactly when the process ended with a
    // non-zero status.
    const bool traced =
        ReadFile(ErrFile()).find("[Frame]Initialize frame task manager fail!") != std::string::npos;
    EXPECT_EQ(role.status != 0, traced) << role.type;
  }
}

// The super user and password of the login record read at start-up are
// overwritten with 0xCC before their memory is freed; the main controller
// reads no record.
TEST_F(Server, LoginSecretsAreWipedAtStartUp) {
  db_test::ServerConfig config;
  config.superUser = "super-user-long-enough-for-the-heap";
  config.superPassword = "Super-Password-long-enough-for-the-heap";
  WriteConfig(config);
  // A peer of type 77 is started for each secret, so that each run watches the freed memory for
  // one value only.
  for (const std::string& secret : {config.superUser, config.superPassword}) {
    std::unique_ptr<ServerPeer> peer = Start(77, {"PEER_SECRET=" + secret});
    const std::string probe = peer->ReadLine();
    // GTEST_SKIP returns from the whole test, so the controller check below is skipped as well.
    if (probe == "probe=off") GTEST_SKIP() << "freed memory cannot be watched in this build";
    EXPECT_EQ(0u, probe.find("secret=0 wiped=")) << probe;
    // Together with the prefix check, this requires no freed block to hold the secret while at
    // least one freed block was wiped.
    EXPECT_NE("secret=0 wiped=0", probe) << secret;
  }
  // The main controller reads no login record, so nothing is freed that could hold the password or
  // be wiped.
  std::unique_ptr<ServerPeer> controller = Start(3001, {"PEER_SECRET=" + config.superPassword});
  EXPECT_EQ("secret=0 wiped=0", controller->ReadLine());
}

// ---- notifications -------------------------------------------------------------

TEST_F(Server, DeploymentNotificationReachesEverySubscriber) {
  std::unique_ptr<ServerPeer> peer = Start(77);
  ASSERT_TRUE(peer->WaitFor("ready"));
  Tessel::SMsgTarget target;
  target.procType = 77;
  target.procHandle = 1;
  Tessel::QAsnDeploymentNotify notify;
  notify.action = "deploy";
  notify.id = "7";
  notify.sourceip = "10.0.0.1";
  notify.path = "/srv/a";
  // No response object is given, so the call does not wait for an answer; the lines read next show
  // the delivery instead.
  ASSERT_EQ(0, Tessel::SynSendMsg(target, 4193193, notify, nullptr, 60));
  // Both subscribed managers report, "first" then "second"; with no target address set, "-" stands
  // in its place.
  EXPECT_EQ("notified first deploy 7 10.0.0.1 - /srv/a", peer->ReadLine());
  EXPECT_EQ("notified second deploy 7 10.0.0.1 - /srv/a", peer->ReadLine());

  // Once a target address is set, it is printed where the "-" was.
  notify.targetip = new AsnOcts("10.0.0.2");
  notify.action = "undeploy";
  ASSERT_EQ(0, Tessel::SynSendMsg(target, 4193193, notify, nullptr, 60));
  EXPECT_EQ("notified first undeploy 7 10.0.0.1 10.0.0.2 /srv/a", peer->ReadLine());
  EXPECT_EQ("notified second undeploy 7 10.0.0.1 10.0.0.2 /srv/a", peer->ReadLine());
}

// ---- the token check and the operation log ---------------------------------------

TEST_F(Server, TokensAreCheckedAtTheDoorAndTheUserLogged) {
  {
    RWDBConnection* conn = nullptr;
    GuardConn guard(conn, CVrelDBConnPoolMgr::Instance()->GetDBConnMgr());
    ASSERT_NE(nullptr, conn);
    // 57601 is kLoggedCmd (0xE101); this row supplies the command name "Logged" and the value 3
    // that the log rows are checked against at the end.
    ASSERT_TRUE(conn->executeSql("insert into smdb.tbl_CmdInfo values (57601, 3, 4, 'Logged')")
                    .isValid());
  }
  auto issue = [](unsigned int user, const std::string& address, long lifetime) {
    std::string token;
    EXPECT_EQ(0, QUORVCheckAccess::issueToken(user, address, lifetime, token));
    return token;
  };
  std::unique_ptr<ServerPeer> peer = Start(77);
  ASSERT_TRUE(peer->WaitFor("ready"));

  // Every refused case expects QUORV_ERR_REFUSED and an empty answer; a request with no token is
  // served and logged as user 0.
  const struct {
    const char* name;
    std::string token;
    unsigned long rc;
    std::string answer;
  } cases[] = {
      {"valid", issue(12, "", 3600), 0, "user=12 fill=0 write=0"},
      {"valid from its address", issue(13, "127.0.0.1", 3600), 0, "user=13 fill=0 write=0"},
      {"valid, bound elsewhere", issue(14, "10.9.9.9", 3600), QUORV_ERR_REFUSED, ""},
      {"none", "", 0, "user=0 fill=0 write=0"},
      {"expired", issue(15, "", 0), QUORV_ERR_REFUSED, ""},
      {"unknown", "never-issued", QUORV_ERR_REFUSED, ""},
      {"unreadable", "bad token", QUORV_ERR_REFUSED, ""},
  };
  Tessel::SMsgTarget target;
  target.procType = 77;
  target.procHandle = 1;
  for (const auto& c : cases) {
    // The token applies to every later send from this process, which is why it is cleared again
    // after the loop.
    QuorvSetLoginToken(c.token);
    AsnOcts request("log me"), response;
    const auto start = Clock::now();
    const int rc = Tessel::SynSendMsg(target, server_peer::kLoggedCmd, request, &response, 20);
    EXPECT_EQ(c.rc, static_cast<unsigned long>(rc))
        << c.name << "\npeer " << peer->State() << ", its standard error:\n"
        << ReadFile(ErrFile());
    EXPECT_EQ(c.answer, response.str()) << c.name;
    // Refusals come back at once rather than after the 20 s time-out.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 5.0) << c.name;
  }
  QuorvSetLoginToken("");

  std::vector<QuorvLogRow> rows;
  std::string error;
  ASSERT_EQ(0, QuorvCommonDBUtility::QuorvReadLog(QuorvLogQuery(), rows, error)) << error;
  // Only the three served requests write a row.
  ASSERT_EQ(3u, rows.size()) << "refused requests are not logged";
  // Rows come newest first, so the order of the served cases (12, 13, none) is reversed.
  const unsigned int users[] = {0, 13, 12};  // newest first
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(users[i], rows[i].info.m_uiUserID) << i;
    EXPECT_EQ(server_peer::kLoggedCmd, rows[i].info.m_uiCmdCode);
    EXPECT_STREQ("Logged", rows[i].info.m_szCmdName);
    EXPECT_EQ(3, rows[i].info.m_iObjectTID);
  }
}

}  // namespace
