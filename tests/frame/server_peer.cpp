// The serving process of the start-up and operation-log tests; what it does
// is in server_peer_cmds.h.
#include <tessel/messaging.h>
#include <tessel/notify.h>
#include <tessel/oplog.h>
#include <tessel/startup.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include <tessel/platform/asn1/asn1.h>
#include <tessel/platform/bus/bus.h>
#include <tessel/platform/bus/nats/tsan_suppressions.h>
#include <tessel/platform/event/event_mgr.h>
#include <tessel/platform/security/security.h>
#include "tests/frame/server_peer_cmds.h"
#include "tests/support/free_probe.h"
#include "tests/support/crash_report.h"

namespace {

// Serialises lines from main and from the notification callbacks so that no two printed lines
// interleave.
std::mutex g_out;

void Say(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_out);
  std::printf("%s\n", line.c_str());
  // Flushed at once because stdout to a pipe is fully buffered; a reader on the other end sees
  // each line as soon as it is written.
  std::fflush(stdout);
}

class Subscriber : public Tessel::CNotifyMgr {
 public:
  explicit Subscriber(const char* name) : name_(name) {}
  void OnNotify(Tessel::QAsnDeploymentNotify* n) override {
    // Prints every field of the notification on one line; a null targetip prints as "-".
    Say("notified " + name_ + " " + n->action.str() + " " + n->id.str() + " " + n->sourceip.str() +
        " " + (n->targetip != nullptr ? n->targetip->str() : std::string("-")) + " " +
        n->path.str());
  }

 private:
  std::string name_;
};

AsnType* NewOcts() { return new AsnOcts; }

void Logged(AsnType*, AsnType* resp, QuorvGnlTask* task) {
  QuorvLogInfo record;
  // Fills the record from the request the task is serving and writes it. The response text carries
  // the resulting user ID and both return codes, so the caller can check them.
  const int fill = Tessel::FillLogInfo(record, task->GetRequestMsg(), 0);
  const int write = Tessel::WriteOperationLog(&record, 0);
  *static_cast<AsnOcts*>(resp) = "user=" + std::to_string(record.m_uiUserID) +
                                 " fill=" + std::to_string(fill) +
                                 " write=" + std::to_string(write);
}

// Registered during static initialization, with AsnOcts as both request and response.
TModel_RegisterCmd g_logged(server_peer::kLoggedCmd, NewOcts, NewOcts, 0, CreateQuorvGnlTask,
                            Logged, true);

void InitWatched(const std::string& secret) {
  if (!tessel_test::FreeProbe::Enabled()) {
    Tessel::Init();
    Say("probe=off");
    return;
  }
  // Init runs while the probe watches. Both counts, blocks that still hold the secret and blocks
  // that were wiped, are read before the probe is destroyed.
  std::size_t left = 0, wiped = 0;
  {
    tessel_test::FreeProbe probe(secret);
    Tessel::Init();
    left = probe.BlocksWithSecret();
    wiped = probe.BlocksWiped();
  }
  Say("secret=" + std::to_string(left) + " wiped=" + std::to_string(wiped));
}

}  // namespace

int main() {
  tessel_test::InstallCrashReport();
  // Reachable only once Tessel::Init() has made it able to serve.
  QuorvAppMgr::ServeAfterStartUp();
  QuorvAppMgr* app = QuorvAppMgr::Instance();
  // Exits with code 3 when there is no app manager or it cannot join the bus.
  if (app == nullptr || app->Init() == 0) {
    std::fprintf(stderr, "test_server_peer: cannot join the bus\n");
    return 3;
  }
  const char* secret = std::getenv("PEER_SECRET");
  if (secret != nullptr) {
    InitWatched(std::string(secret));
  } else {
    Tessel::Init();
  }
  Tessel::CFrameTaskMgr* frame = Tessel::CFrameTaskMgr::Instance();
  TEEventMgrEx* extended = TEEventMgrEx::Instance();
  // Reports the frame task manager's thread count (-1 when there is none), the number of extended
  // event handlers, and whether a login record exists.
  Say("threads=" +
      std::to_string(frame != nullptr && frame->GetTaskMgr() != nullptr
                         ? frame->GetTaskMgr()->GetThreadCount()
                         : -1) +
      " handlers=" + std::to_string(extended->HandlerCount()) +
      " login=" + (extended->HasLoginRecord() ? "1" : "0"));
  Tessel::SetPreWorkForMessage();
  Subscriber first("first"), second("second");
  first.SubscribeNotify();
  second.SubscribeNotify();
  Say("ready");
  // Serves until its standard input ends.
  char c;
  for (ssize_t n = 0; (n = read(0, &c, 1)) != 0;) {
    // EINTR restarts the read; any other error ends serving just as end of input does.
    if (n < 0 && errno != EINTR) break;
  }
  first.UnsubscribeNotify();
  second.UnsubscribeNotify();
  // Both singletons are obtained before DestroyQuorv, so the last lines show whether the teardown
  // stopped them.
  QUORVsac::QUORVInstance::instance();
  QUORVcommon::TraceClient::Instance();
  Tessel::DestroyQuorv();
  Say(std::string("ended sac=") + (QUORVsac::QUORVInstance::started() ? "1" : "0") +
      " trace=" + (QUORVcommon::TraceClient::Started() ? "1" : "0"));
  Say("bye");
  return 0;
}
