// A client: asks the serving process for the port states and prints the rows.
#include <tessel/tessel.h>
#include <tessel/platform/bus/app_mgr.h>
#include <tessel/platform/bus/identity.h>
#include <tessel/platform/asnmods/asn_distinguished_resource.h>

#include <unistd.h>

#include <cstdio>

#include "ports.h"

int main() {
  // A client joins the bus too: SynSendMsg needs it (otherwise ERR_BUS_DOWN).
  QuorvSetProcIdentity(702, static_cast<unsigned short>(getpid() % 0xFFFF + 1));
  if (QuorvAppMgr::Instance()->Init() == 0) {
    std::fprintf(stderr, "port_client: cannot join the bus at %s\n", QuorvGetBusEndpoint().c_str());
    return 1;
  }
  Tessel::Init();

  Tessel::CParaSet query;
  query["##UserID"] = 7;
  AsnDistinguishedResource device("NE=12");
  query["##ResID"] = &device;  // copied
  Tessel::AsnCommonRequest request;
  query.Para2CommonReqAsn(request);

  Tessel::SMsgTarget server;
  server.procType = kServerType;
  server.procHandle = 1;
  Tessel::AsnCommonResponse response;
  const int rc = Tessel::SynSendMsg(server, kCmdPortStates, request, &response, 10);
  int status = 0;
  if (rc != 0) {
    // Codes read as text; `tessel error CODE` says the same.
    std::fprintf(stderr, "port_client: 0x%08X: %s\n", static_cast<unsigned>(rc),
                 Tessel::ErrorText(static_cast<unsigned long>(rc)));
    status = 1;
  } else {
    Tessel::CParaSet answer;
    answer.CommonRspAsn2Para(response);
    std::printf("retCode %d, %d rows\n", answer["##retCode"].asInt(), answer.GetRowCount());
    for (int k = 0; k < answer.GetRowCount(); ++k) {
      Tessel::CParaSet row;
      answer.GetRow(k, row);
      std::printf("  port %d: %s\n", row["port"].asInt(), row["state"].asString());
    }
  }
  Tessel::DestroyQuorv();
  return status;
}
