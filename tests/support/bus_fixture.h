// A bus for the tests of several processes: a nats-server of its own on a
// free port (configuration in a temporary folder), this
// process joined as type 300 handle 1 with a frame task manager (Tessel::kFrameTaskMgrNo), and
// peer processes started on demand.  A peer is a program of the suite that
// takes its bus identity from QUORV_BUS, QUORV_PROC_ID and
// QUORV_PROC_HANDLE, prints "ready" once it serves and ends when its
// standard input closes.
#ifndef TESSEL_TESTS_SUPPORT_BUS_FIXTURE_H_
#define TESSEL_TESTS_SUPPORT_BUS_FIXTURE_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <tessel/platform/bus/nats/server.h>
#include "support/peer_process.h"
#include "support/temp_dir.h"

class QuorvGnlTaskMgr;

namespace tessel_test {

// Peers of the test bus are peer processes that said "ready".
using BusPeer = PeerProcess;

class BusFixture {
 public:
  static const unsigned short kSelfType = 300;

  BusFixture();
  // A bus whose peers run `peerProgram`.
  explicit BusFixture(std::string peerProgram) : BusFixture() {
    peerProgram_ = std::move(peerProgram);
  }
  ~BusFixture();

  bool ok() const { return ok_; }
  const std::string& endpoint() const { return endpoint_; }
  QuorvBusServer& server() { return server_; }
  QuorvGnlTaskMgr* taskMgr() const { return mgr_; }

  // Joins the bus again after QuorvAppMgr::Destroy.
  bool Join();
  // Starts a peer of the fixture's program as (type, handle) with `args`
  // and waits until it serves; null when it does not come up.
  PeerProcess* StartPeer(unsigned short type, unsigned short handle = 1,
                         const std::vector<std::string>& args = {});
  // Ends the peers started so far.
  void StopPeers() { peers_.clear(); }

 private:
  TempDir dir_;
  std::string peerProgram_;
  std::string endpoint_;
  QuorvBusServer server_;
  QuorvGnlTaskMgr* mgr_ = nullptr;
  std::vector<std::unique_ptr<PeerProcess>> peers_;
  bool ok_ = false;
};

}  // namespace tessel_test

#endif  // TESSEL_TESTS_SUPPORT_BUS_FIXTURE_H_
