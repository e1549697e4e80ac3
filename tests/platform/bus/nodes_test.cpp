// Where a process finds its bus and how it connects: the addresses kept by
// tessel bus, the servers of several nodes in order, the node's subjects.
#include <gtest/gtest.h>

#include <nats/nats.h>

#include <string>
#include <vector>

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
    tessel_test::TempDir dir;
    SCOPED_TRACE(std::string(c.address ? c.address : "-") + " " + (c.port ? c.port : "-"));
    if (c.address != nullptr) dir.write("address", std::string(c.address) + "\n");
    if (c.port != nullptr) dir.write("port", std::string(c.port) + "\n");
    EXPECT_EQ(QuorvBusServer::LocalEndpoint(dir.path()), c.endpoint);
  }
}

TEST(BusAddress, NoAddressIsAClearErrorNotASharedDefault) {
  LogCapture log;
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
  ASSERT_EQ(natsOptions_Create(&options), NATS_OK);
  BusSecurity s;
  s.node = "a";
  s.ca = "/nonexistent/ca.pem";
  std::string error;
  EXPECT_FALSE(quorvbus::ApplyConnectOptions(options, "nats://127.0.0.1:1", "t", s, &error));
  EXPECT_EQ(error, "cannot read the bus CA /nonexistent/ca.pem");
  natsOptions_Destroy(options);
}

}  // namespace
