// tessel node against an installation, on a bus with test_node_peer
// processes as the main controller, the fault domain and another node.
#include <tessel/db.h>
#include <tessel/node.h>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "support/install_fixture.h"
#include "node/node_internal.h"
#include "support/bus_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// Outcome of one tool run. status stays -1 when the shell could not be started or the tool did not
// exit normally, for example when a signal killed it.
struct ToolRun {
  int status = -1;
  std::string out, err;
};

class NodeCommandTest : public db_test::InstallFixture {
 protected:
  // Runs the tool's node subcommand through the shell. args is pasted in unquoted, so the shell
  // splits it on spaces. Standard output and standard error go to files in the scratch directory
  // and are read back afterwards. Input comes from /dev/null, so any read sees end of input at
  // once. QUORV_LOG_LEVEL is removed so the test's own setting does not reach the tool.
  ToolRun Tessel(const std::string& args) {
    const std::string out = scratch_.file("out"), err = scratch_.file("err");
    const std::string cmd = std::string("env -u QUORV_LOG_LEVEL '") + TESSEL_BINARY_DIR +
                            "/tessel' node " + args + " > '" + out + "' 2> '" + err + "' < /dev/null";
    ToolRun r;
    const int raw = std::system(cmd.c_str());
    // Only a normal exit records a status. An exit with code 2 gives status 2; a death by signal
    // leaves -1.
    if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
    r.out = tessel_test::ReadFile(out);
    r.err = tessel_test::ReadFile(err);
    return r;
  }
  // Each call starts a fresh bus fixture whose peers run the TESSEL_NODE_PEER program. The return
  // value says whether the bus came up.
  bool StartBus() {
    bus_ = std::make_unique<tessel_test::BusFixture>(TESSEL_NODE_PEER);
    return bus_->ok();
  }
  std::string Bus() const { return "--bus '" + bus_->endpoint() + "'"; }
  // node_peer turns this argument into QUORV_SERVER_PATH, so peers use this test's installation.
  std::string Server() const { return "server=" + dir_.path(); }
  // The bus and its peer processes are torn down before the installation fixture's own teardown
  // runs.
  void TearDown() override {
    bus_.reset();
    InstallFixture::TearDown();
  }

  tessel_test::TempDir scratch_;
  std::unique_ptr<tessel_test::BusFixture> bus_;
};

TEST_F(NodeCommandTest, LocalIpSaysWhichStepDecided) {
  std::list<std::string> hostAddrs;
  // The test needs at least one address of this host, because the table row below maps to it.
  if (Tessel::GetAllIP(hostAddrs) <= 0) GTEST_SKIP() << "the node name does not resolve here";
  const std::string own = hostAddrs.front();

  // Not on the bus: the registry's table.
  {
    // The guard lives in its own block, so the connection is let go before the tool runs.
    Tessel::CDBConnectionGuard guard;
    RWDBResult r = guard.Connection().executeSql(
        "insert into MCDB..tbl_neip2nmsip (beginNEIP, endNEIP, nmsip, natip) values"
        " ('10.3.3.0', '10.3.3.255', '" + own + "', '172.16.9.9')");
    ASSERT_TRUE(r.isValid());
  }
  // Without --bus the tool does not join at all; with an absent bus it
  // gives up on it.
  for (const std::string& bus : {std::string(), " --bus ipc://" + scratch_.file("nobus")}) {
    ToolRun table = Tessel("local-ip 10.3.3.3" + bus);
    EXPECT_EQ(0, table.status) << bus << table.err;
    EXPECT_EQ("remote address: 10.3.3.3\nlocal address:  172.16.9.9\n"
              "decided by:     address table (not on the bus)\n",
              table.out) << bus;
  }

  // The main controller's answer wins over the table.
  ASSERT_TRUE(StartBus());
  ASSERT_TRUE(bus_->StartPeer(3001, 0, {Server(), "mc=0|" + own + "/nat-for-$"}));
  ToolRun mc = Tessel("local-ip 10.3.3.3 " + Bus());
  EXPECT_EQ(0, mc.status) << mc.err;
  EXPECT_EQ("remote address: 10.3.3.3\nlocal address:  nat-for-10.3.3.3\n"
            "decided by:     main controller\n",
            mc.out);
}

TEST_F(NodeCommandTest, LocalIpWithoutAnyAnswerFails) {
  // Only the loopback answers a probe of itself, and that never decides.
  ToolRun r = Tessel("local-ip 127.0.0.1 --bus ipc://" + scratch_.file("nobus"));
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("tessel: node: no local address found for 127.0.0.1: the main controller, the "
            "address table and the probe gave none (code 0x4101F011)\n",
            r.err);
}

TEST_F(NodeCommandTest, MasterOfThisNodeAndOfAnotherProcess) {
  // The installation's primary fixed address is the loopback, which every
  // node has.
  // No process is asked, so no bus is joined (or waited for).
  for (const std::string& args : {std::string("master"), "master --bus ipc://" + scratch_.file("nobus"),
                                  "--root " + dir_.path() + " master"}) {
    // The three command lines are: the default, an absent bus, and an explicit --root. All three
    // must print the same answer without joining a bus.
    ToolRun self = Tessel(args);
    EXPECT_EQ(0, self.status) << args << self.err;
    EXPECT_EQ("this node: master\nprimary fixed address: 127.0.0.1\ndistributed installation: no\n",
              self.out) << args;
  }

  ASSERT_TRUE(StartBus());
  ASSERT_TRUE(bus_->StartPeer(400, 1, {Server(), "addrs=127.0.0.1"}));
  ASSERT_TRUE(bus_->StartPeer(400, 2, {Server(), "addrs=10.0.0.6"}));
  ToolRun master = Tessel("master --proc 400/1 " + Bus());
  EXPECT_EQ("process 400/1: its node is the master\n", master.out);
  ToolRun other = Tessel("master --proc 400/2 " + Bus());
  EXPECT_EQ("process 400/2: its node is not the master, or it did not answer\n", other.out);
  EXPECT_EQ(0, other.status);
}

TEST_F(NodeCommandTest, TrapServersOfThisNodeAndOfAnotherNode) {
  ASSERT_TRUE(StartBus());
  ASSERT_TRUE(bus_->StartPeer(400, 2, {Server(), "addrs=10.0.0.6"}));
  // The fault peer numbers its entries from 0. Entry i gets name ts<i>, port 162+i and community
  // public<i>. The digit after "/" is the scope: 1 is shown as "node" and 0 as "cluster". This
  // node's list has entry 0, whose address is the loopback, and entry 2, which has cluster scope.
  // state=100 is the request type, which the peer echoes back.
  ASSERT_TRUE(bus_->StartPeer(56, 0, {Server(), "fault=0|127.0.0.1/1,10.0.0.6/1,10.0.0.77/0"}));
  ToolRun self = Tessel("trap-servers " + Bus());
  EXPECT_EQ(0, self.status) << self.err;
  EXPECT_EQ("trap servers of this node: 2\n"
            "  127.0.0.1:162  node     ts0  community=public0  snmp=2  state=100\n"
            "  10.0.0.77:164  cluster  ts2  community=public2  snmp=2  state=100\n",
            self.out);
  ToolRun other = Tessel("trap-servers --proc 400/2 " + Bus());
  EXPECT_EQ(0, other.status) << other.err;
  EXPECT_EQ("trap servers of the node of process 400/2: 1\n"
            "  10.0.0.6:163  node     ts1  community=public1  snmp=2  state=100\n",
            other.out);
}

TEST_F(NodeCommandTest, TrapServersNeedTheBusAndTheFaultDomain) {
  ToolRun nobus = Tessel("trap-servers --bus ipc://" + scratch_.file("nobus"));
  EXPECT_EQ(1, nobus.status);
  EXPECT_EQ("tessel: node: cannot join the bus at ipc://" + scratch_.file("nobus") + "\n",
            nobus.err);
  ASSERT_TRUE(StartBus());
  // A bus with no fault domain process on it leaves the request without an answer, so the tool
  // prints an error that carries a code.
  ToolRun nofault = Tessel("trap-servers " + Bus());
  EXPECT_EQ(1, nofault.status);
  EXPECT_NE(std::string::npos,
            nofault.err.find("tessel: node: no trap servers: the fault domain answered with code"));
}

TEST_F(NodeCommandTest, WrongCommandLines) {
  // Every one of these command lines must end with exit status 2 and a hint to run --help.
  const char* cases[] = {"", "everything", "local-ip", "local-ip 1.2.3.4 --proc 1/1",
                         "master --proc 400", "master --proc x/1", "master --bus",
                         "master extra", "local-ip 10.3.3", "local-ip nohost", "master --bogus",
                         "--root"};
  for (const char* args : cases) {
    SCOPED_TRACE(args);
    ToolRun r = Tessel(args);
    EXPECT_EQ(2, r.status);
    EXPECT_NE(std::string::npos, r.err.find("Try 'tessel node --help'"));
  }
  ToolRun help = Tessel("--help");
  EXPECT_EQ(0, help.status);
  // A position of 0 means the usage line starts the output.
  EXPECT_EQ(0u, help.out.find("usage: tessel node [--root DIR] local-ip <remote-address>"));
}

}  // namespace
