// Event managers: delivery on task-manager threads within a process, and
// between processes over the bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <tessel/platform/asn1/asn1.h>
#include <tessel/platform/bus/bus.h>
#include <tessel/platform/event/event_mgr.h>
#include <tessel/platform/log/log_process.h>
#include "support/bus_fixture.h"
#include "tests/platform/event/event_peer.h"
#include "tests/support/free_probe.h"

namespace {

// One delivery as a Recorder saw it; thread is the id of the thread that ran ReceiveEvent, which
// tests compare with their own thread to show that delivery happened elsewhere.
struct Received {
  long eventId;
  long arg;
  std::string text;  // the parameter's text, "<null>" or "<code N>"
  std::thread::id thread;
};

// Events received by the handlers of one test.
class EventLog {
 public:
  // Appends under the mutex and wakes every WaitFor caller, so each waiter rechecks the count
  // after each arrival; the vector keeps arrival order.
  void Add(Received r) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(r));
    arrived_.notify_all();
  }
  // Waits until `n` events came (up to 10 s) and returns what came.
  std::vector<Received> WaitFor(std::size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate absorbs spurious wake-ups; on the 10 s timeout the wait simply ends with fewer
    // than n events, so callers assert on the returned size rather than on the wait.
    arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return events_.size() >= n; });
    // Returns a copy, so the caller can read it while handlers on other threads keep adding.
    return events_;
  }
  // Snapshot without waiting, meant for use after WaitIdle, when no delivery is still running.
  std::vector<Received> Now() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Received> events_;
};

// Handler bound to task manager taskMgrNo that renders each event's parameter as text and logs it
// together with the thread that received it.
class Recorder : public TEEventHandlerEx {
 public:
  Recorder(unsigned int taskMgrNo, EventLog* log) : TEEventHandlerEx(taskMgrNo), log_(log) {}
  int ReceiveEvent(long eventId, long arg, TEAsnEventParam* param) override {
    std::string text = "<null>";
    if (param != nullptr) {
      AsnOcts octs;
      // rc 0 keeps the decoded octets as text; any other rc is logged as "<code rc>", e.g. -1 for
      // a parameter built from nullptr and -2 for one holding an AsnInt in ParameterForms.
      const int rc = param->GetAsnEvent(octs);
      text = rc == 0 ? octs.str() : "<code " + std::to_string(rc) + ">";
    }
    log_->Add({eventId, arg, text, std::this_thread::get_id()});
    return 0;
  }

 private:
  // Not owned: the log must outlive every delivery to this handler, which is why tests wait for
  // idle before a log goes out of scope.
  EventLog* log_;
};

// Wraps s as octets in a new heap parameter that the caller passes straight to PostEvent.
TEAsnEventParam* Text(const std::string& s) {
  AsnOcts octs(s);
  return new TEAsnEventParam(&octs);
}

// ---- within one process (not on the bus) -----------------------------------------

class LocalEvents : public ::testing::Test {
 protected:
  // Expects an application manager that is not yet initialised, then adds general task managers
  // 200 and 201; handlers below bind to these numbers, and 9 serves as a number that has no
  // running task manager.
  void SetUp() override {
    QuorvAppMgr* app = QuorvAppMgr::Instance();
    ASSERT_NE(app, nullptr);
    ASSERT_FALSE(app->IsInit());
    for (unsigned char no : {200, 201}) ASSERT_NE(QuorvAddGnlTaskMgr(app, no, 2), nullptr);
  }
  // Both managers are waited idle (up to 5000) before anything is destroyed, so no delivery still
  // writes into log_; destroying QuorvAppMgr lets the next SetUp find it uninitialised again.
  void TearDown() override {
    TEEventMgr::Instance()->WaitIdle(5000);
    TEEventMgrEx::Instance()->WaitIdle(5000);
    QuorvAppMgr::Destroy();
    TEEventMgr::Destroy();
    TEEventMgrEx::Destroy();
  }
  EventLog log_;
};

// One post reaches both handlers, on managers 200 and 201, each on a thread other than the test's.
TEST_F(LocalEvents, EveryHandlerGetsTheEventOnItsTaskManagersThread) {
  TEEventMgrEx* mgr = TEEventMgrEx::Instance();
  ASSERT_EQ(mgr->RegisterHandler(new Recorder(200, &log_)), 0);
  ASSERT_EQ(mgr->RegisterHandler(new Recorder(201, &log_)), 0);
  EXPECT_EQ(mgr->HandlerCount(), 2u);
  EXPECT_EQ(mgr->PostEvent(0x30001, 7, Text("hello")), 0);
  std::vector<Received> got = log_.WaitFor(2);
  ASSERT_EQ(got.size(), 2u);
  for (const Received& r : got) {
    EXPECT_EQ(r.eventId, 0x30001);
    EXPECT_EQ(r.arg, 7);
    EXPECT_EQ(r.text, "hello");
    EXPECT_NE(r.thread, std::this_thread::get_id());
  }
}

// Each form is posted alone and waited for, so the log order matches the cases table and texts
// compare index by index.
TEST_F(LocalEvents, ParameterForms) {
  TEEventMgrEx* mgr = TEEventMgrEx::Instance();
  mgr->RegisterHandler(new Recorder(200, &log_));
  AsnInt notText(5);
  const struct {
    TEAsnEventParam* param;
    const char* text;
  } cases[] = {
      {Text(""), ""},
      {nullptr, "<null>"},
      {new TEAsnEventParam(nullptr), "<code -1>"},    // nothing could be encoded
      {new TEAsnEventParam(&notText), "<code -2>"},   // octets of another type
      {TEAsnEventParam::FromOctets(std::string("\x04\x02\x41\x42", 4)), "AB"},
  };
  for (const auto& c : cases) {
    mgr->PostEvent(1, 0, c.param);
    ASSERT_TRUE(mgr->WaitIdle(5000));
  }
  std::vector<Received> got = log_.Now();
  ASSERT_EQ(got.size(), 5u);
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].text, cases[i].text) << i;
}

// The plain and extended managers keep separate handler lists: each log gets only its own
// manager's event, 0x30000 or 0x30001.
TEST_F(LocalEvents, TheTwoManagersHaveTheirOwnHandlers) {
  EventLog plainLog;
  TEEventMgr::Instance()->RegisterHandler(new Recorder(200, &plainLog));
  TEEventMgrEx::Instance()->RegisterHandler(new Recorder(200, &log_));
  TEEventMgr::Instance()->PostEvent(0x30000, 0, nullptr);
  TEEventMgrEx::Instance()->PostEvent(0x30001, 0, nullptr);
  ASSERT_TRUE(TEEventMgr::Instance()->WaitIdle(5000));
  ASSERT_TRUE(TEEventMgrEx::Instance()->WaitIdle(5000));
  ASSERT_EQ(plainLog.Now().size(), 1u);
  EXPECT_EQ(plainLog.Now()[0].eventId, 0x30000);
  ASSERT_EQ(log_.Now().size(), 1u);
  EXPECT_EQ(log_.Now()[0].eventId, 0x30001);
}

// PostEvent returns QUORV_ERR_UNREACHABLE when no handler of this process could take the event,
// both with none registered and with only one on the non-running manager 9; it returns 0 once a
// handler on 200 exists.
TEST_F(LocalEvents, PostSaysWhetherAHandlerOfThisProcessGotTheEvent) {
  TEEventMgrEx* mgr = TEEventMgrEx::Instance();
  EXPECT_EQ(static_cast<unsigned long>(mgr->PostEvent(1, 0, Text("nobody"))), QUORV_ERR_UNREACHABLE);
  mgr->RegisterHandler(new Recorder(9, &log_));  // its task manager does not run
  EXPECT_EQ(static_cast<unsigned long>(mgr->PostEvent(2, 0, nullptr)), QUORV_ERR_UNREACHABLE);
  mgr->RegisterHandler(new Recorder(200, &log_));
  EXPECT_EQ(mgr->PostEvent(3, 0, nullptr), 0);
  EXPECT_EQ(log_.WaitFor(1).size(), 1u);
}

// A handler on a missing task manager is skipped with a warning naming the event and the manager,
// while the handler on 200 still gets the event.
TEST_F(LocalEvents, NoSuchTaskManagerDropsTheEventWithAWarning) {
  LogCapture capture;
  TEEventMgrEx* mgr = TEEventMgrEx::Instance();
  mgr->RegisterHandler(new Recorder(9, &log_));
  mgr->RegisterHandler(new Recorder(200, &log_));
  mgr->PostEvent(5, 0, nullptr);
  ASSERT_TRUE(mgr->WaitIdle(5000));
  EXPECT_EQ(log_.Now().size(), 1u);
  EXPECT_TRUE(capture.contains("[TEEventMgr] event 5 dropped: task manager 9 is not running"));
}

// Holds its delivery until released, so that one is seen pending.
class Gate : public TEEventHandlerEx {
 public:
  // Bound to task manager 200, so ReceiveEvent blocks that manager's thread until Open is called.
  Gate() : TEEventHandlerEx(200) {}
  // Marks entry and wakes WaitEntered, then holds the delivery until open_ is set, keeping the
  // event counted as pending for as long as the test needs.
  int ReceiveEvent(long, long, TEAsnEventParam*) override {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    return 0;
  }
  // Gives up after 10 s; the caller then checks PendingCount regardless.
  void WaitEntered() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return entered_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool open_ = false;
};

// PendingCount is read while the Gate holds the delivery, so a delivery in progress must count as
// 1 and the call must not block waiting for it.
TEST_F(LocalEvents, PendingCountSeesARunningDeliveryWithoutWaiting) {
  TEEventMgrEx* mgr = TEEventMgrEx::Instance();
  Gate* gate = new Gate;
  mgr->RegisterHandler(gate);
  EXPECT_EQ(mgr->PendingCount(), 0);
  mgr->PostEvent(1, 0, nullptr);
  // Without this wait PendingCount could be read before the delivery has started.
  gate->WaitEntered();
  EXPECT_EQ(mgr->PendingCount(), 1);
  gate->Open();
  ASSERT_TRUE(mgr->WaitIdle(5000));
  EXPECT_EQ(mgr->PendingCount(), 0);
}

// After unregistering, a second unregister of the same pointer and registering nullptr each return
// -1, and event 2 reaches nobody, so only event 1 is logged.
TEST_F(LocalEvents, UnregisteredHandlerGetsNothingMore) {
  TEEventMgrEx* mgr = TEEventMgrEx::Instance();
  Recorder* recorder = new Recorder(200, &log_);
  mgr->RegisterHandler(recorder);
  mgr->PostEvent(1, 0, nullptr);
  ASSERT_TRUE(mgr->WaitIdle(5000));
  EXPECT_EQ(mgr->UnregisterHandler(recorder), 0);
  EXPECT_EQ(mgr->UnregisterHandler(recorder), -1);
  EXPECT_EQ(mgr->RegisterHandler(nullptr), -1);
  mgr->PostEvent(2, 0, nullptr);
  ASSERT_TRUE(mgr->WaitIdle(5000));
  ASSERT_EQ(log_.Now().size(), 1u);
  EXPECT_EQ(log_.Now()[0].eventId, 1);
}

// Four threads each post 50 events, using t as the id and i as the arg, 200 in all; WaitFor(200)
// shows that none are lost under concurrent posting.
TEST_F(LocalEvents, ManyEventsFromManyThreadsAllArrive) {
  TEEventMgrEx* mgr = TEEventMgrEx::Instance();
  mgr->RegisterHandler(new Recorder(200, &log_));
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([mgr, t] {
      for (int i = 0; i < 50; ++i) mgr->PostEvent(t, i, Text(std::to_string(i)));
    });
  }
  for (std::thread& p : posters) p.join();
  EXPECT_EQ(log_.WaitFor(200).size(), 200u);
}

// Checks that SetLoginRecord logs nothing containing the password and that no freed heap block
// still holds it, either after the record is replaced or after Destroy.
TEST(LoginRecord, KeptAsACopyAndWipedWhenReplacedOrEnded) {
  if (!tessel_test::FreeProbe::Enabled()) GTEST_SKIP() << "freed blocks cannot be seen here";
  const std::string secret = "Super-Secret-Password-0042";
  const TELoginRecord withSecret{"sqlite", "db", "sa", secret, "MCDB"};
  // Longer than the secret, so replacing it frees the block that held it.
  const TELoginRecord without{"sqlite", "db", "sa", std::string(40, 'x'), "MCDB"};
  EXPECT_FALSE(TEEventMgrEx::Instance()->HasLoginRecord());
  {
    LogCapture capture;
    EXPECT_EQ(TEEventMgrEx::Instance()->SetLoginRecord(withSecret), 0);
    EXPECT_TRUE(TEEventMgrEx::Instance()->HasLoginRecord());
    // Every captured log text is searched for the secret, not only the warnings.
    for (const std::string& text : capture.texts()) {
      EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
  }
  {
    tessel_test::FreeProbe probe(secret);
    TEEventMgrEx::Instance()->SetLoginRecord(without);  // the copy with the secret goes
    EXPECT_EQ(probe.BlocksWithSecret(), 0u);
  }
  {
    // The probe is created after this set, so the check covers what Destroy frees.
    TEEventMgrEx::Instance()->SetLoginRecord(withSecret);
    tessel_test::FreeProbe probe(secret);
    TEEventMgrEx::Destroy();
    EXPECT_EQ(probe.BlocksWithSecret(), 0u);
  }
}

// ---- between processes -------------------------------------------------------------

class BusEvents : public ::testing::Test {
 protected:
  // Fails at setup unless the bus fixture came up.
  void SetUp() override { ASSERT_TRUE(bus_.ok()); }
  void TearDown() override {
    TEEventMgrEx::Instance()->WaitIdle(5000);
    TEEventMgr::Instance()->WaitIdle(5000);
    TEEventMgr::Destroy();
    TEEventMgrEx::Destroy();
  }
  tessel_test::BusFixture bus_{TESSEL_BUS_PEER};
  EventLog log_;
};

// One post sends one bus message; the poster's own handler gets the event, and peers 400 and 401
// each reply with id 0x30001 + 0x1000000 = 0x1030001 and the text "refresh from <peer>", so three
// events are expected in total.
TEST_F(BusEvents, ReachEveryProcessThePosterIncluded) {
  ASSERT_NE(bus_.StartPeer(400), nullptr);
  ASSERT_NE(bus_.StartPeer(401), nullptr);
  TEEventMgrEx::Instance()->RegisterHandler(new Recorder(200, &log_));
  const unsigned long sentBefore = QuorvAppMgr::Instance()->SentCount();
  ASSERT_EQ(TEEventMgrEx::Instance()->PostEvent(0x30001, 3, Text("refresh")), 0);
  EXPECT_EQ(QuorvAppMgr::Instance()->SentCount(), sentBefore + 1);  // it went over the bus
  std::vector<Received> got = log_.WaitFor(3);
  ASSERT_EQ(got.size(), 3u);
  std::vector<std::string> texts;
  for (const Received& r : got) {
    EXPECT_EQ(r.arg, 3);
    if (r.eventId == 0x30001) {
      EXPECT_EQ(r.text, "refresh");
    } else {
      EXPECT_EQ(r.eventId, 0x30001 + event_peer::kReplyOffset);
      texts.push_back(r.text);
    }
  }
  // Replies arrive in any order, so their texts are sorted before comparing.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"refresh from 400", "refresh from 401"}));
}

// Ids and args must come back unchanged: a negative id, 0x7FFFFFFF, and an arg 0x123456789A that
// needs more than 32 bits. Sorting by arg gives -1, 0, 0x123456789A, since delivery order is not
// fixed.
TEST_F(BusEvents, NumbersAndArgumentsComeBackAsPosted) {
  TEEventMgrEx::Instance()->RegisterHandler(new Recorder(200, &log_));
  const long numbers[] = {-5, 0x7FFFFFFF, 0};
  const long args[] = {-1, 0x123456789AL, 0};
  for (int i = 0; i < 3; ++i) TEEventMgrEx::Instance()->PostEvent(numbers[i], args[i], nullptr);
  std::vector<Received> got = log_.WaitFor(3);
  ASSERT_EQ(got.size(), 3u);
  std::sort(got.begin(), got.end(), [](const Received& a, const Received& b) { return a.arg < b.arg; });
  EXPECT_EQ(got[0].eventId, -5);
  EXPECT_EQ(got[0].arg, -1);
  EXPECT_EQ(got[1].eventId, 0);
  EXPECT_EQ(got[2].eventId, 0x7FFFFFFF);
  EXPECT_EQ(got[2].arg, 0x123456789AL);
  EXPECT_EQ(got[2].text, "<null>");
}

// PostEvent reports success only for an event that reached a process with a
// handler of the manager, this one included; the peer has extended handlers
// only.
TEST_F(BusEvents, PostSaysWhetherTheEventReachedAProcessWithAHandler) {
  ASSERT_NE(bus_.StartPeer(400), nullptr);
  // One row of the table: which manager to post on, whether this process registers a handler,
  // whether the bus is down, and the expected return.
  struct Case {
    const char* name;
    bool extended;     // posted on TEEventMgrEx, else on TEEventMgr
    bool ownHandler;   // this process has a handler of that manager
    bool busDown;
    unsigned long expected;
  } cases[] = {
      {"nobody has a handler", false, false, false, QUORV_ERR_UNREACHABLE},
      {"another process has one", true, false, false, 0},
      {"this process has one", false, true, false, 0},
      {"bus down, this process has one", false, true, true, 0},
      {"bus down, nobody here has one", true, false, true, QUORV_ERR_UNREACHABLE},
  };
  // Once the bus is stopped it stays down, so later bus-down cases skip the stop and the polling.
  bool down = false;
  for (const Case& c : cases) {
    if (c.busDown && !down) {
      bus_.server().Stop();
      // Until the client has seen the link go, what it sends is still taken.
      const auto start = std::chrono::steady_clock::now();
      // Sends a dummy request to 400 every 10 ms until SendMSG fails; after 5 s it goes on anyway.
      while (QuorvAppMgr::Instance()->SendMSG(QuorvNewRequest(400, 1, 0, 1, nullptr, 0)) != 0 &&
             std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      down = true;
    }
    // TEEventMgrEx is used through a TEEventMgr pointer, so it derives from TEEventMgr.
    TEEventMgr* mgr = c.extended ? TEEventMgrEx::Instance() : TEEventMgr::Instance();
    EventLog own;
    // A fresh local log per case, so each case counts only its own delivery.
    Recorder* recorder = c.ownHandler ? new Recorder(200, &own) : nullptr;
    if (recorder != nullptr) mgr->RegisterHandler(recorder);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(static_cast<unsigned long>(mgr->PostEvent(0x30001, 0, Text(c.name))), c.expected)
        << c.name;
    // Each post must return within 1 s, even when the bus is down.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.name;
    if (recorder != nullptr) {
      EXPECT_EQ(own.WaitFor(1).size(), 1u) << c.name;
      // Waiting for idle before unregistering keeps any delivery from writing into own, which ends
      // with this iteration.
      mgr->WaitIdle(5000);
      mgr->UnregisterHandler(recorder);
    }
  }
}

// This process has only an extended handler; the plain post must not reach the peer's extended
// handler, so only the local "ex" event and the peer's reply "ex from 400" should be logged.
TEST_F(BusEvents, PlainManagerEventsDoNotReachExtendedHandlers) {
  ASSERT_NE(bus_.StartPeer(400), nullptr);
  TEEventMgrEx::Instance()->RegisterHandler(new Recorder(200, &log_));
  TEEventMgr::Instance()->PostEvent(0x30000, 0, Text("plain"));
  TEEventMgrEx::Instance()->PostEvent(0x30001, 0, Text("ex"));
  std::vector<Received> got = log_.WaitFor(2);
  // Were the plain event delivered to the peer's extended handler, its reply
  // would be here too.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  got = log_.Now();
  ASSERT_EQ(got.size(), 2u);
  for (const Received& r : got) EXPECT_NE(r.text.find("ex"), std::string::npos) << r.text;
}

}  // namespace
