// Address selection without the main controller: the registry's address
// table, the node's own addresses and the probe as the last resort, on
// every dialect family; and the address lists of the node.
#include <tessel/errors.h>
#include <tessel/node.h>

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "node/node_internal.h"
#include "tests/node/fake_net.h"
#include "support/storeproc_fixture.h"
#include "node/frame_text.h"

namespace {

using node_test::FakeNet;
using node_test::ScopedNet;
using storeproc_test::FamilyFixture;
using storeproc_test::FamilyName;
using storeproc_test::kFamilies;

using node_test::F;

// The probe answers from wherever it is sent, to this address.
const char kProbed[] = "10.9.9.9";

// Each test runs once per dialect family, with a fake network whose host addresses are exactly the
// four NMS addresses of the table, so every row belongs to this node, and whose probe answers with
// kProbed.
class AddressTableTest : public FamilyFixture {
 protected:
  void SetUp() override {
    FamilyFixture::SetUp();
    net_.hostAddrs = {"192.168.1.5", "192.168.1.6", "192.168.1.7", "192.168.1.8"};
    // With echoLocal set the fake answers every echo request, so a lookup that ends in the probe
    // yields kProbed instead of failing; clearing it makes the probe get no reply.
    net_.echoLocal = kProbed;
    // Four rows: a range with a NAT address, a range without one, a row whose end is empty and a
    // row whose end does not parse; the last two show that rows with unparsable bounds are
    // skipped.
    Sql("insert into " + Q("tbl_neip2nmsip") +
        " (beginNEIP, endNEIP, nmsip, natip) values"
        " ('10.0.0.1', '10.0.0.100', '192.168.1.5', '172.16.0.5'),"
        " ('10.0.1.0', '10.0.1.255', '192.168.1.6', ''),"
        " ('10.0.2.0', '', '192.168.1.7', ''),"
        " ('10.0.3.0', '10.0.3.x', '192.168.1.8', '')");
  }

  FakeNet net_;
  // Declared after net_, so it is built after the fake exists and, since members are destroyed in
  // reverse order, swaps the previous network back before net_ goes away.
  ScopedNet scoped_{&net_};
};

TEST_P(AddressTableTest, RowWhoseRangeHoldsTheRemoteAddressGivesItsNatElseItsNmsAddress) {
  struct Case {
    const char* remote;
    const char* local;
  };
  const Case cases[] = {
      {"10.0.0.50", "172.16.0.5"},   // NAT address in front of our NMS address
      {"10.0.0.1", "172.16.0.5"},    // bounds are inclusive
      {"10.0.0.100", "172.16.0.5"},
      {"10.0.1.7", "192.168.1.6"},   // no NAT address: the NMS address itself
      {"10.0.0.101", kProbed},       // no row: the probe
      {"10.0.2.5", kProbed},         // rows whose bounds do not parse match nothing
      {"10.0.3.5", kProbed},
      {"10.200.0.1", kProbed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remote);
    // Clearing the log per case keeps the probe check below from seeing an earlier case's lines.
    log_.clear();
    std::string local = "unchanged";
    EXPECT_EQ(0u, Tessel::GetLocalIpByRemoteIp(c.remote, local));
    EXPECT_EQ(c.local, local);
    EXPECT_TRUE(log_.contains(F("[GetLocalIpByRemoteIp] send message to MC failure, iRet = -1")));
    // The probe message is expected exactly when the result is the probe's address, so a table
    // match must not also start a probe.
    EXPECT_EQ(local == kProbed, log_.contains(F("[GetLocalIpByRemoteIp] failure, do ping action.")));
  }
}

TEST_P(AddressTableTest, LogsTheTableReadAndTheMatch) {
  std::string local;
  ASSERT_EQ(0u, Tessel::GetLocalIpByRemoteIp("10.0.0.50", local));
  // The query, the matching row's two addresses, one line per skipped row, the range comparisons,
  // the chosen entry and the result, in that order; the two comparisons arrive as one text without
  // the frame prefix, and only the rows that parsed are compared.
  const std::vector<std::string> expected = {
      F("SelectDBIPTable. sql: select beginNEIP, endNEIP, nmsip, natip from " +
        Q("tbl_neip2nmsip")),
      F("[GetLocalIpRspFromDB] NAT IP is 172.16.0.5"),
      F("[GetLocalIpRspFromDB] NMS IP is 192.168.1.5"),
      F("[GetLocalIpRspFromDB] skip row with bad range, beginIP=10.0.2.0, endIP="),
      F("[GetLocalIpRspFromDB] skip row with bad range, beginIP=10.0.3.0, endIP=10.0.3.x"),
      "[GetLocalIpRspFromDB] ulRemoteIP=167772210, beginIP=167772161, endIP=167772260\n"
      "[GetLocalIpRspFromDB] ulRemoteIP=167772210, beginIP=167772416, endIP=167772671\n",
      "[GetNmsIPOrNATIP] nmsIP is 192.168.1.5",
      F("[GetLocalIpByRemoteIp] Get local ip is 172.16.0.5, remote ip is 10.0.0.50."),
      F("192.168.1.5"),
  };
  // Only lines from the lookup path are kept, so other log output does not disturb the ordered
  // comparison.
  std::vector<std::string> got;
  for (const std::string& t : log_.texts()) {
    if (t.find("[GetLocalIp") != std::string::npos || t.find("DBIPTable") != std::string::npos ||
        t.find("[GetNmsIPOrNATIP]") != std::string::npos || t == F("192.168.1.5")) {
      got.push_back(t);
    }
  }
  got.erase(got.begin());  // the send failure, checked above
  EXPECT_EQ(expected, got);
}

TEST_P(AddressTableTest, MalformedRemoteAddressMatchesNoRow) {
  // Read unchecked, it would be 255.255.255.255 and fall in the ranges whose
  // end does not parse.
  asn_frame::AsnFrameGetNodeIPResponse response;
  // Asked directly, the table lookup succeeds with result 0 and no entries, so an unparsable
  // remote address matches nothing rather than failing.
  ASSERT_EQ(0u, Tessel::GetLocalIpRspFromDB("not-an-ip", response));
  EXPECT_EQ(0, static_cast<int>(response.iResult));
  EXPECT_EQ(0u, response.nodeIPList.Count());

  std::string local = "unchanged";
  // Through the full lookup no address comes back: the call reports the probe failure and leaves
  // local as it was.
  EXPECT_EQ(Tessel::ERR_PING_FAILED, Tessel::GetLocalIpByRemoteIp("not-an-ip", local));
  EXPECT_EQ("unchanged", local);
}

TEST_P(AddressTableTest, EveryMatchingRowGivesAnEntry) {
  Sql("insert into " + Q("tbl_neip2nmsip") +
      " (beginNEIP, endNEIP, nmsip, natip) values ('10.0.0.40', '10.0.0.60', '192.168.1.9', '')");
  asn_frame::AsnFrameGetNodeIPResponse response;
  // Stale contents show that the lookup resets iResult and replaces the list rather than appending
  // to it.
  response.iResult = 100;
  response.nodeIPList.Append()->nmsIP = "stale";
  ASSERT_EQ(0u, Tessel::GetLocalIpRspFromDB("10.0.0.50", response));
  EXPECT_EQ(0, static_cast<int>(response.iResult));
  std::vector<std::string> entries;
  for (const asn_frame::AsnFrameNodeIP& e : response.nodeIPList) {
    // A row with an empty NAT address yields no natIP at all, printed here as "-", not an empty
    // one.
    entries.push_back(e.nmsIP.str() + "/" + (e.natIP ? e.natIP->str() : "-"));
  }
  // Entries follow table order: the original row first, the added one last.
  EXPECT_EQ((std::vector<std::string>{"192.168.1.5/172.16.0.5", "192.168.1.9/-"}), entries);
}

// The four blocks run in order on shared fixture state, each changing one thing, so the dropped
// table and the cleared probe carry into the blocks after them.
TEST_P(AddressTableTest, WithoutOwnAddressesOrTableTheProbeDecides) {
  {
    SCOPED_TRACE("no host address");
    // A failing node-name lookup leaves GetAllIP with no addresses, which the lookup logs and
    // answers with the probe although a row matches.
    net_.nodeErr = 2;
    std::string local;
    EXPECT_EQ(0u, Tessel::GetLocalIpByRemoteIp("10.0.0.50", local));
    EXPECT_EQ(kProbed, local);
    EXPECT_TRUE(log_.contains(F("[GetLocalIpByRemoteIp] GetAllIP is failure. stCount = 0")));
    // Restored so the next block fails only for its own reason.
    net_.nodeErr = 0;
  }
  {
    SCOPED_TRACE("none of ours in the table");
    net_.hostAddrs = {"192.168.1.99"};
    std::string local;
    EXPECT_EQ(0u, Tessel::GetLocalIpByRemoteIp("10.0.0.50", local));
    EXPECT_EQ(kProbed, local);
  }
  {
    SCOPED_TRACE("table unreadable");
    Sql("drop table " + Q("tbl_neip2nmsip"));
    log_.clear();
    // An address that matched before, so only the missing table drives the result.
    net_.hostAddrs = {"192.168.1.5"};
    std::string local;
    EXPECT_EQ(0u, Tessel::GetLocalIpByRemoteIp("10.0.0.50", local));
    EXPECT_EQ(kProbed, local);
    EXPECT_TRUE(log_.contains(F("SelectMCDBIPTable failed.")));
    // Straight to the probe: the node's addresses are not looked at.
    EXPECT_FALSE(log_.contains(F("[GetAllIP] nodeName = node1")));
  }
  {
    SCOPED_TRACE("probe fails too");
    // With echoLocal and the script both empty, the fake socket reports a timeout on every wait,
    // so the probe gets no reply.
    net_.echoLocal.clear();
    std::string local = "unchanged";
    EXPECT_EQ(Tessel::ERR_PING_FAILED, Tessel::GetLocalIpByRemoteIp("10.0.0.50", local));
    EXPECT_EQ("unchanged", local);
  }
}

// One instance per entry of kFamilies, named by FamilyName.
INSTANTIATE_TEST_SUITE_P(Families, AddressTableTest, ::testing::ValuesIn(kFamilies), FamilyName);

// --- the node's addresses -----------------------------------------------------

class NodeAddressTest : public ::testing::Test {
 protected:
  // No database fixture: these functions only read the fake network and write the log.
  LogCapture log_;
  FakeNet net_;
  ScopedNet scoped_{&net_};
};

TEST_F(NodeAddressTest, HostAddressesOfTheNodeName) {
  net_.hostAddrs = {"10.0.0.5", "10.0.0.6"};
  std::list<std::string> out = {"kept"};
  // GetAllIP appends to its argument and returns only the count it added: "kept" stays first and
  // the count is 2, not 3.
  EXPECT_EQ(2, Tessel::GetAllIP(out));
  EXPECT_EQ((std::list<std::string>{"kept", "10.0.0.5", "10.0.0.6"}), out);
  EXPECT_EQ((std::vector<std::string>{F("[GetAllIP] nodeName = node1"),
                                      F("[GetAllIP] Count of all ip is 2")}),
            log_.texts());

  struct Case {
    const char* name;
    int nodeErr, hostErr;
    const char* logged;
  };
  const Case failures[] = {
      {"uname", 14, 0, "[GetAllIP] uname failure, lasterror = 14"},
      {"resolver", 0, 1, "[GetAllIP] gethostbyname failure, lasterror = 1"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.name);
    net_.nodeErr = c.nodeErr;
    // Both fields are set in each case, so the resolver case runs with the node name working
    // again.
    net_.hostErr = c.hostErr;
    log_.clear();
    std::list<std::string> none;
    // On either failure nothing is appended and the count is 0.
    EXPECT_EQ(0, Tessel::GetAllIP(none));
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(log_.contains(F(c.logged)));
  }
}

TEST_F(NodeAddressTest, InterfaceAddresses) {
  net_.ifAddrs = {"127.0.0.1", "10.0.0.5"};
  std::list<std::string> out;
  // Interface addresses come back as given, loopback included; a failing interface query yields 0
  // and logs the error.
  EXPECT_EQ(2, Tessel::GetAllIPEx(out));
  EXPECT_EQ((std::list<std::string>{"127.0.0.1", "10.0.0.5"}), out);
  net_.ifErr = 19;
  out.clear();
  EXPECT_EQ(0, Tessel::GetAllIPEx(out));
  EXPECT_TRUE(log_.contains(F("[GetAllIPEx] get_ip_interfaces failure, lasterror = 19")));
}

TEST_F(NodeAddressTest, IsLocalIPLooksAtInterfacesThenHostAddresses) {
  struct Case {
    const char* name;
    std::vector<std::string> ifAddrs;
    int ifErr;
    std::vector<std::string> hostAddrs;
    int hostErr;
    const char* ip;
    bool local;
    std::vector<std::string> logged;
  };
  // The expected "127.0.0.110.0.0.5" is the interface addresses logged back to back in one text.
  const std::vector<Case> cases = {
      {"on an interface", {"127.0.0.1", "10.0.0.5"}, 0, {"10.0.0.7"}, 0, "10.0.0.5", true, {}},
      {"host addresses are not read while interfaces answer",
       {"127.0.0.1", "10.0.0.5"}, 0, {"10.0.0.7"}, 0, "10.0.0.7", false, {"127.0.0.110.0.0.5"}},
      {"no interfaces: host addresses", {}, 19, {"10.0.0.7"}, 0, "10.0.0.7", true,
       {"[IsLocalIP] The count of all ips is 0"}},
      {"no addresses at all", {}, 19, {}, 1, "10.0.0.7", false,
       {"[IsLocalIP] The count of all ips is 0", "[IsLocalIP2] The count of all ips is 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    net_.ifAddrs = c.ifAddrs;
    net_.ifErr = c.ifErr;
    net_.hostAddrs = c.hostAddrs;
    net_.hostErr = c.hostErr;
    log_.clear();
    EXPECT_EQ(c.local, Tessel::IsLocalIP(c.ip));
    EXPECT_TRUE(log_.contains(F(std::string("[IsLocalIP] strIP = ") + c.ip)));
    for (const std::string& line : c.logged) EXPECT_TRUE(log_.contains(F(line))) << line;
  }
}

TEST_F(NodeAddressTest, NmsOrNatAddressOfTheEntryForALocalAddress) {
  // Three entries: one with no NAT address, one with a NAT address, one with an empty NAT address.
  asn_frame::AsnFrameNodeIPList nodes;
  nodes.Append()->nmsIP = "192.168.1.5";
  asn_frame::AsnFrameNodeIP* natted = nodes.Append();
  natted->nmsIP = "192.168.1.6";
  natted->natIP = new AsnOcts("172.16.0.6");
  asn_frame::AsnFrameNodeIP* emptyNat = nodes.Append();
  emptyNat->nmsIP = "192.168.1.7";
  emptyNat->natIP = new AsnOcts("");

  struct Case {
    const char* local;
    int rc;
    const char* out;
    const char* logged;
  };
  // Entries are scanned in order and every nmsIP visited goes into one error-level text; a NAT
  // address is returned only when present and non-empty, and a local address in no entry gives -1
  // with out unchanged.
  const Case cases[] = {
      {"192.168.1.5", 0, "192.168.1.5", "[GetNmsIPOrNATIP] nmsIP is 192.168.1.5"},
      {"192.168.1.6", 0, "172.16.0.6",
       "[GetNmsIPOrNATIP] nmsIP is 192.168.1.5[GetNmsIPOrNATIP] nmsIP is 192.168.1.6"},
      {"192.168.1.7", 0, "192.168.1.7",
       "[GetNmsIPOrNATIP] nmsIP is 192.168.1.5[GetNmsIPOrNATIP] nmsIP is 192.168.1.6"
       "[GetNmsIPOrNATIP] nmsIP is 192.168.1.7"},
      {"192.168.1.8", -1, "unchanged",
       "[GetNmsIPOrNATIP] nmsIP is 192.168.1.5[GetNmsIPOrNATIP] nmsIP is 192.168.1.6"
       "[GetNmsIPOrNATIP] nmsIP is 192.168.1.7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.local);
    log_.clear();
    std::string out = "unchanged";
    EXPECT_EQ(c.rc, Tessel::GetNmsIPOrNATIP(out, c.local, nodes));
    EXPECT_EQ(c.out, out);
    // Exactly one record, so the visited entries must be joined into a single text rather than
    // logged one record each.
    ASSERT_EQ(1u, log_.records().size());
    EXPECT_EQ(LOG_LEVEL_ERROR, log_.records()[0].level);
    EXPECT_EQ(c.logged, log_.records()[0].text);
  }
}

}  // namespace
