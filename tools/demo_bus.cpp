// tessel demo --bus: the typical generic query between two processes over
// the message bus.  This process starts a bus server, starts a copy of the
// program as the serving process and asks it with Tessel::SynSendMsg.
#include <tessel/messaging.h>
#include <tessel/para_asn.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include <tessel/platform/asn1/asn1.h>
#include <tessel/platform/asnmods/asn_distinguished_resource.h>
#include <tessel/platform/bus/bus.h>
#include <tessel/platform/bus/nats/server.h>
#include <tessel/platform/bus/nats/tsan_suppressions.h>
#include "tools/commands.h"
#include "tools/demo_query.h"
#include "tools/tree_print.h"

// The environment handed unchanged to the spawned serving process.
extern char** environ;

namespace tesseltool {
namespace {

using Tessel::AsnCommonRequest;
using Tessel::AsnCommonResponse;
using Tessel::CParaSet;

// The command code the handler is registered under and the client sends; both processes run this
// same program, so they agree on it.
const unsigned long kGenericQuery = 0xB0F001;
// Process types the two sides set in Join; the client addresses the server by kServerType and
// handle 1.
const unsigned short kClientType = 101;
const unsigned short kServerType = 77;

// Factories the registration below uses to create the request and response objects for the
// handler.
AsnType* NewRequest() { return new AsnCommonRequest; }
AsnType* NewResponse() { return new AsnCommonResponse; }

// The serving process's handler: reads the query's rows and answers one row
// of state per port.
void ServeGenericQuery(AsnType* req, AsnType* resp, QuorvGnlTask*) {
  CParaSet params;
  // If the request does not convert, the handler returns and leaves resp as it was.
  if (params.CommonReqAsn2Para(*static_cast<AsnCommonRequest*>(req)) != 0) return;
  std::cout << "\n[server, pid " << getpid() << "] the handler of command 0x" << std::hex
            << kGenericQuery << std::dec << " got its parameter set back:\n\n";
  PrintTree(params, std::cout, kIndent);
  CParaSet answer;
  BuildDemoAnswer(params, answer);
  std::cout << "\n[server] it answers with return code 0 and " << answer.GetRowCount()
            << " rows.\n" << std::flush;
  answer.Para2CommonRspAsn(*static_cast<AsnCommonResponse*>(resp));
}

// A global, so the command is registered when the program starts, in the client as well as in the
// serving process that runs the handler.
TModel_RegisterCmd g_genericQuery(kGenericQuery, NewRequest, NewResponse, 0, CreateQuorvGnlTask,
                                  ServeGenericQuery, true);


// Joins the bus as (type, 1) with the frame task manager that runs the
// served commands.
bool Join(const std::string& endpoint, unsigned short type) {
  // The identity is set before joining; handle 1 is the one Client's target names.
  QuorvSetProcIdentity(type, 1);
  return QuorvJoinBus(Tessel::kFrameTaskMgrNo, 10, endpoint) != nullptr;
}

// The serving process: joins, says so on `readyFd` and serves until killed.
int Serve(const std::string& endpoint, int readyFd) {
  if (!Join(endpoint, kServerType)) return DemoFail("the serving process cannot join the bus");
  const char ready = 'r';
  // The single byte tells StartServer it has joined; only then does the client send.
  if (write(readyFd, &ready, 1) != 1) return kExitFailure;
  close(readyFd);
  // pause keeps the process alive to serve until RunBusDemo sends SIGTERM.
  for (;;) pause();
}

// Starts the serving process and waits until it serves.  -1 on failure.
pid_t StartServer(const std::string& endpoint) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  // The write end's descriptor number travels as the last argument; the child inherits that
  // descriptor across posix_spawn.
  const std::string fd = std::to_string(fds[1]);
  // The spawned program is this same executable, run as "demo --serve ENDPOINT FD", which RunDemo
  // passes to RunBusDemo and so to Serve.
  char self[] = "/proc/self/exe";
  std::string arg0 = ProgramName(), demo = "demo", serve = "--serve", ep = endpoint;
  char* argv[] = {&arg0[0], &demo[0], &serve[0], &ep[0], const_cast<char*>(fd.c_str()), nullptr};
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child gets no copy of the read end.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  const int rc = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // Closing the parent's write end right after spawning makes the read below see end of file, not
  // a hang, when the child exits without writing.
  close(fds[1]);
  char ready = 0;
  const bool up = rc == 0 && read(fds[0], &ready, 1) == 1;
  close(fds[0]);
  // A child that started but never signalled ready is killed and reaped, so it does not linger.
  if (rc == 0 && !up) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return up ? pid : -1;
}

int Client(const std::string& endpoint) {
  if (!Join(endpoint, kClientType)) return DemoFail("the client cannot join the bus");
  CParaSet query;
  BuildDemoQuery(query);
  std::cout << "\n1. [client, pid " << getpid() << "] builds its parameter set:\n\n";
  PrintTree(query, std::cout, kIndent);

  AsnCommonRequest request;
  if (query.Para2CommonReqAsn(request) != 0) return DemoFail("Para2CommonReqAsn failed");
  std::cout << "\n2. [client] converts it to an AsnCommonRequest and calls SynSendMsg for\n"
            << "   process type " << kServerType << ", handle 1, command 0x" << std::hex
            << kGenericQuery << std::dec << "; its thread waits.\n"
            << std::flush;
  Tessel::SMsgTarget target;
  target.procType = kServerType;
  target.procHandle = 1;
  AsnCommonResponse response;
  // Blocks this thread until the response arrives or the call fails; a nonzero rc ends the
  // demonstration.
  const int rc = Tessel::SynSendMsg(target, kGenericQuery, request, &response, 60);
  std::cout << "\n3. [client] SynSendMsg returned " << rc << ".\n";
  if (rc != 0) return DemoFail("SynSendMsg failed with " + std::to_string(rc));

  CParaSet result;
  if (result.CommonRspAsn2Para(response) != 0) return DemoFail("CommonRspAsn2Para failed");
  std::cout << "\n4. [client] converts the response back to a parameter set:\n\n";
  PrintTree(result, std::cout, kIndent);
  PrintDemoResult(result, std::cout, kIndent);
  return kExitOk;
}

}  // namespace

int RunBusDemo(const Args& args) {
  // Exactly the three arguments StartServer passes select the serving role; anything else runs the
  // whole demonstration.
  if (args.size() == 3 && args[0] == "--serve") {
    return Serve(args[1], std::atoi(args[2].c_str()));
  }
  // mkdtemp replaces the X's in place, giving a fresh folder for the bus.
  char dirTemplate[] = "/tmp/tessel-demo-XXXXXX";
  if (mkdtemp(dirTemplate) == nullptr) return DemoFail("cannot create a folder for the bus");
  const std::string dir = dirTemplate;
  QuorvBusServer bus;
  if (!bus.Start(dir + "/bus")) {
    // The folder is removed on this failure path too, since the cleanup at the end is not reached.
    std::filesystem::remove_all(dir);
    return DemoFail(bus.Error());
  }
  const std::string endpoint = bus.Url();
  std::cout << "tessel demo --bus: a generic query between two processes over the message bus\n"
            << "\n"
            << "The bus (a nats-server) listens on " << endpoint << "; a serving process\n"
            << "(type " << kServerType << ") and this client process (type " << kClientType
            << ") join it.\n"
            << std::flush;
  int status = kExitFailure;
  {
    // The server starts only once the bus runs, because it joins the bus's endpoint.
    const pid_t server = StartServer(endpoint);
    if (server < 0) {
      DemoFail("the serving process did not start");
    } else {
      status = Client(endpoint);
      // The server is stopped and reaped only after the client is done, since it ends only on a
      // signal.
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
    // Runs on both paths, before the bus is stopped.
    QuorvAppMgr::Destroy();
  }
  bus.Stop();
  std::error_code ignored;
  // Errors on removal are ignored, so they cannot change the exit status.
  std::filesystem::remove_all(dir, ignored);
  return status;
}

}  // namespace tesseltool
