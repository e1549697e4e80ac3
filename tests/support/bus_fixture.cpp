/*
 * Brings up the test bus: the constructor starts the private server, sets this process's identity
 * and endpoint, then joins, and the destructor undoes it in reverse.
 */
#include "support/bus_fixture.h"

#include <tessel/messaging.h>

#include <tessel/platform/bus/bus.h>
#include <tessel/platform/bus/nats/tsan_suppressions.h>

namespace tessel_test {

BusFixture::BusFixture() {
  // If the server does not start, nothing joins and ok_ stays false.
  if (!server_.Start(dir_.file("bus"))) return;
  endpoint_ = server_.Url();
  QuorvSetProcIdentity(kSelfType, 1, 3);
  QuorvSetBusEndpoint(endpoint_);
  ok_ = Join();
}

BusFixture::~BusFixture() {
  peers_.clear();
  QuorvAppMgr::Destroy();
  server_.Stop();
}

bool BusFixture::Join() {
  mgr_ = QuorvJoinBus(Tessel::kFrameTaskMgrNo, 4, endpoint_);
  return mgr_ != nullptr;
}

PeerProcess* BusFixture::StartPeer(unsigned short type, unsigned short handle,
                                   const std::vector<std::string>& args) {
  PeerOptions options;
  options.args = args;
  options.env = BusIdentityEnv(endpoint_, type, handle);
  options.env.push_back("QUORV_LOG_LEVEL=6");
  peers_.push_back(std::make_unique<PeerProcess>(peerProgram_, options));
  // The peer is kept even when it never says ready, so the destructor still ends it.
  return peers_.back()->WaitReady() ? peers_.back().get() : nullptr;
}

}  // namespace tessel_test
