// BusConnection: one process's link to the broker.
//
// Two sockets: a receiving one under the process's routing identity, read by
// a thread of the connection that hands each message to the deliver
// function, and a sending one that any thread may use (one at a time, under
// a mutex).  Keeping them apart lets senders write straight to the bus
// instead of queueing behind the reader.  The sending socket only queues
// while the broker is connected and has a bounded queue, so a send that
// cannot go out fails at once instead of vanishing.
#ifndef TESSEL_PLATFORM_BUS_ZMQ_CONNECTION_H_
#define TESSEL_PLATFORM_BUS_ZMQ_CONNECTION_H_

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class QuorvCmdMSG;

namespace quorvbus {

class BusConnection {
 public:
  // Called on the connection's thread with each message received; the
  // function owns it.
  using Deliver = std::function<void(QuorvCmdMSG*)>;

  explicit BusConnection(Deliver deliver);
  ~BusConnection();  // closes
  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;

  // Connects to the broker at `endpoint` as process (type, handle) and waits
  // up to `waitMs` for the broker to know it.  False when it does not.
  bool Open(const std::string& endpoint, unsigned short procType, unsigned short handle,
            int waitMs);
  // Sends and deletes `msg`; stamps the process's token and address when the
  // message has none.  False when the bus did not take it.
  bool Send(QuorvCmdMSG* msg);
  // Sends raw frame octets (no stamping).  False when the bus did not take them.
  bool SendFrame(const std::string& frame);
  // Ends the thread and the sockets.  Deliver is not called afterwards.
  void Close();

 private:
  void Read();

  Deliver deliver_;
  void* context_ = nullptr;
  void* recvSocket_ = nullptr;
  void* sendSocket_ = nullptr;
  std::mutex sendMutex_;
  std::thread reader_;
  std::mutex stateMutex_;
  std::condition_variable welcomed_;
  bool welcome_ = false;
};

}  // namespace quorvbus

#endif  // TESSEL_PLATFORM_BUS_ZMQ_CONNECTION_H_
