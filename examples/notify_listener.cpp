// A process that subscribes to the deployment notifications it receives and
// prints the first one.
#include <tessel/tessel.h>
#include <tessel/platform/bus/app_mgr.h>
#include <tessel/platform/bus/identity.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "ports.h"

namespace {

// Builds the string from the length, so octets after an embedded zero are kept and no terminator
// is needed.
std::string Text(const AsnOcts& o) { return std::string(o.c_str(), o.Len()); }

class Listener : public Tessel::CNotifyMgr {
 public:
  // On a frame task manager thread.
  void OnNotify(Tessel::QAsnDeploymentNotify* n) override {
    std::printf("notified: action %s, id %s, from %s, path %s\n", Text(n->action).c_str(),
                Text(n->id).c_str(), Text(n->sourceip).c_str(), Text(n->path).c_str());
    std::fflush(stdout);
    // The flag is set under the mutex, so a Wait that is between checking the predicate and
    // sleeping cannot miss the wakeup.
    std::lock_guard<std::mutex> lock(mutex_);
    got_ = true;
    done_.notify_all();
  }
  bool Wait(int seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate form covers spurious wakeups and a notification that arrived before Wait. It
    // returns false after the timeout if no notification came.
    return done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return got_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool got_ = false;
};

}  // namespace

int main() {
  // Takes handle 1 of the listener type, which is the address the sender uses.
  QuorvSetProcIdentity(kListenerType, 1);
  if (QuorvAppMgr::Instance()->Init() == 0) {
    std::fprintf(stderr, "notify_listener: cannot join the bus\n");
    return 1;
  }
  Tessel::Init();  // serves the notification command
  int status = 0;
  {
    Listener listener;
    // From here on, OnNotify may run on another thread at any time.
    listener.SubscribeNotify();
    std::printf("ready\n");
    std::fflush(stdout);
    if (!listener.Wait(30)) {
      std::fprintf(stderr, "notify_listener: no notification in 30 s\n");
      status = 1;
    }
    // The registry holds the raw pointer to this object.
    listener.UnsubscribeNotify();  // before the object ends
  }
  Tessel::DestroyQuorv();
  return status;
}
