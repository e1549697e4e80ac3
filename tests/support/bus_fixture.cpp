#include "support/bus_fixture.h"

#include <ace/Thread_Manager.h>

#include <tessel/platform/bus/bus.h>
#include <tessel/platform/bus/zmq/tsan_suppressions.h>

namespace tessel_test {

BusFixture::BusFixture() : endpoint_("ipc://" + dir_.file("bus")) {
  if (!broker_.Start(endpoint_)) return;
  QuorvSetProcIdentity(kSelfType, 1, 3);
  QuorvSetBusEndpoint(endpoint_);
  ok_ = Join();
}

BusFixture::~BusFixture() {
  peers_.clear();
  QuorvAppMgr::Destroy();
  broker_.Stop();
}

bool BusFixture::Join() {
  QuorvAppMgr* app = QuorvAppMgr::Instance();
  if (app == nullptr || app->Init(endpoint_) == 0) return false;
  mgr_ = new QuorvGnlTaskMgr(app, ACE_Thread_Manager::instance(), 200, 4);
  if (mgr_->Start() == 0) {
    delete mgr_;
    mgr_ = nullptr;
    return false;
  }
  app->TMInsertTaskMgr(mgr_, true);
  return true;
}

PeerProcess* BusFixture::StartPeer(unsigned short type, unsigned short handle,
                                   const std::vector<std::string>& args) {
  PeerOptions options;
  options.args = args;
  options.env = BusIdentityEnv(endpoint_, type, handle);
  options.env.push_back("QUORV_LOG_LEVEL=6");
  peers_.push_back(std::make_unique<PeerProcess>(peerProgram_, options));
  return peers_.back()->WaitReady() ? peers_.back().get() : nullptr;
}

}  // namespace tessel_test
