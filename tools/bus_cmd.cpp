// tessel bus: runs the message bus's broker until interrupted.
#include <signal.h>

#include <cstdio>
#include <string>

#include <tessel/platform/bus/identity.h>
#include <tessel/platform/bus/zmq/broker.h>
#include "tools/commands.h"

namespace tesseltool {

namespace {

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
    if (IsHelp(args[i])) return kExitHelp;
    std::string port;
    Option found = TakeValue(args, &i, "--endpoint", &endpoint);
    if (found == Option::kMissing) return UsageError("bus", "--endpoint needs an endpoint");
    if (found == Option::kValue) continue;
    found = TakeValue(args, &i, "--tcp", &port);
    if (found == Option::kMissing) return UsageError("bus", "--tcp needs a port");
    if (found == Option::kOther) return UsageError("bus", "unknown argument '" + args[i] + "'");
    endpoint = "tcp://127.0.0.1:" + port;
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

}  // namespace

const Command kBusCommand = {"bus", "run the message bus that the server's processes join", RunBus,
                             PrintBusHelp};

}  // namespace tesseltool
