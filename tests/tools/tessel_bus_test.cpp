// tessel demo --bus and tessel bus, run as a user runs them.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <tessel/platform/bus/nats/connection.h>
#include <tessel/platform/bus/nats/server.h>
#include "tool_run.h"

namespace {

using tool_test::Has;
using tool_test::Result;
using tool_test::TesselTool;

// The typical request between two processes: the serving process's handler
// sees the client's rows and the client reads the answer's.
TEST_F(TesselTool, DemoOverTheBusRunsBetweenTwoProcesses) {
  const Result r = Run("demo --bus");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const char* part :
       {"[server, pid ", "got its parameter set back:", "    label[2]      string    \"west\"",
        "3. [client] SynSendMsg returned 0.", "The client reads \"##retCode\" = 0 and the rows:",
        "  port 1: up, load 0.25", "  port 5: down, load 0"}) {
    EXPECT_TRUE(Has(r.out, part)) << part << "\n" << r.out;
  }
  EXPECT_LT(r.out.find("[server, pid "), r.out.find("SynSendMsg returned 0"));
}

TEST_F(TesselTool, BusUsage) {
  const struct {
    const char* args;
    int status;
    const char* out;
    const char* err;
  } cases[] = {
      {"bus --help", 0, "usage: tessel bus [--folder DIR] [--port PORT]", ""},
      {"bus --port", 2, "", "--port needs a port"},
      {"bus --folder /nonexistent/x --port notaport", 2, "",
       "--port is a number from 1 to 65535, not 'notaport'"},
      {"bus --folder /nonexistent/x --port 70000", 2, "", "--port is a number from 1 to 65535"},
      {"help bus", 0, "tessel bus status [--folder DIR]", ""},
      {"--help", 0, "  bus       run the installation's message bus", ""},
      {"bus --folder", 2, "", "--folder needs a folder"},
      {"bus --bogus", 2, "", "unknown option '--bogus'"},
      {"bus status --port 5", 2, "", "unknown option '--port'"},
      {"bus status extra", 2, "", "unexpected argument 'extra'"},
      {"bus status --folder /nonexistent/x", 1, "", "tessel: bus: no bus server answers for"},
      {"demo --bus extra", 2, "", "unexpected argument 'extra'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status);
    if (*c.out) {
      EXPECT_TRUE(Has(r.out, c.out)) << r.out;
    }
    if (*c.err) {
      EXPECT_TRUE(Has(r.err, c.err)) << r.err;
    }
  }
}

// tessel bus keeps its ports in the folder, and status lists who joined.
TEST_F(TesselTool, BusRunsTheInstallationsServerAndListsWhoJoined) {
  const std::string folder = dir_.file("inst/etc/bus");
  const std::string pidFile = dir_.file("bus.pid"), log = dir_.file("bus.log");
  const std::string start = std::string("'") + TESSEL_BINARY_DIR + "/tessel' bus --folder '" +
                            folder + "' > '" + log + "' 2>&1 & echo $! > '" + pidFile + "'";
  ASSERT_EQ(std::system(start.c_str()), 0);
  const pid_t pid = std::atoi(tessel_test::ReadFile(pidFile).c_str());
  ASSERT_GT(pid, 0);
  struct Stopper {
    pid_t pid;
    ~Stopper() { kill(pid, SIGKILL); }  // on a failed assertion; gone otherwise
  } stopper{pid};
  int port = 0;
  for (int i = 0; i < 100 && port == 0; ++i) {
    if (Has(tessel_test::ReadFile(log), "listening")) port = QuorvBusServer::ReadPort(folder + "/port");
    if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(port, 0) << tessel_test::ReadFile(log);
  {
    quorvbus::BusConnection joined([](QuorvCmdMSG* m) { QuorvDeleteMsg(m); });
    ASSERT_TRUE(joined.Open("nats://127.0.0.1:" + std::to_string(port), "tessel", 300, 2, 3000));
    const Result r = Run("bus status --folder '" + folder + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "300/2 ")) << r.out;
    EXPECT_TRUE(Has(r.out, "1 process joined")) << r.out;
  }
  kill(pid, SIGTERM);
  for (int i = 0; i < 100 && kill(pid, 0) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(Has(tessel_test::ReadFile(log), "tessel bus: stopped")) << tessel_test::ReadFile(log);
  EXPECT_TRUE(Has(tessel_test::ReadFile(folder + "/nats.conf"), "listen: 127.0.0.1:"));
}

}  // namespace
