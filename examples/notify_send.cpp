// Sends one deployment notification (command 4193193) to the listener.
#include <tessel/tessel.h>
#include <tessel/platform/bus/app_mgr.h>
#include <tessel/platform/bus/identity.h>

#include <unistd.h>

#include <cstdio>

#include "ports.h"

int main() {
  // The handle comes from the process id and lies in 1..65535: getpid() % 0xFFFF gives 0..65534,
  // and adding 1 avoids 0.
  QuorvSetProcIdentity(703, static_cast<unsigned short>(getpid() % 0xFFFF + 1));
  if (QuorvAppMgr::Instance()->Init() == 0) {
    std::fprintf(stderr, "notify_send: cannot join the bus\n");
    return 1;
  }
  Tessel::Init();
  Tessel::QAsnDeploymentNotify notify;
  notify.action = "deploy";
  notify.id = "42";
  notify.sourceip = "10.0.0.5";
  notify.path = "/opt/quorv/packages/ne-12.pkg";

  Tessel::SMsgTarget listener;
  listener.procType = kListenerType;
  listener.procHandle = 1;
  // No response object: send only.
  const int rc = Tessel::SynSendMsg(listener, 4193193, notify, nullptr, 0);
  // Any nonzero code means the send failed; it is printed as hex and as text.
  if (rc != 0) {
    std::fprintf(stderr, "notify_send: 0x%08X: %s\n", static_cast<unsigned>(rc),
                 Tessel::ErrorText(static_cast<unsigned long>(rc)));
  }
  Tessel::DestroyQuorv();
  // Any failure gives exit status 1.
  return rc == 0 ? 0 : 1;
}
