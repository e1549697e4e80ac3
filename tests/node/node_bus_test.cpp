// The node services between real processes on the bus: this process (type
// 300, address 10.0.0.1) asks test_node_peer processes playing the main
// controller (3001), the fault domain (56) and two other nodes (400/1 with
// address 10.0.0.5, the primary fixed address, and 400/2 with 10.0.0.6).
#include <tessel/errors.h>
#include <tessel/messaging.h>
#include <tessel/node.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <tessel/platform/asnmods/asn_frame.h>
#include <tessel/platform/asnmods/emf_common.h>
#include <tessel/platform/bus/task_creator.h>
#include <tessel/platform/config/server_path.h>
#include <tessel/platform/log/log_process.h>
#include "tests/node/fake_net.h"
#include "support/bus_fixture.h"
#include "tests/support/temp_dir.h"
#include "node/frame_text.h"

namespace {

using node_test::FakeNet;
using NodeBus = tessel_test::BusFixture;
using node_test::ScopedNet;
using Tessel::TrapServerState;

// Written as the primary fixed address, so the peer holding it, 400/1, is the master node.
const char kPrimary[] = "10.0.0.5";

using node_test::F;

CProcID Proc(unsigned int type, unsigned int handle) {
  CProcID p;
  p.procType = type;
  p.procHandle = handle;
  return p;
}

// Matches log lines whose end, such as a send's return code, the test does not fix.
bool HasPrefix(const LogCapture& log, const std::string& prefix) {
  for (const std::string& t : log.texts()) {
    if (t.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

// Addresses of the trap servers in `out`, in order.
std::vector<std::string> Addresses(const std::list<TrapServerState>& out) {
  std::vector<std::string> addrs;
  for (const TrapServerState& s : out) addrs.push_back(s.strIPAddr);
  return addrs;
}

// e0: node 10.0.0.5, e1: node 10.0.0.6, e2: the cluster, e3: empty,
// e4: node 10.0.0.1 (this process).
const char kTrapServers[] = "fault=0|10.0.0.5/1,10.0.0.6/1,10.0.0.77/0,/1,10.0.0.1/1";

class NodeBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WritePrimary(kPrimary);
    setenv(kQuorvServerPathEnv, dir_.path().c_str(), 1);
    net_.ifAddrs = {"10.0.0.1"};
    net_.hostAddrs = {"10.0.0.1"};
    net_.echoLocal = "10.9.9.9";
    bus_ = std::make_unique<NodeBus>(TESSEL_NODE_PEER);
    ASSERT_TRUE(bus_->ok());
  }
  void TearDown() override {
    // The bus and its peers end before the server path is removed.
    bus_.reset();
    unsetenv(kQuorvServerPathEnv);
  }

  // Rewriting the file mid-test changes which node is the master for later calls.
  void WritePrimary(const std::string& ip) {
    dir_.write("etc/conf/sysconfigure.xml",
               "<sysconfigure><primaryFixIP>" + ip + "</primaryFixIP></sysconfigure>");
  }
  // Every peer gets the same server directory, so all processes read one configuration.
  std::vector<std::string> Args(std::vector<std::string> more) const {
    more.push_back("server=" + dir_.path());
    return more;
  }
  // Two nodes: 400/1 owns the primary address, 400/2 does not.
  void StartNodes() {
    ASSERT_TRUE(bus_->StartPeer(400, 1, Args({"addrs=10.0.0.5"})));
    ASSERT_TRUE(bus_->StartPeer(400, 2, Args({"addrs=10.0.0.6"})));
  }

  tessel_test::TempDir dir_;
  FakeNet net_;
  ScopedNet scoped_{&net_};
  LogCapture log_;
  std::unique_ptr<NodeBus> bus_;
};

TEST_F(NodeBusTest, MasterNodeAskedOfAnotherProcess) {
  StartNodes();
  CProcID master = Proc(400, 1), other = Proc(400, 2), absent = Proc(400, 3);
  // Each question goes to the named process over the bus; 400/3 was never started, so the send
  // fails and the answer is false.
  EXPECT_TRUE(Tessel::IsMasterNode(master));
  EXPECT_FALSE(Tessel::IsMasterNode(other));
  EXPECT_FALSE(Tessel::IsMasterNode(absent));
  EXPECT_TRUE(HasPrefix(log_, F("[IsMasterNode] send message to target process failure, "
                                "procType = 400, procHandle = 3, iRet = ")));
  // This process's own answer, for comparison.
  EXPECT_FALSE(Tessel::IsMasterNode());
}

TEST_F(NodeBusTest, LocalTrapServersAreThoseOfThisNodeAndOnTheMasterTheClusters) {
  // Only entry e4 names this node's address, and this node is not the master, so one server comes
  // back.
  ASSERT_TRUE(bus_->StartPeer(56, 0, Args({kTrapServers})));
  std::list<TrapServerState> out;
  ASSERT_EQ(0, Tessel::GetLocalTrapServer(out));
  EXPECT_EQ((std::vector<std::string>{"10.0.0.1"}), Addresses(out));
  EXPECT_TRUE(log_.contains(F("[DoTrapServerResult] The count of trap server is 1")));

  // Every field comes across, with the request's value (100) in iState.
  const TrapServerState& s = out.front();
  // The fields expected are those the peer gives entry e4.
  EXPECT_EQ(4, s.iIndex);
  EXPECT_EQ("ts4", s.strName);
  EXPECT_EQ(166, s.iPort);
  EXPECT_EQ("public4", s.strCommunity);
  EXPECT_EQ(2, s.iSnmpVersion);
  EXPECT_EQ("u4", s.strUserName);
  EXPECT_EQ(1, s.iScope);
  EXPECT_EQ(100, s.iState);
  EXPECT_EQ(0, s.iSecurityLevel);
  EXPECT_EQ(40, s.iFilterMode);
  ASSERT_EQ(1u, s.subInfos.size());
  const TrapServerState::SubInfo& sub = s.subInfos.front();
  EXPECT_EQ((std::vector<int>{4, 1, 2, 3, 1, 0}),
            (std::vector<int>{sub.iNeID, sub.iNeType, sub.iSeverity, sub.iEventType, sub.iEnable,
                              sub.iReserved}));
  EXPECT_EQ("f4", sub.strFilter);

  // On the master the cluster's trap server is ours too; entries are appended.
  WritePrimary("10.0.0.1");
  ASSERT_EQ(0, Tessel::GetLocalTrapServer(out));
  EXPECT_EQ((std::vector<std::string>{"10.0.0.1", "10.0.0.77", "10.0.0.1"}), Addresses(out));
}

TEST_F(NodeBusTest, RemoteTrapServersAreSelectedByTheTargetsNode) {
  StartNodes();
  ASSERT_TRUE(bus_->StartPeer(56, 0, Args({kTrapServers})));
  struct Case {
    CProcID target;
    std::vector<std::string> addrs;
    std::vector<int> securityLevels;  // carried by odd-numbered entries only
  };
  // Each request goes to the target node, which picks entries by its own address: 400/1, the
  // master, gets e0 and the cluster's e2, while 400/2 gets e1.
  const Case cases[] = {
      {Proc(400, 1), {"10.0.0.5", "10.0.0.77"}, {0, 0}},  // the master also has the cluster's
      {Proc(400, 2), {"10.0.0.6"}, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.procHandle);
    std::list<TrapServerState> out;
    CProcID target = c.target;
    ASSERT_EQ(0, Tessel::GetRemoteTrapServer(out, target));
    EXPECT_EQ(c.addrs, Addresses(out));
    std::vector<int> levels;
    for (const TrapServerState& s : out) {
      levels.push_back(s.iSecurityLevel);
      EXPECT_EQ(100, s.iState);
    }
    EXPECT_EQ(c.securityLevels, levels);
  }
}

TEST_F(NodeBusTest, FaultDomainErrorIsTheResult) {
  StartNodes();
  // The number after fault= is the error the fault domain answers with: 7 comes back from the
  // local request and, forwarded through 400/1, from the remote one, with no entries.
  ASSERT_TRUE(bus_->StartPeer(56, 0, Args({"fault=7|10.0.0.1/1"})));
  std::list<TrapServerState> out;
  EXPECT_EQ(7, Tessel::GetLocalTrapServer(out));
  EXPECT_TRUE(log_.contains(F("[DoTrapServerResult] Error from FaultDm is 7.")));
  CProcID node = Proc(400, 1);
  EXPECT_EQ(7, Tessel::GetRemoteTrapServer(out, node));
  EXPECT_TRUE(out.empty());
}

TEST_F(NodeBusTest, UnreachableFaultDomainIsAnErrorNotAnEmptyList) {
  // No fault domain is started, so the local request fails at the send.
  StartNodes();
  std::list<TrapServerState> out;
  const int local = Tessel::GetLocalTrapServer(out);
  EXPECT_NE(0, local);
  EXPECT_TRUE(HasPrefix(log_, F("[GetLocalTrapServer] send message to target process failure, "
                                "procType = 56, procHandle = 0, iRet = ")));
  // The other node's forward fails: its answer carries the send's code.
  CProcID node = Proc(400, 1);
  EXPECT_EQ(local, Tessel::GetRemoteTrapServer(out, node));
  EXPECT_TRUE(out.empty());
  CProcID absent = Proc(400, 3);
  // 400/3 does not exist, so this request fails at the first send.
  EXPECT_NE(0, Tessel::GetRemoteTrapServer(out, absent));
  EXPECT_TRUE(HasPrefix(log_, F("[GetRemoteTrapServer] send message to target process failure, "
                                "procType = 400, procHandle = 3, iRet = ")));
}

TEST_F(NodeBusTest, MainControllersAnswerDecidesTheLocalAddress) {
  ASSERT_TRUE(bus_->StartPeer(
      3001, 0, Args({"mc=0|192.168.1.5/172.16.0.5,10.0.0.1/,10.0.0.6/nat-for-$"})));
  struct Case {
    std::vector<std::string> hostAddrs;
    const char* local;
  };
  const Case cases[] = {
      {{"10.0.0.1"}, "10.0.0.1"},                      // our NMS address, no NAT
      {{"10.0.0.2", "192.168.1.5"}, "172.16.0.5"},     // NAT in front of our second address
      {{"10.0.0.6"}, "nat-for-10.3.3.3"},              // the controller saw the address asked
      {{"10.0.0.99"}, "10.9.9.9"},                     // none of ours: the probe
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.local);
    net_.hostAddrs = c.hostAddrs;
    log_.clear();
    std::string local;
    EXPECT_EQ(0u, Tessel::GetLocalIpByRemoteIp("10.3.3.3", local));
    EXPECT_EQ(c.local, local);
    // With the controller answering, the address table is never read.
    EXPECT_FALSE(HasPrefix(log_, F("SelectDBIPTable")));
  }
}

TEST_F(NodeBusTest, MainControllerWithoutConfigurationMeansTheProbe) {
  // A non-zero result from the controller, here 100, means no configuration, and the lookup then
  // probes at once.
  ASSERT_TRUE(bus_->StartPeer(3001, 0, Args({"mc=100|10.0.0.1/"})));
  std::string local;
  EXPECT_EQ(0u, Tessel::GetLocalIpByRemoteIp("10.3.3.3", local));
  EXPECT_EQ("10.9.9.9", local);
  EXPECT_TRUE(log_.contains(F("[GetLocalIpByRemoteIp] Configuration file is not exist, do ping "
                              "action. iResult = 100")));
  EXPECT_TRUE(log_.contains(F("[DoPing2] RemoteIP is 10.3.3.3, iTimeOut = 2")));
  // The probe is chosen without looking at the node's addresses.
  EXPECT_FALSE(HasPrefix(log_, F("[GetAllIP]")));
}

TEST_F(NodeBusTest, RemoteNodeAddressAskedOfAnotherProcess) {
  StartNodes();
  ASSERT_TRUE(bus_->StartPeer(3001, 0, Args({"mc=0|10.0.0.5/nat-for-$"})));
  std::string remote = "10.3.3.3";
  std::string nodeIP = "unchanged";
  CProcID withAddress = Proc(400, 1);
  EXPECT_EQ(0, Tessel::GetRemoteNodeIPByNemgr(nodeIP, withAddress, remote));
  EXPECT_EQ("nat-for-10.3.3.3", nodeIP);

  // 400/2 owns no address the controller names and cannot probe: it answers
  // with an empty list.
  nodeIP = "unchanged";
  CProcID without = Proc(400, 2);
  // The empty list gives -1 and leaves nodeIP alone.
  EXPECT_EQ(-1, Tessel::GetRemoteNodeIPByNemgr(nodeIP, without, remote));
  EXPECT_EQ("unchanged", nodeIP);
  EXPECT_TRUE(log_.contains(F("[GetNodeIPByNemgr] The content of response is empty.")));

  CProcID absent = Proc(400, 3);
  // A target that does not exist fails at the send.
  EXPECT_NE(0, Tessel::GetRemoteNodeIPByNemgr(nodeIP, absent, remote));
  EXPECT_EQ("unchanged", nodeIP);
  EXPECT_TRUE(HasPrefix(log_, F("[GetNodeIPByNemgr] send message to target process failure, "
                                "procType = 400, procHandle = 3, iRet = ")));
}

}  // namespace

namespace {

// The node commands every process serves, with their message types.
TEST(NodeCommandRegistrationTest, ServedOnTheFrameTaskManager) {
  // Each case pairs a command code with type checks for the objects its request and response
  // factories create.
  struct Case {
    unsigned long code;
    bool (*isRequest)(AsnType*);
    bool (*isResponse)(AsnType*);
  };
  const Case cases[] = {
      {Tessel::CMD_GET_REMOTE_NODE_IP,
       [](AsnType* t) { return dynamic_cast<asn_frame::AsnOctsList*>(t) != nullptr; },
       [](AsnType* t) { return dynamic_cast<asn_frame::AsnOctsList*>(t) != nullptr; }},
      {Tessel::CMD_GET_REMOTE_TRAP_SERVER,
       [](AsnType* t) { return dynamic_cast<AsnCltToSvrGetTrapServerReq*>(t) != nullptr; },
       [](AsnType* t) { return dynamic_cast<AsnCltToSvrGetTrapServerResp*>(t) != nullptr; }},
      {Tessel::CMD_IS_MASTER_NODE, [](AsnType* t) { return dynamic_cast<AsnInt*>(t) != nullptr; },
       [](AsnType* t) { return dynamic_cast<AsnInt*>(t) != nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    QuorvCmdRegInfo info;
    // The registration is looked up from the task creator without sending anything, so this test
    // starts no bus.
    ASSERT_TRUE(QuorvTaskCreator::Instance()->Find(c.code, info));
    EXPECT_EQ(Tessel::kFrameTaskMgrNo, info.taskMgrNo);
    ASSERT_NE(nullptr, info.reqFactory);
    ASSERT_NE(nullptr, info.respFactory);
    EXPECT_NE(nullptr, info.handler);
    // The created objects are owned here and deleted at the end of each iteration.
    std::unique_ptr<AsnType> req(info.reqFactory()), resp(info.respFactory());
    EXPECT_TRUE(c.isRequest(req.get()));
    EXPECT_TRUE(c.isResponse(resp.get()));
  }
}

}  // namespace
