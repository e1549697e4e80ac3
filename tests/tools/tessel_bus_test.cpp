// tessel demo --bus and tessel bus, run as a user runs them.
#include <gtest/gtest.h>

#include <string>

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
      {"bus --help", 0, "usage: tessel bus [--endpoint ENDPOINT | --tcp PORT]", ""},
      {"bus --tcp", 2, "", "--tcp needs a port"},
      {"bus --tcp notaport", 1, "", "tessel: bus: cannot bind tcp://127.0.0.1:notaport"},
      {"help bus", 0, "tcp://127.0.0.1:PORT", ""},
      {"--help", 0, "  bus       run the message bus", ""},
      {"bus --endpoint", 2, "", "--endpoint needs an endpoint"},
      {"bus --bogus", 2, "", "unknown argument '--bogus'"},
      {"bus --endpoint tcp://127.0.0.1:notaport", 1, "", "tessel: bus: cannot bind"},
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

}  // namespace
