// A bus for the messaging tests: the broker on a thread, this process joined
// as type 300 handle 1 with a frame task manager (Tessel::kFrameTaskMgrNo), and peer processes
// (test_bus_peer) started on demand.
#ifndef TESSEL_TESTS_FRAME_BUS_FIXTURE_H_
#define TESSEL_TESTS_FRAME_BUS_FIXTURE_H_

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include <tessel/platform/bus/zmq/broker.h>
#include "tests/support/temp_dir.h"

class QuorvGnlTaskMgr;

namespace tessel_test {

// One child process running test_bus_peer; killed when the object ends.
class BusPeer {
 public:
  // Starts the peer as (type, handle) on the bus at `endpoint` and waits
  // until it serves.  ok() tells whether it came up.
  BusPeer(const std::string& endpoint, unsigned short type, unsigned short handle);
  ~BusPeer();
  BusPeer(const BusPeer&) = delete;
  BusPeer& operator=(const BusPeer&) = delete;

  bool ok() const { return ready_; }
  // Ends the process at once (SIGKILL) and reaps it.
  void Kill();

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  bool ready_ = false;
};

class BusFixture {
 public:
  static const unsigned short kSelfType = 300;

  BusFixture();
  ~BusFixture();

  bool ok() const { return ok_; }
  const std::string& endpoint() const { return endpoint_; }
  QuorvBusBroker& broker() { return broker_; }
  QuorvGnlTaskMgr* taskMgr() const { return mgr_; }

  // Joins the bus again after QuorvAppMgr::Destroy.
  bool Join();
  // Starts a peer; null when it does not come up.
  BusPeer* StartPeer(unsigned short type, unsigned short handle = 1);

 private:
  TempDir dir_;
  std::string endpoint_;
  QuorvBusBroker broker_;
  QuorvGnlTaskMgr* mgr_ = nullptr;
  std::vector<std::unique_ptr<BusPeer>> peers_;
  bool ok_ = false;
};

}  // namespace tessel_test

#endif  // TESSEL_TESTS_FRAME_BUS_FIXTURE_H_
