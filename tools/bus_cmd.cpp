// tessel bus: runs the message bus's broker until interrupted.
#include <signal.h>

#include <cstdio>
#include <string>

#include <tessel/platform/bus/identity.h>
#include <tessel/platform/bus/zmq/broker.h>
#include "tools/commands.h"

namespace tesseltool {

void PrintBusHelp() {
  std::fputs(
      "usage: tessel bus [--endpoint ENDPOINT | --tcp PORT]\n"
      "\n"
      "Runs the message bus: the broker that the server's processes join, until\n"
      "interrupted (Ctrl-C or SIGTERM).  ENDPOINT is where it listens:\n"
      "  ipc://PATH             processes of one machine (the default is the\n"
      "                         QUORV_BUS setting, or ipc:///tmp/quorv-bus)\n"
      "  tcp://127.0.0.1:PORT   processes of several nodes; give another address\n"
      "                         to listen beyond this machine\n"
      "--tcp PORT is short for --endpoint tcp://127.0.0.1:PORT.\n"
      "\n"
      "exit status: 0 stopped by a signal, 1 the endpoint cannot be bound.\n",
      stdout);
}

int RunBus(const Args& args) {
  std::string endpoint = QuorvGetBusEndpoint();
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-h" || args[i] == "--help") {
      PrintBusHelp();
      return kExitOk;
    }
    if (args[i] == "--endpoint" && i + 1 < args.size()) {
      endpoint = args[++i];
    } else if (args[i] == "--endpoint") {
      return UsageError("bus", "--endpoint needs an endpoint");
    } else if (args[i] == "--tcp" && i + 1 < args.size()) {
      endpoint = "tcp://127.0.0.1:" + args[++i];
    } else if (args[i] == "--tcp") {
      return UsageError("bus", "--tcp needs a port");
    } else {
      return UsageError("bus", "unknown argument '" + args[i] + "'");
    }
  }
  // Blocked before the broker's thread starts, so that it inherits the mask
  // and the signals come to sigwait here.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  QuorvBusBroker broker;
  if (!broker.Start(endpoint)) {
    std::fprintf(stderr, "tessel: bus: %s\n", broker.Error().c_str());
    return kExitFailure;
  }
  std::printf("tessel bus: routing on %s\n", endpoint.c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  broker.Stop();
  std::printf("tessel bus: stopped; %lu routed, %lu bounced, %lu dropped\n", broker.Routed(),
              broker.Bounced(), broker.Dropped());
  return kExitOk;
}

}  // namespace tesseltool
