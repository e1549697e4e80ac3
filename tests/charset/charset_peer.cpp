// A server process for the cross-process charset cases: joins the bus under
// the identity its environment gives, keeps its charset cache current with a
// CRefreshHandle, serves the commands of charset_peer.h, prints "ready" and
// runs until its standard input closes.
#include <tessel/charset.h>
#include <tessel/messaging.h>

#include <unistd.h>

#include <cstdio>

#include <tessel/platform/asn1/asn1.h>
#include <tessel/platform/asnmods/emf_common.h>
#include <tessel/platform/bus/bus.h>
#include <tessel/platform/bus/nats/tsan_suppressions.h>
#include "tests/charset/charset_peer.h"
#include "tests/support/crash_report.h"
#include "tests/support/peer_main.h"

using namespace charset_peer;

namespace {

AsnType* NewUpdateReq() { return new AsnEmsIfUpdateDevReq; }
AsnType* NewTopoResp() { return new AsnTopoRespMsg; }
AsnType* NewInt() { return new AsnInt; }
AsnType* NewOcts() { return new AsnOcts; }

void UpdateDev(AsnType* req, AsnType* resp, QuorvGnlTask*) {
  auto* update = static_cast<AsnEmsIfUpdateDevReq*>(req);
  static_cast<AsnTopoRespMsg*>(resp)->returnCode =
      update->iDevID == kRefusedDev ? kRefusedCode : 0;
}

void GetCharset(AsnType* req, AsnType* resp, QuorvGnlTask*) {
  const unsigned int devId = static_cast<unsigned int>(static_cast<AsnInt*>(req)->Value());
  *static_cast<AsnOcts*>(resp) = Tessel::CDevCharset::Instance().GetCharset(devId).str();
}

TModel_RegisterCmd g_update(kCmdUpdateDev, NewUpdateReq, NewTopoResp, 0, CreateQuorvGnlTask,
                            UpdateDev, true);
TModel_RegisterCmd g_get(kCmdGetCharset, NewInt, NewOcts, 0, CreateQuorvGnlTask, GetCharset,
                         true);

}  // namespace

int main() {
  tessel_test::InstallCrashReport();
  if (QuorvJoinBus(Tessel::kFrameTaskMgrNo, 4) == nullptr) {
    std::fprintf(stderr, "test_charset_peer: cannot join the bus\n");
    return 1;
  }
  TEEventMgrEx::Instance()->RegisterHandler(new Tessel::CRefreshHandle(Tessel::kFrameTaskMgrNo));
  tessel_test::SayReadyAndServe();
  QuorvAppMgr::Destroy();
  TEEventMgrEx::Destroy();
  return 0;
}
