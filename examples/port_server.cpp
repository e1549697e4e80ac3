// A serving process: answers "port states" with a table, until stopped.
//
// Order matters: join the bus, start the library, and only then serve.
// Commands are registered by static objects, so they are known before main.
#include <tessel/tessel.h>
#include <tessel/platform/bus/app_mgr.h>
#include <tessel/platform/bus/identity.h>

#include <signal.h>

#include <cstdio>

#include "ports.h"

using Tessel::AsnCommonRequest;
using Tessel::AsnCommonResponse;
using Tessel::CParaSet;

namespace {

AsnType* NewRequest() { return new AsnCommonRequest; }
AsnType* NewResponse() { return new AsnCommonResponse; }

// Runs on a thread of the frame task manager, once per request.
void PortStates(AsnType* req, AsnType* resp, QuorvGnlTask*) {
  CParaSet in;
  in.CommonReqAsn2Para(*static_cast<AsnCommonRequest*>(req));
  std::printf("request from user %d\n", in["##UserID"].asInt());
  std::fflush(stdout);

  CParaSet out;
  out["##retCode"] = 0;
  // The count alone sends nothing: the rows go as the table that
  // ##TableCount announces, so both are needed.
  out["##TableCount"] = 1;
  const char* states[] = {"up", "up", "down"};
  for (int port = 1; port <= 3; ++port) {
    CParaSet row;
    row["port"] = port;
    row["state"] = states[port - 1];
    out.AddRow(port - 1, row);
  }
  out.Para2CommonRspAsn(*static_cast<AsnCommonResponse*>(resp));
}

// true: served on the library's frame task manager, which Tessel::Init starts.
TModel_RegisterCmd g_portStates(kCmdPortStates, NewRequest, NewResponse, 0, CreateQuorvGnlTask,
                                PortStates, true);

}  // namespace

int main() {
  // Block the stop signals in every thread; main waits for them below.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  // 1. Join the bus as (700, 1); QUORV_BUS names the bus.
  QuorvSetProcIdentity(kServerType, 1);
  if (QuorvAppMgr::Instance()->Init() == 0) {
    std::fprintf(stderr, "port_server: cannot join the bus at %s\n", QuorvGetBusEndpoint().c_str());
    return 1;
  }
  // 2. Start the library: without it every request is refused (ERR_NO_SERVICE).
  Tessel::Init();
  std::printf("ready\n");
  std::fflush(stdout);

  // 3. Serve until stopped.
  int signal = 0;
  sigwait(&stop, &signal);

  // 4. Shut the platform services down, last thing.
  Tessel::DestroyQuorv();
  return 0;
}
