// Where a process finds its bus and how it connects: the addresses kept by
// tessel bus, the servers of several nodes in order, the node's subjects.
#include <gtest/gtest.h>

#include <nats/nats.h>

#include <string>
#include <vector>

#include <tessel/platform/bus/nats/cluster.h>
#include <tessel/platform/bus/nats/connect_options.h>
#include <tessel/platform/bus/nats/connection.h>
#include <tessel/platform/bus/nats/server.h>
#include <tessel/platform/log/log_process.h>
#include "support/temp_dir.h"

namespace {

using quorvbus::BusSecurity;

TEST(BusAddress, ProcessesJoinWhereTheInstallationsBusListens) {
  const struct {
    const char* address;  // the address file; null: none
    const char* port;     // the port file; null: none
    // The expected endpoint; empty means the folder gives no way to reach a bus.
    const char* endpoint;
  } cases[] = {
      {nullptr, nullptr, ""},            // no bus ever ran: no address at all
      {"127.0.0.1", nullptr, ""},        // an address without its port
      {nullptr, "4300", "nats://127.0.0.1:4300"},
      {"10.1.2.3", "4300", "nats://10.1.2.3:4300"},
      {"0.0.0.0", "4300", "nats://127.0.0.1:4300"},  // every address: reached on loopback
      {"::", "4300", "nats://127.0.0.1:4300"},
      {"fd00::1", "4300", "nats://[fd00::1]:4300"},
      {"127.0.0.1", "70000", ""},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case, so one case's files never reach the next.
    tessel_test::TempDir dir;
    SCOPED_TRACE(std::string(c.address ? c.address : "-") + " " + (c.port ? c.port : "-"));
    // Files end with a newline, which the reader must strip before using the value.
    if (c.address != nullptr) dir.write("address", std::string(c.address) + "\n");
    if (c.port != nullptr) dir.write("port", std::string(c.port) + "\n");
    EXPECT_EQ(QuorvBusServer::LocalEndpoint(dir.path()), c.endpoint);
  }
}

// An empty address makes Open fail instead of joining some default bus. The error names QUORV_BUS,
// the same text is logged after the [Bus] prefix, and the connection stays down.
TEST(BusAddress, NoAddressIsAClearErrorNotASharedDefault) {
  LogCapture log;
  // The callback frees each received message; it is required to construct the connection, though
  // no message arrives here.
  quorvbus::BusConnection conn([](QuorvCmdMSG* m) { QuorvDeleteMsg(m); });
  EXPECT_FALSE(conn.Open("", "tessel", 300, 1, 200));
  EXPECT_NE(conn.Error().find("no bus address: set QUORV_BUS"), std::string::npos) << conn.Error();
  EXPECT_TRUE(log.contains("[Bus] cannot join: " + conn.Error()));
  EXPECT_FALSE(conn.Connected());
}

TEST(BusAddress, ServersAreTriedInTheirOrder) {
  const struct {
    const char* endpoint;
    std::vector<std::string> servers;
  } cases[] = {
      {"", {}},
      {" , ", {}},
      {"nats://10.0.0.1:4222", {"nats://10.0.0.1:4222"}},
      {"nats://10.0.0.1:4222, nats://10.0.0.2:4222,,tls://10.0.0.3:4222",
       {"nats://10.0.0.1:4222", "nats://10.0.0.2:4222", "tls://10.0.0.3:4222"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint);
    EXPECT_EQ(quorvbus::SplitEndpoint(c.endpoint), c.servers);
  }
}

// A default BusSecurity has an empty node and gets the plain prefixes "t.r." and "_INBOX". With
// node "b" both prefixes carry the name, which gives each node reply and inbox subjects of its own
// that PermissionsOf lets only it subscribe to.
TEST(BusAddress, ANodesRepliesAndInboxesCarryItsName) {
  BusSecurity one, node;
  node.node = "b";
  EXPECT_EQ(quorvbus::ReplySubjectPrefix("t", one), "t.r.");
  EXPECT_EQ(quorvbus::ReplySubjectPrefix("t", node), "t.r.b.");
  EXPECT_EQ(quorvbus::InboxPrefix("t", one), "_INBOX");
  EXPECT_EQ(quorvbus::InboxPrefix("t", node), "_INBOX.t.b");
}

TEST(BusAddress, MissingTlsFilesAreNamed) {
  natsOptions* options = nullptr;
  // The options are created here and released with natsOptions_Destroy at the end.
  ASSERT_EQ(natsOptions_Create(&options), NATS_OK);
  BusSecurity s;
  s.node = "a";
  s.ca = "/nonexistent/ca.pem";
  std::string error;
  // An unreadable CA file refuses the options, and the error names the path that could not be
  // read.
  EXPECT_FALSE(quorvbus::ApplyConnectOptions(options, "nats://127.0.0.1:1", "t", s, &error));
  EXPECT_EQ(error, "cannot read the bus CA /nonexistent/ca.pem");
  natsOptions_Destroy(options);
}

// ---- the cluster's list and what each node may do ------------------------

quorvbus::BusCluster ThreeNodes() {
  quorvbus::BusCluster c;
  // Node a serves everything ("*"), b names two patterns and c serves nothing. c's IPv6 address
  // tests bracketing, and b's non-default ports tell client ports from route ports.
  c.nodes = {{"a", "10.0.0.1", 4222, 6222, {"*"}},
             {"b", "10.0.0.2", 4300, 6300, {"300/2", "400/*"}},
             {"c", "fd00::3", 4222, 6222, {}}};
  return c;
}

// Linear search, used to ask whether a permission list holds a given subject.
bool Contains(const std::vector<std::string>& list, const std::string& item) {
  for (const std::string& s : list) {
    if (s == item) return true;
  }
  return false;
}

TEST(BusCluster, ListIsWrittenAndReadBack) {
  tessel_test::TempDir dir;
  std::string error;
  quorvbus::BusCluster read;
  // A file that was never written reads as 1, not as an error.
  EXPECT_EQ(quorvbus::ReadBusCluster(dir.file("none"), &read, &error), 1);
  ASSERT_TRUE(quorvbus::WriteBusCluster(dir.file("nodes.conf"), ThreeNodes(), &error)) << error;
  ASSERT_EQ(quorvbus::ReadBusCluster(dir.file("nodes.conf"), &read, &error), 0) << error;
  ASSERT_EQ(read.nodes.size(), 3u);
  EXPECT_EQ(read.nodes[1].serves, (std::vector<std::string>{"300/2", "400/*"}));
  EXPECT_EQ(read.nodes[1].routePort, 6300);
  EXPECT_TRUE(read.nodes[2].serves.empty());
  // ClusterEndpoint puts the named node first and the others in list order: c, a, b for c, and b,
  // a, c for b.
  EXPECT_EQ(quorvbus::ClusterEndpoint(read, "c"),
            "nats://[fd00::3]:4222,nats://10.0.0.1:4222,nats://10.0.0.2:4300");
  EXPECT_EQ(quorvbus::ClusterEndpoint(read, "b"),
            "nats://10.0.0.2:4300,nats://10.0.0.1:4222,nats://[fd00::3]:4222");
}

TEST(BusCluster, MalformedListsAreRefusedWithTheLine) {
  const char* lines[] = {
      "a 10.0.0.1 4222 6222",            // no SERVES
      "a 10.0.0.1 0 6222 *",             // port 0
      "a 10.0.0.1 4222 70000 *",         // route port too large
      "a.b 10.0.0.1 4222 6222 *",        // a name that is no subject token
      "a 10.0.0.1 4222 6222 300",        // an identity without its handle
      "a 10.0.0.1 4222 6222 * extra",    // a field too many
      "a 10.0.0.1 4222 6222 *\na 10.0.0.2 4222 6222 -",  // a node twice
  };
  // Each malformed text must make the read fail with -1, name a line in its error and leave nodes
  // empty.
  for (const char* text : lines) {
    SCOPED_TRACE(text);
    tessel_test::TempDir dir;
    // The leading comment line means the malformed text never starts the file.
    const std::string path = dir.write("nodes.conf", std::string("# nodes\n") + text + "\n");
    quorvbus::BusCluster read;
    std::string error;
    EXPECT_EQ(quorvbus::ReadBusCluster(path, &read, &error), -1);
    EXPECT_NE(error.find(" line "), std::string::npos) << error;
    EXPECT_TRUE(read.nodes.empty());
  }
}

TEST(BusCluster, ANodeMaySubscribeOnlyToItsOwn) {
  const quorvbus::BusCluster c = ThreeNodes();
  const auto a = quorvbus::PermissionsOf(c, "a", "t");
  const auto b = quorvbus::PermissionsOf(c, "b", "t");
  const auto none = quorvbus::PermissionsOf(c, "c", "t");
  // Everyone: requests, broadcasts and answers out; broadcasts and its own
  // answers in.
  for (const auto* p : {&a, &b, &none}) {
    // Every node may publish requests, broadcasts and replies, but may subscribe only to
    // broadcasts, never to all replies or to everything.
    for (const char* s : {"t.p.>", "t.all.>", "t.r.>"}) EXPECT_TRUE(Contains(p->publish, s)) << s;
    EXPECT_TRUE(Contains(p->subscribe, "t.all.>"));
    EXPECT_FALSE(Contains(p->subscribe, "t.r.>"));
    EXPECT_FALSE(Contains(p->subscribe, ">"));
  }
  // b's own reply and inbox subtrees match ReplySubjectPrefix and InboxPrefix for node "b".
  EXPECT_TRUE(Contains(b.subscribe, "t.r.b.>"));
  EXPECT_TRUE(Contains(b.subscribe, "_INBOX.t.b.>"));
  // b serves what it names, in the bucket too; c serves nothing.
  EXPECT_TRUE(Contains(b.subscribe, "t.p.300.2"));
  EXPECT_TRUE(Contains(b.subscribe, "t.p.400.*"));
  EXPECT_TRUE(Contains(b.publish, "$KV.t_identities.p.300.2"));
  EXPECT_FALSE(Contains(b.subscribe, "t.p.>"));
  EXPECT_FALSE(Contains(b.publish, "$KV.t_identities.p.>"));
  // c serves nothing, so none of its subscriptions may fall under t.p.
  for (const std::string& s : none.subscribe) EXPECT_EQ(s.find("t.p."), std::string::npos) << s;
  // a serves the rest: everything but what b names.
  EXPECT_TRUE(Contains(a.subscribe, "t.p.>"));
  EXPECT_EQ(a.subscribeDeny, (std::vector<std::string>{"t.p.300.2", "t.p.400.*"}));
  EXPECT_EQ(a.publishDeny,
            (std::vector<std::string>{"$KV.t_identities.p.300.2", "$KV.t_identities.p.400.*"}));
  // An unknown node gets no subscriptions at all.
  EXPECT_TRUE(quorvbus::PermissionsOf(c, "nobody", "t").subscribe.empty());
}

TEST(BusCluster, ServerConfigurationRequiresVerifiedTls) {
  // The configuration for b must hold its name, TLS with the server certificate under "/n" and
  // certificate-to-user mapping, a route listener on b's route port, routes to a and c (c's
  // bracketed) and a CN user for each of them.
  const std::string conf = quorvbus::ClusterServerConfig(ThreeNodes(), "b", "t", "/n");
  for (const char* part :
       {"server_name: \"b\"", "tls {\n  cert_file: \"/n/server.pem\"", "verify_and_map: true",
        "listen: \"10.0.0.2:6300\"", "\"nats-route://10.0.0.1:6222\"",
        "\"nats-route://[fd00::3]:6222\"", "user: \"CN=a\"", "user: \"CN=c\"", "verify: true"}) {
    EXPECT_NE(conf.find(part), std::string::npos) << part << "\n" << conf;
  }
  // No route points back at b's own address.
  EXPECT_EQ(conf.find("nats-route://10.0.0.2"), std::string::npos) << "no route to itself";
  // An unknown node gets an empty configuration.
  EXPECT_EQ(quorvbus::ClusterServerConfig(ThreeNodes(), "z", "t", "/n"), "");
  // A node alone: TLS and its user, no routes (the server would not start
  // clustered JetStream without any).
  quorvbus::BusCluster one;
  one.nodes.push_back(ThreeNodes().nodes.front());
  const std::string alone = quorvbus::ClusterServerConfig(one, "a", "t", "/n");
  EXPECT_NE(alone.find("verify_and_map: true"), std::string::npos) << alone;
  EXPECT_NE(alone.find("user: \"CN=a\""), std::string::npos) << alone;
  // A one-node configuration still has TLS and the node's user, but no cluster block.
  EXPECT_EQ(alone.find("cluster {"), std::string::npos) << alone;
}

}  // namespace
