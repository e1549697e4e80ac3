// A process for the cross-process event cases: joins the bus under the
// identity its environment gives, and answers every event E on the extended
// manager with event E + kReplyOffset whose text parameter is the one it
// received followed by " from <process type>".  Prints "ready" and runs
// until its standard input closes.
#include <unistd.h>

#include <cstdio>
#include <string>

#include <tessel/platform/asn1/asn1.h>
#include <tessel/platform/bus/bus.h>
#include <tessel/platform/bus/nats/tsan_suppressions.h>
#include <tessel/platform/event/event_mgr.h>
#include "tests/platform/event/event_peer.h"
#include "tests/support/crash_report.h"
#include "tests/support/peer_main.h"

namespace {

class Replier : public TEEventHandlerEx {
 public:
  Replier() : TEEventHandlerEx(200) {}
  int ReceiveEvent(long eventId, long arg, TEAsnEventParam* param) override {
    if (eventId >= event_peer::kReplyOffset) return 0;  // a reply of another peer
    AsnOcts text;
    if (param == nullptr || param->GetAsnEvent(text) != 0) text = "<none>";
    AsnOcts reply(text.str() + " from " + std::to_string(QuorvGetProcId()));
    TEEventMgrEx::Instance()->PostEvent(eventId + event_peer::kReplyOffset, arg,
                                        new TEAsnEventParam(&reply));
    return 0;
  }
};

}  // namespace

int main() {
  tessel_test::InstallCrashReport();
  if (QuorvJoinBus(200, 2) == nullptr) {
    std::fprintf(stderr, "test_event_peer: cannot join the bus\n");
    return 1;
  }
  TEEventMgrEx::Instance()->RegisterHandler(new Replier);
  tessel_test::SayReadyAndServe();
  QuorvAppMgr::Destroy();
  TEEventMgrEx::Destroy();
  return 0;
}
