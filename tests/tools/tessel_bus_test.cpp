// tessel demo --bus and tessel bus, run as a user runs them.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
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
      {"bus --help", 0, "usage: tessel bus [--folder DIR] [--port PORT | --listen ADDRESS:PORT]",
       ""},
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
      {"bus --folder /nonexistent/x --port 0", 2, "", "--port is a number from 1 to 65535"},
      {"bus --folder /nonexistent/x --port -5", 2, "", "--port is a number from 1 to 65535"},
      {"bus --folder /nonexistent/x --port 99999", 2, "", "--port is a number from 1 to 65535"},
      {"bus --folder /nonexistent/x --port 1 --port 2", 2, "", "--port is given twice"},
      {"bus --listen", 2, "", "--listen needs ADDRESS:PORT"},
      {"bus --folder /nonexistent/x --listen 127.0.0.1:99999", 2, "",
       "--listen's port is a number from 1 to 65535, not '99999'"},
      {"bus --folder /nonexistent/x --listen 127.0.0.1:-5", 2, "",
       "--listen's port is a number from 1 to 65535, not '-5'"},
      {"bus --folder /nonexistent/x --listen 127.0.0.1:0", 2, "",
       "--listen's port is a number from 1 to 65535, not '0'"},
      {"bus --folder /nonexistent/x --listen 127.0.0.1:abc", 2, "", "not 'abc'"},
      {"bus --folder /nonexistent/x --listen 127.0.0.1", 2, "", "--listen is ADDRESS:PORT"},
      {"bus --folder /nonexistent/x --listen ::1:4222", 2, "", "[ADDRESS]:PORT for IPv6"},
      {"bus --folder /nonexistent/x --listen [::1]4222", 2, "", "--listen is ADDRESS:PORT"},
      {"bus --folder /nonexistent/x --listen myhost:4222", 2, "",
       "--listen needs an IPv4 or IPv6 address, not 'myhost'"},
      {"bus --folder /nonexistent/x --listen 127.0.0.1:1 --port 2", 2, "",
       "--port and --listen cannot both be given"},
      {"bus --folder /nonexistent/x --listen 127.0.0.1:1 --listen 127.0.0.1:2", 2, "",
       "--listen is given twice"},
      {"bus status --listen 127.0.0.1:1", 2, "", "unknown option '--listen'"},
      {"bus --folder /nonexistent/x --reload --port 5", 2, "",
       "--reload takes the address and port the server has"},
      {"bus status --reload", 2, "", "unknown option '--reload'"},
      {"bus --folder /nonexistent/x --reload", 1, "",
       "tessel: bus: /nonexistent/x/nodes.conf does not exist: --reload is for a node of several"},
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
  // Each path is under the fixture's dir_, so the bus folder, the pid file and the log are all
  // made fresh for this test.
  const std::string folder = dir_.file("inst/etc/bus");
  const std::string pidFile = dir_.file("bus.pid"), log = dir_.file("bus.log");
  // The shell runs tessel bus in the background with stdout and stderr both sent to the log, then
  // writes the background job's pid ($!) to pidFile. std::system returns once that shell exits,
  // while the bus keeps running.
  const std::string start = std::string("'") + TESSEL_BINARY_DIR + "/tessel' bus --folder '" +
                            folder + "' > '" + log + "' 2>&1 & echo $! > '" + pidFile + "'";
  ASSERT_EQ(std::system(start.c_str()), 0);
  // std::atoi yields 0 for an empty or unreadable pid file, and the next assertion stops the test
  // in that case.
  const pid_t pid = std::atoi(tessel_test::ReadFile(pidFile).c_str());
  ASSERT_GT(pid, 0);
  // A failing ASSERT returns from the test at once. This destructor still SIGKILLs the background
  // bus, so it does not outlive the test.
  struct Stopper {
    pid_t pid;
    ~Stopper() { kill(pid, SIGKILL); }  // on a failed assertion; gone otherwise
  } stopper{pid};
  int port = 0;
  // The loop polls at most 100 times, 50 ms apart (about 5 s), for "listening" in the log. Only
  // then does it read the port the server wrote to folder/port, and it ends once port is nonzero.
  for (int i = 0; i < 100 && port == 0; ++i) {
    if (Has(tessel_test::ReadFile(log), "listening")) port = QuorvBusServer::ReadPort(folder + "/port");
    if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(port, 0) << tessel_test::ReadFile(log);
  {
    // The lambda frees with QuorvDeleteMsg any message the connection hands it.
    quorvbus::BusConnection joined([](QuorvCmdMSG* m) { QuorvDeleteMsg(m); });
    // The 300 and 2 given here are what bus status must print as "300/2 " below.
    ASSERT_TRUE(joined.Open("nats://127.0.0.1:" + std::to_string(port), "tessel", 300, 2, 3000));
    const Result r = Run("bus status --folder '" + folder + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    // status runs inside this block, while joined is still open; the connection goes when the
    // block ends, before the server is stopped.
    EXPECT_TRUE(Has(r.out, "300/2 ")) << r.out;
    EXPECT_TRUE(Has(r.out, "1 process joined")) << r.out;
  }
  // SIGTERM asks for an orderly stop. kill(pid, 0) returns 0 while the process still exists, so
  // the loop waits up to about 5 s for it to end.
  kill(pid, SIGTERM);
  for (int i = 0; i < 100 && kill(pid, 0) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // No --listen was given, so nats.conf must bind the loopback and the log must hold no warning.
  EXPECT_TRUE(Has(tessel_test::ReadFile(log), "tessel bus: stopped")) << tessel_test::ReadFile(log);
  EXPECT_TRUE(Has(tessel_test::ReadFile(folder + "/nats.conf"), "listen: 127.0.0.1:"));
  EXPECT_FALSE(Has(tessel_test::ReadFile(log), "warning")) << tessel_test::ReadFile(log);
}

// --listen binds the address given and says where; beyond the loopback
// without TLS it warns.  The address and port are kept for the processes.
TEST_F(TesselTool, BusListensWhereItIsTold) {
  const struct {
    const char* address;
    const char* printed;  // after "listening on nats://"
    const char* joinAt;   // where a process of this host joins
    bool warns;
  } cases[] = {
      {"127.0.0.2", "127.0.0.2:", "nats://127.0.0.2:", false},
      {"0.0.0.0", "0.0.0.0:", "nats://127.0.0.1:", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const std::string folder = dir_.file(std::string("inst-") + c.address);
    // Files of each case's own: the shell may truncate the log after the
    // first look, which must not find the last case's lines.
    const std::string pidFile = dir_.file(std::string("bus-") + c.address + ".pid");
    const std::string log = dir_.file(std::string("bus-") + c.address + ".log");
    // The port is chosen here so the expected "listening on" line and endpoint can name it; the
    // bus receives it through --listen.
    const int port = QuorvBusServer::FreePort();
    const std::string listen = std::string(c.address) + ":" + std::to_string(port);
    const std::string start = std::string("'") + TESSEL_BINARY_DIR + "/tessel' bus --folder '" +
                              folder + "' --listen " + listen + " > '" + log + "' 2>&1 & echo $! > '" +
                              pidFile + "'";
    ASSERT_EQ(std::system(start.c_str()), 0);
    const pid_t pid = std::atoi(tessel_test::ReadFile(pidFile).c_str());
    ASSERT_GT(pid, 0);
    struct Stopper {
      pid_t pid;
      ~Stopper() { kill(pid, SIGKILL); }
    } stopper{pid};
    // There is no assertion after this wait: if "listening" never shows, the EXPECTs below fail
    // and print the log.
    for (int i = 0; i < 100 && !Has(tessel_test::ReadFile(log), "listening"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string said = tessel_test::ReadFile(log);
    EXPECT_TRUE(Has(said, std::string("listening on nats://") + c.printed + std::to_string(port)))
        << said;
    // Comparing the bool to c.warns requires the warning exactly when the case expects it, and its
    // absence otherwise.
    EXPECT_EQ(Has(said, "warning: listening on " + std::string(c.address) +
                            " beyond the loopback without TLS"),
              c.warns)
        << said;
    // LocalEndpoint reads back from the folder what tessel bus kept there; the connection below
    // uses that endpoint, not the address the test gave.
    const std::string endpoint = QuorvBusServer::LocalEndpoint(folder);
    EXPECT_EQ(endpoint, c.joinAt + std::to_string(port));
    quorvbus::BusConnection joined([](QuorvCmdMSG* m) { QuorvDeleteMsg(m); });
    EXPECT_TRUE(joined.Open(endpoint, "tessel", 300, 2, 3000));
    joined.Close();
    kill(pid, SIGTERM);
    // Each case waits for its server to end before the next case starts.
    for (int i = 0; i < 100 && kill(pid, 0) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}

// On a node of several the list sets the address and port; broken node
// settings stop the bus with the reason.
TEST_F(TesselTool, BusOfANodeTakesItsSettingsFromTheList) {
  const std::string root = dir_.file("node");
  // Two --node options make this a node of several, with nodes.conf and node/ under etc/bus.
  ASSERT_EQ(Run("install '" + root + "' --node a=10.0.0.1 --node b=10.0.0.2").status, 0);
  const std::string folder = root + "/etc/bus";
  // All cases run on the same folder, so a file removed by one case stays removed for the cases
  // after it. Status 2 marks a refused command line; status 1 marks settings found broken.
  const struct {
    const char* args;
    const char* remove;  // a file taken away first
    int status;
    std::string err;
  } cases[] = {
      {"--listen 127.0.0.1:4300", nullptr, 2, "this node's address and port are set in "},
      {"--port 4300", nullptr, 2, "leave out --port and --listen"},
      {"--reload", nullptr, 1, "no bus server runs with " + folder + "/nats.conf"},
      {"", "/node/server.key", 1, "the node's server.key is missing in "},
      {"", "/node/name", 1, "/nodes.conf lists the nodes but "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // The removal happens before the run, so the run meets the folder without that file.
    if (c.remove != nullptr) std::remove((folder + c.remove).c_str());
    const Result r = Run("bus --folder '" + folder + "' " + c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(Has(r.err, c.err)) << r.err;
  }
}

// A running node's server takes a new list without stopping: a node added
// is known to it at once (its user), and the processes joined stay.  A node
// alone has no routes: its first companion needs a restart.
TEST_F(TesselTool, BusOfANodeReloadsTheList) {
  const std::string root = dir_.file("reload");
  // Node a is given a free loopback port, so the server can really listen on it.
  const int port = QuorvBusServer::FreePort();
  ASSERT_EQ(Run("install '" + root + "' --node a=127.0.0.1:" + std::to_string(port)).status, 0);
  const std::string folder = root + "/etc/bus";
  const std::string pidFile = dir_.file("reload.pid");
  // pid is shared by the start and stop lambdas and by Stopper, which holds its address. stop
  // resets it to 0 so that Stopper kills nothing stale.
  pid_t pid = 0;
  struct Stopper {
    pid_t* pid;
    ~Stopper() {
      if (*pid > 0) kill(*pid, SIGKILL);
    }
  } stopper{&pid};
  // Starts tessel bus on the folder; false when it does not listen.
  auto start = [&](const std::string& log) {
    // This is the same background start as in the earlier tests, on this folder. The wait here
    // allows 200 polls, about 10 s.
    if (std::system((std::string("'") + TESSEL_BINARY_DIR + "/tessel' bus --folder '" + folder +
                     "' > '" + log + "' 2>&1 & echo $! > '" + pidFile + "'")
                        .c_str()) != 0) {
      return false;
    }
    pid = std::atoi(tessel_test::ReadFile(pidFile).c_str());
    for (int i = 0; i < 200 && !Has(tessel_test::ReadFile(log), "listening"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The log is read once more after the wait, so a start that never says "listening" returns
    // false.
    return Has(tessel_test::ReadFile(log), "listening");
  };
  auto stop = [&] {
    kill(pid, SIGTERM);
    for (int i = 0; i < 100 && kill(pid, 0) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    pid = 0;
  };
  ASSERT_TRUE(start(dir_.file("alone.log"))) << tessel_test::ReadFile(dir_.file("alone.log"));

  // Node b is added to the list while the server still runs with a alone.
  ASSERT_EQ(Run("install '" + root + "' --add-node b=127.0.0.2").status, 0);
  // nats.conf is saved to show that the refused reload leaves it as it was.
  const std::string alone = tessel_test::ReadFile(folder + "/nats.conf");
  Result r = Run("bus --folder '" + folder + "' --reload");
  EXPECT_EQ(r.status, 1);
  // The server's own refusal text is passed through on standard error, after the tool's prefix.
  EXPECT_TRUE(Has(r.err, "tessel: bus: the server kept its configuration: config reload not "
                         "supported for cluster"))
      << r.err;
  EXPECT_TRUE(Has(r.err, "(restart tessel bus to take it)\n")) << r.err;
  EXPECT_EQ(tessel_test::ReadFile(folder + "/nats.conf"), alone);
  // A restart with the two-node list is what makes the server take b.
  stop();
  ASSERT_TRUE(start(dir_.file("two.log"))) << tessel_test::ReadFile(dir_.file("two.log"));
  // The server's pid file is read so the later reload can be shown to keep the same process.
  const std::string server = tessel_test::ReadFile(folder + "/nats.pid");
  EXPECT_FALSE(Has(tessel_test::ReadFile(folder + "/nats.conf"), "CN=c"));

  // Node c is added to a server that already has a companion, so this reload is taken without a
  // restart.
  ASSERT_EQ(Run("install '" + root + "' --add-node c=127.0.0.3").status, 0);
  r = Run("bus --folder '" + folder + "' --reload");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "tessel bus: node a took the list of 3 nodes in " + folder + "/nodes.conf\n");
  const std::string conf = tessel_test::ReadFile(folder + "/nats.conf");
  // Node c appears in the new nats.conf twice: as a user named by its certificate subject, and as
  // a route at port 6222.
  EXPECT_TRUE(Has(conf, "{ user: \"CN=c\"")) << conf;
  EXPECT_TRUE(Has(conf, "\"nats-route://127.0.0.3:6222\"")) << conf;
  EXPECT_TRUE(Has(tessel_test::ReadFile(folder + "/nats.log"), "Reloaded server configuration"));
  EXPECT_EQ(tessel_test::ReadFile(folder + "/nats.pid"), server);  // the same server

  // A new port is no reload: refused, the file as it was.
  const std::string list = tessel_test::ReadFile(folder + "/nodes.conf");
  const std::string was = "a 127.0.0.1 " + std::to_string(port) + " ";
  const std::string moved = "a 127.0.0.1 " + std::to_string(port == 60000 ? 60001 : 60000) + " ";
  ASSERT_TRUE(Has(list, was)) << list;
  // The edit is made on a copy, because list is const. Only node a's port changes in nodes.conf.
  dir_.write("reload/etc/bus/nodes.conf", std::string(list).replace(list.find(was), was.size(), moved));
  r = Run("bus --folder '" + folder + "' --reload");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.err, "a new address or port needs a restart of tessel bus")) << r.err;
  // The comparison is with the configuration written by the successful reload just before.
  EXPECT_EQ(tessel_test::ReadFile(folder + "/nats.conf"), conf);
  stop();
}

}  // namespace
