// Notification managers in this process: the registry's order, its log
// lines and the lock held through a fan-out.
#include <tessel/notify.h>

#include <tessel/messaging.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame/notify_registry.h"
#include <tessel/platform/bus/bus.h>
#include <tessel/platform/log/log_process.h>

namespace {

using Tessel::CNotifyMgr;
using Tessel::NotifyMgrRegistry;
using Tessel::QAsnDeploymentNotify;

// Formats the address p into fmt, which carries one PRIxPTR conversion. This lets the expected log
// lines name each manager exactly as the registry prints it; the 200-byte buffer cuts off anything
// longer.
std::string Line(const char* fmt, const void* p) {
  char buf[200];
  std::snprintf(buf, sizeof buf, fmt, reinterpret_cast<std::uintptr_t>(p));
  return buf;
}

// Records the order in which notifications arrive.
class Recorder : public CNotifyMgr {
 public:
  // seen is not owned and must outlive the recorder. Several recorders append to the same vector,
  // so it shows the order of arrival across managers.
  Recorder(std::vector<std::string>* seen, std::string name)
      : seen_(seen), name_(std::move(name)) {}
  void OnNotify(QAsnDeploymentNotify* notify) override {
    seen_->push_back(name_ + ":" + notify->action.str());
  }

 private:
  std::vector<std::string>* seen_;
  std::string name_;
};

class Notify : public ::testing::Test {
 protected:
  // The registry is a process-wide singleton, so it is destroyed before and after each test to
  // start and end with no subscribers.
  void SetUp() override { NotifyMgrRegistry::Destroy(); }
  void TearDown() override { NotifyMgrRegistry::Destroy(); }

  static unsigned long Send(const char* action) {
    QAsnDeploymentNotify n;
    n.action = action;
    // Returns the registry's result for the fan-out; the tests expect 0 both with and without
    // subscribers.
    return NotifyMgrRegistry::Instance()->Notify(&n);
  }
};

TEST_F(Notify, SubscribingTwiceKeepsOneEntry) {
  std::vector<std::string> seen;
  Recorder a(&seen, "A");
  LogCapture capture;
  EXPECT_EQ(0u, a.SubscribeNotify());
  // A second subscription still returns 0 and only logs that the manager already exists. Count
  // stays 1, so the notification arrives once.
  EXPECT_EQ(0u, a.SubscribeNotify());
  EXPECT_EQ((std::vector<std::string>{Line("[Frame][AddNotifyMgr]: 0x%016" PRIxPTR, &a),
                                      Line("[Frame][AddNotifyMgr]: notifyMgr 0x%016" PRIxPTR
                                           " already exists.", &a)}),
            capture.texts());
  EXPECT_EQ(1u, NotifyMgrRegistry::Instance()->Count());
  Send("x");
  EXPECT_EQ(std::vector<std::string>{"A:x"}, seen);
  a.UnsubscribeNotify();
}

TEST_F(Notify, UnsubscribingAStrangerOnlyLogs) {
  std::vector<std::string> seen;
  Recorder a(&seen, "A"), b(&seen, "B");
  a.SubscribeNotify();
  LogCapture capture;
  // Unsubscribing a manager that was never subscribed, or one already removed, returns 0 and only
  // logs that it was not found.
  EXPECT_EQ(0u, b.UnsubscribeNotify());
  EXPECT_EQ(0u, a.UnsubscribeNotify());
  EXPECT_EQ(0u, a.UnsubscribeNotify());
  EXPECT_EQ((std::vector<std::string>{
                Line("[Frame][RemoveNotifyMgr]: notifyMgr 0x%016" PRIxPTR " not found.", &b),
                Line("[Frame][RemoveNotifyMgr]: 0x%016" PRIxPTR, &a),
                Line("[Frame][RemoveNotifyMgr]: notifyMgr 0x%016" PRIxPTR " not found.", &a)}),
            capture.texts());
  EXPECT_EQ(0u, NotifyMgrRegistry::Instance()->Count());
}

TEST_F(Notify, FanOutFollowsSubscriptionOrder) {
  std::vector<std::string> seen;
  Recorder a(&seen, "A"), b(&seen, "B"), c(&seen, "C");
  for (CNotifyMgr* m : {static_cast<CNotifyMgr*>(&a), static_cast<CNotifyMgr*>(&b),
                        static_cast<CNotifyMgr*>(&c)}) {
    m->SubscribeNotify();
  }
  // Removing B from the middle keeps A and C in their original order, and the begin line counts
  // two managers.
  b.UnsubscribeNotify();
  LogCapture capture;
  EXPECT_EQ(0u, Send("deploy"));
  EXPECT_EQ((std::vector<std::string>{"A:deploy", "C:deploy"}), seen);
  EXPECT_EQ((std::vector<std::string>{"[Frame][Notify]: begin, num of notifyMgr: 2",
                                      Line("[Frame]OnNotify begin: 0x%016" PRIxPTR, &a),
                                      Line("[Frame]OnNotify end: 0x%016" PRIxPTR, &a),
                                      Line("[Frame]OnNotify begin: 0x%016" PRIxPTR, &c),
                                      Line("[Frame]OnNotify end: 0x%016" PRIxPTR, &c),
                                      "[Frame][Notify]: end."}),
            capture.texts());
  a.UnsubscribeNotify();
  c.UnsubscribeNotify();
}

TEST_F(Notify, NoSubscriberStillCompletes) {
  LogCapture capture;
  // With no subscribers, the fan-out still writes its begin and end lines and returns 0.
  EXPECT_EQ(0u, Send("none"));
  EXPECT_EQ((std::vector<std::string>{"[Frame][Notify]: begin, num of notifyMgr: 0",
                                      "[Frame][Notify]: end."}),
            capture.texts());
}

// A subscription asked for during a fan-out waits until the fan-out ends.
TEST_F(Notify, SubscriptionWaitsForTheFanOut) {
  std::atomic<bool> inside{false};
  std::mutex order_mutex;
  std::vector<std::string> order;
  // Both the fan-out thread and the main thread append to order, so each append is done under
  // order_mutex.
  auto note = [&](const std::string& what) {
    std::lock_guard<std::mutex> lock(order_mutex);
    order.push_back(what);
  };
  // Sets inside as soon as the fan-out reaches it, then sleeps 200 ms. The sleep gives the main
  // thread time to try subscribing while the fan-out is still running.
  struct Slow : CNotifyMgr {
    std::atomic<bool>* inside;
    std::function<void(const std::string&)> note;
    void OnNotify(QAsnDeploymentNotify*) override {
      inside->store(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      note("notified");
    }
  } slow;
  slow.inside = &inside;
  slow.note = note;
  std::vector<std::string> unused;
  Recorder late(&unused, "late");
  slow.SubscribeNotify();
  std::thread fan([] { Send("slow"); });
  while (!inside.load()) std::this_thread::yield();
  // If this call did not wait for the fan-out to end, "subscribed" would usually be recorded
  // before "notified", and the order check would fail.
  late.SubscribeNotify();
  note("subscribed");
  fan.join();
  EXPECT_EQ((std::vector<std::string>{"notified", "subscribed"}), order);
  slow.UnsubscribeNotify();
  late.UnsubscribeNotify();
}

TEST(NotifyCommand, IsServedByTheFrameTaskManager) {
  QuorvCmdRegInfo info;
  // The command registered under this id has to run on the frame task manager, have no response
  // factory and build a QAsnDeploymentNotify as its request.
  ASSERT_TRUE(QuorvTaskCreator::Instance()->Find(4193193, info));
  EXPECT_EQ(Tessel::kFrameTaskMgrNo, info.taskMgrNo);
  EXPECT_EQ(nullptr, info.respFactory);
  ASSERT_NE(nullptr, info.reqFactory);
  std::unique_ptr<AsnType> req(info.reqFactory());
  EXPECT_NE(nullptr, dynamic_cast<QAsnDeploymentNotify*>(req.get()));

  LogCapture capture;
  // The handler is called with a null request and must only log that the request is missing.
  info.handler(nullptr, nullptr, nullptr);
  EXPECT_EQ(std::vector<std::string>{"[Frame]QAsnDeploymentNotify: pReq is NULL."},
            capture.texts());
}

}  // namespace
