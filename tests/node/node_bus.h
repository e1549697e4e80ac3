// A bus for the node tests: the broker on a thread, this process joined as
// type 300 handle 1, and test_node_peer processes started with their own
// identity, addresses and roles.
#ifndef TESSEL_TESTS_NODE_NODE_BUS_H_
#define TESSEL_TESTS_NODE_NODE_BUS_H_

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include <tessel/platform/bus/zmq/broker.h>
#include "tests/support/temp_dir.h"

namespace node_test {

// One test_node_peer process; killed when the object ends.
class NodePeer {
 public:
  NodePeer(const std::string& endpoint, unsigned short type, unsigned short handle,
           const std::vector<std::string>& args);
  ~NodePeer();
  NodePeer(const NodePeer&) = delete;
  NodePeer& operator=(const NodePeer&) = delete;

  bool ok() const { return ready_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  bool ready_ = false;
};

class NodeBus {
 public:
  NodeBus();
  ~NodeBus();
  NodeBus(const NodeBus&) = delete;
  NodeBus& operator=(const NodeBus&) = delete;

  bool ok() const { return ok_; }
  const std::string& endpoint() const { return endpoint_; }
  // Starts a peer; false when it does not come up.
  bool StartPeer(unsigned short type, unsigned short handle, const std::vector<std::string>& args);
  // Ends the peers started so far.
  void StopPeers() { peers_.clear(); }

 private:
  tessel_test::TempDir dir_;
  std::string endpoint_;
  QuorvBusBroker broker_;
  std::vector<std::unique_ptr<NodePeer>> peers_;
  bool ok_ = false;
};

}  // namespace node_test

#endif  // TESSEL_TESTS_NODE_NODE_BUS_H_
