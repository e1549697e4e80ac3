// The cluster role of this node and the selection of its trap servers, in
// one process against its own configuration and addresses.
#include <tessel/node.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <list>
#include <string>
#include <vector>

#include "node/node_internal.h"
#include <tessel/platform/asnmods/asn_frame.h>
#include <tessel/platform/bus/task_creator.h>
#include <tessel/platform/config/server_path.h>
#include <tessel/platform/log/log_process.h>
#include "tests/node/fake_net.h"
#include "tests/support/temp_dir.h"
#include "node/frame_text.h"

namespace {

using node_test::FakeNet;
using node_test::ScopedNet;

using node_test::F;

class ClusterTest : public ::testing::Test {
 protected:
  // Pointing the server-path variable at the temporary directory makes every configuration read in
  // these tests come from files written there, and TearDown unsets it so no later test reads a
  // directory that no longer exists.
  void SetUp() override { setenv(kQuorvServerPathEnv, dir_.path().c_str(), 1); }
  void TearDown() override { unsetenv(kQuorvServerPathEnv); }

  // Each call overwrites the whole configuration file, so a loop case replaces the previous case's
  // configuration instead of adding to it.
  void WriteConfig(const std::string& inner) {
    dir_.write("etc/conf/sysconfigure.xml", "<sysconfigure>" + inner + "</sysconfigure>");
  }

  tessel_test::TempDir dir_;
  FakeNet net_;
  // This member must stay declared after net_, because members are built in declaration order and
  // scoped_ takes net_'s address while being built.
  ScopedNet scoped_{&net_};
  LogCapture log_;
};

TEST_F(ClusterTest, MasterWhenAnAddressOfTheNodeIsThePrimaryFixedAddress) {
  WriteConfig("<primaryFixIP> 10.0.0.5 </primaryFixIP>");
  EXPECT_EQ("10.0.0.5", Tessel::GetPrimaryIP());
  struct Case {
    const char* name;
    std::vector<std::string> ifAddrs;
    int ifErr;
    std::vector<std::string> hostAddrs;
    int hostErr;
    bool master;
    std::vector<std::string> logged;
    int level;  // of the lines logged
  };
  const std::vector<Case> cases = {
      {"on an interface", {"127.0.0.1", "10.0.0.5"}, 0, {}, 0, true,
       {"[IsMasterNode] Primary fix ip is 10.0.0.5"}, LOG_LEVEL_INFO},
      {"not ours", {"127.0.0.1", "10.0.0.6"}, 0, {"10.0.0.5"}, 0, false,
       {"[IsMasterNode] Local ip is 127.0.0.1\n[IsMasterNode] Local ip is 10.0.0.6\n"},
       LOG_LEVEL_INFO},
      {"no interfaces: host addresses", {}, 19, {"10.0.0.5"}, 0, true,
       {"[IsMasterNode] The count of all ips is 0"}, LOG_LEVEL_WARN},
      {"no address at all", {}, 19, {}, 1, false,
       {"[IsMasterNode] The count of all ips is 0", "[IsMasterNode2] The count of all ips is 0"},
       LOG_LEVEL_WARN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    net_.ifAddrs = c.ifAddrs;
    net_.ifErr = c.ifErr;
    net_.hostAddrs = c.hostAddrs;
    net_.hostErr = c.hostErr;
    // The capture is cleared per case so a line logged by an earlier case cannot satisfy this one.
    log_.clear();
    EXPECT_EQ(c.master, Tessel::IsMasterNode());
    for (const std::string& line : c.logged) {
      bool found = false;
      for (const LogRecord& r : log_.records()) {
        if (r.text != F(line)) continue;
        found = true;
        // Every record with the expected text must carry the case's level, and found catches a
        // line that was never logged.
        EXPECT_EQ(c.level, r.level) << line;
      }
      EXPECT_TRUE(found) << line;
    }
  }
}

// No configuration file is written here, so the primary address is empty. Even with an interface
// address present the node is not master, and the empty primary is still logged.
TEST_F(ClusterTest, WithoutConfigurationNoPrimaryAddressAndNoMaster) {
  net_.ifAddrs = {"10.0.0.5"};
  EXPECT_EQ("", Tessel::GetPrimaryIP());
  EXPECT_FALSE(Tessel::IsMasterNode());
  EXPECT_TRUE(log_.contains(F("[IsMasterNode] Primary fix ip is ")));
}

TEST_F(ClusterTest, DistributedWhenSomeHostHasType1) {
  struct Case {
    const char* name;
    std::string hosts;
    bool distributed;
    std::string logged;
  };
  // The expectations say one host of type 1 makes the system distributed. A host without a type
  // element logs an empty type and counts as not type 1.
  const std::vector<Case> cases = {
      {"types 2 and 1",
       "<host><fixedServerName>a</fixedServerName><type>2</type></host>"
       "<host><fixedServerName>b</fixedServerName><type>1</type></host>",
       true,
       "[IsDistNMS] fixedServerName: a, type: 2\n[IsDistNMS] fixedServerName: b, type: 1\n"},
      {"types 2 and none",
       "<host><fixedServerName>a</fixedServerName><type>2</type></host>"
       "<host><fixedServerName>b</fixedServerName></host>",
       false, "[IsDistNMS] fixedServerName: a, type: 2\n[IsDistNMS] fixedServerName: b, type: \n"},
      {"no host", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteConfig("<hosts>" + c.hosts + "</hosts>");
    log_.clear();
    EXPECT_EQ(c.distributed, Tessel::IsDistNMS());
    EXPECT_TRUE(log_.contains(F(c.logged)));
  }
  // A file that is not XML makes host reading fail, and IsDistNMS answers false after logging the
  // failure code 1.
  dir_.write("etc/conf/sysconfigure.xml", "not xml <");
  EXPECT_FALSE(Tessel::IsDistNMS());
  EXPECT_TRUE(log_.contains(F("[IsDistNMS] getHostInfos failed, ret: 1")));
}

// e0 on this node, e1 on another, e2 the cluster's, e3 empty.
AsnCltToSvrGetTrapServerResp Answer() {
  // Entry i gets index i. Scope 0 marks only e2, the cluster's entry, and e3 has an empty address.
  AsnCltToSvrGetTrapServerResp resp;
  const char* addrs[] = {"10.0.0.1", "10.0.0.99", "10.0.0.77", ""};
  const int scopes[] = {1, 1, 0, 1};
  for (int i = 0; i < 4; ++i) {
    AsnTrapServerInfo* e = resp.trapServers.Append();
    e->iIndex = i;
    e->strIPAddr = addrs[i];
    e->iScope = scopes[i];
  }
  return resp;
}

// The indexes are kept in list order, so the comparisons below check the order of the kept entries
// as well as which entries were kept.
std::vector<int> Indexes(const std::list<Tessel::TrapServerState>& out) {
  std::vector<int> idx;
  for (const Tessel::TrapServerState& s : out) idx.push_back(s.iIndex);
  return idx;
}

TEST_F(ClusterTest, TakingOverTheFaultDomainsAnswer) {
  net_.ifAddrs = {"10.0.0.1"};
  struct Case {
    const char* name;
    const char* primary;
    bool filter;
    std::vector<int> kept;
  };
  // With filtering, a plain node keeps only e0, its own address, and the master adds e2, the
  // scope-0 entry. Without filtering, e1 from another node is kept too, and e3 is dropped in every
  // case because its address is empty.
  const Case cases[] = {
      {"a plain node keeps its own", "10.0.0.5", true, {0}},
      {"the master also keeps the cluster's", "10.0.0.1", true, {0, 2}},
      {"unfiltered, every non-empty entry", "10.0.0.5", false, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteConfig(std::string("<primaryFixIP>") + c.primary + "</primaryFixIP>");
    AsnCltToSvrGetTrapServerResp resp = Answer();
    std::list<Tessel::TrapServerState> out;
    EXPECT_EQ(0, Tessel::DoTrapServerResult(resp, out, c.filter));
    EXPECT_EQ(c.kept, Indexes(out));
  }

  AsnCltToSvrGetTrapServerResp failed = Answer();
  // A non-zero error code is returned unchanged and logged in decimal: 0x4101F000 is 1090646016.
  failed.iErrorCode = 0x4101F000;
  // The list starts with one element so the size check can show that a failed answer leaves it
  // untouched rather than cleared.
  std::list<Tessel::TrapServerState> out(1);
  log_.clear();
  EXPECT_EQ(0x4101F000, Tessel::DoTrapServerResult(failed, out, true));
  EXPECT_EQ(1u, out.size());
  EXPECT_EQ((std::vector<std::string>{F("[DoTrapServerResult] Error from FaultDm is 1090646016.")}),
            log_.texts());
}

}  // namespace

namespace {

// The handlers as the task manager runs them, inside this process.
class HandlerTest : public ClusterTest {
 protected:
  // EXPECT rather than ASSERT is used, so a missing registration is reported while the test still
  // continues with a default-built info.
  QuorvCmdRegInfo Find(unsigned long code) {
    QuorvCmdRegInfo info;
    EXPECT_TRUE(QuorvTaskCreator::Instance()->Find(code, info));
    return info;
  }
};

TEST_F(HandlerTest, RemoteNodeIpAnswersTheLocalAddressOrNothing) {
  const QuorvCmdRegInfo info = Find(Tessel::CMD_GET_REMOTE_NODE_IP);
  asn_frame::AsnOctsList empty, resp;
  // An empty request gives an empty response, and the same response list is then reused for the
  // next call.
  info.handler(&empty, &resp, nullptr);
  EXPECT_EQ(0u, resp.Count());

  // Not on the bus and no registry here: the probe decides.
  asn_frame::AsnOctsList req;
  *req.Append() = "10.3.3.3";
  // The fake network's local echo stands in for the probe's result, and the handler answers with
  // that local address.
  net_.echoLocal = "10.9.9.9";
  info.handler(&req, &resp, nullptr);
  ASSERT_EQ(1u, resp.Count());
  EXPECT_EQ("10.9.9.9", resp.First()->str());

  // With no echo the probe fails. Nothing is appended, and the error record must carry
  // ERR_PING_FAILED as its code.
  net_.echoLocal.clear();
  asn_frame::AsnOctsList none;
  log_.clear();
  info.handler(&req, &none, nullptr);
  EXPECT_EQ(0u, none.Count());
  bool logged = false;
  for (const LogRecord& r : log_.records()) {
    if (r.text == F("[GetRemoteNodeIP] Call GetLocalIpByRemoteIp failure, errCode = 1090646033")) {
      logged = true;
      EXPECT_EQ(Tessel::ERR_PING_FAILED, r.code);
    }
  }
  EXPECT_TRUE(logged);
}

TEST_F(HandlerTest, MasterNodeAnswersZeroOnlyOnTheMaster) {
  const QuorvCmdRegInfo info = Find(Tessel::CMD_IS_MASTER_NODE);
  net_.ifAddrs = {"10.0.0.5"};
  struct Case {
    const char* primary;
    int answer;
  };
  // The handler writes 0 when this node is master and 1 otherwise.
  const Case cases[] = {{"10.0.0.5", 0}, {"10.0.0.6", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.primary);
    WriteConfig(std::string("<primaryFixIP>") + c.primary + "</primaryFixIP>");
    // The response starts at -1, so a handler that writes nothing cannot pass either case.
    AsnInt req(7), resp(-1);
    info.handler(&req, &resp, nullptr);
    EXPECT_EQ(c.answer, static_cast<int>(static_cast<AsnIntType>(resp)));
  }
}

}  // namespace
