// SynSendMsg and TModel_RegisterCmd between real processes: this process
// (type 300) talks over a bus server of its own to test_bus_peer processes serving
// the commands of bus_peer_cmds.h as a main controller (3001), a fault
// domain process (56) and a plain server (77).
#include <tessel/errors.h>
#include <tessel/messaging.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <tessel/platform/asn1/asn1.h>
#include <tessel/platform/bus/bus.h>
#include <tessel/platform/event/event_mgr.h>
#include <tessel/platform/log/log_process.h>
#include "support/bus_fixture.h"
#include "tests/messaging/bus_peer_cmds.h"

namespace {

using namespace bus_peer;
using Tessel::SMsgTarget;
using Tessel::SynSendMsg;
using tessel_test::BusFixture;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

SMsgTarget Target(unsigned int type, unsigned int handle = 1) {
  SMsgTarget t;
  t.procType = type;
  t.procHandle = handle;
  return t;
}

std::string Text(const char* fmt, unsigned long code) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, static_cast<int>(code));
  return buf;
}

enum Path { kOutsideTask, kInsideTask };

class Messaging : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bus_ = new BusFixture(TESSEL_BUS_PEER);
    ASSERT_TRUE(bus_->ok());
    for (unsigned short type : {3001, 56, 77}) ASSERT_NE(bus_->StartPeer(type), nullptr) << type;
  }
  static void TearDownTestSuite() {
    delete bus_;
    bus_ = nullptr;
  }

  // Runs `send` on this thread, or in a task of the frame task manager.
  static int Run(Path path, const std::function<int(QuorvGnlTask*)>& send) {
    if (path == kOutsideTask) return send(nullptr);
    int rc = -2;
    EXPECT_TRUE(bus_->taskMgr()->Execute([&](QuorvGnlTask* task) { rc = send(task); }));
    return rc;
  }

  static BusFixture* bus_;
};

BusFixture* Messaging::bus_ = nullptr;

// ---- success between processes --------------------------------------------

class MessagingPaths : public Messaging, public ::testing::WithParamInterface<Path> {};

TEST_P(MessagingPaths, EachPeerAnswersItsEcho) {
  for (unsigned int type : {3001u, 56u, 77u}) {
    AsnOcts request("hello"), response;
    const int rc = Run(GetParam(), [&](QuorvGnlTask*) {
      return SynSendMsg(Target(type), kEcho, request, &response, 5);
    });
    EXPECT_EQ(rc, 0) << type;
    EXPECT_EQ(response.str(), "hello from " + std::to_string(type) + " token= sip=127.0.0.1");
  }
}

TEST_P(MessagingPaths, MainControllerAsksTheFaultDomainInsideItsOwnTask) {
  AsnInt request(kNested), response(-5);
  const int rc = Run(GetParam(), [&](QuorvGnlTask*) {
    return SynSendMsg(Target(3001), kTwist, request, &response, 10);
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(static_cast<int>(response), kAnswer);
}

TEST_P(MessagingPaths, SendOnlyReturnsOnceTheBusTookIt) {
  AsnOcts request("fire and forget");
  const int rc = Run(GetParam(), [&](QuorvGnlTask*) {
    return SynSendMsg(Target(77), kEcho, request, nullptr, 60);
  });
  EXPECT_EQ(rc, 0);
}

// A killed server never answers: the wait ends with a failure code within
// the time-out, never with success.
TEST_P(MessagingPaths, PeerKilledWhileWaitingFailsWithinTheTimeout) {
  // A handle per path: a killed holder keeps its identity for a few seconds.
  const unsigned short handle = static_cast<unsigned short>(1 + GetParam());
  tessel_test::BusPeer* peer = bus_->StartPeer(88, handle);
  ASSERT_NE(peer, nullptr);
  std::thread killer([peer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    peer->Kill();
  });
  AsnInt request(kSlow), response(-5);
  LogCapture capture;
  const auto start = Clock::now();
  const int rc = Run(GetParam(), [&](QuorvGnlTask*) {
    return SynSendMsg(Target(88, handle), kTwist, request, &response, 2);
  });
  killer.join();
  EXPECT_EQ(static_cast<unsigned long>(rc), Tessel::ERR_FAILED);
  EXPECT_LT(SecondsSince(start), 3.5);
  EXPECT_EQ(static_cast<int>(response), -5);
  EXPECT_TRUE(capture.contains(
      GetParam() == kOutsideTask
          ? Text("[Frame][SynSendMsg] call QuorvSendSynMsgToMDP() failed, errCode = %d.",
                 Tessel::ERR_FAILED)
          : Text("[Frame][SynSendMsg] Send MSG TO failed, errCode = %d \n", Tessel::ERR_FAILED)));
}

TEST_P(MessagingPaths, TokenAndAddressTravelAndThePreWorkCheckRefuses) {
  QuorvSetLoginToken("tok-1");
  QuorvSetHostIP("10.1.2.3");
  AsnOcts request("hi"), response;
  EXPECT_EQ(Run(GetParam(), [&](QuorvGnlTask*) {
              return SynSendMsg(Target(56), kEcho, request, &response, 5);
            }),
            0);
  EXPECT_EQ(response.str(), "hi from 56 token=tok-1 sip=10.1.2.3");

  QuorvSetLoginToken(kDeniedToken);
  response = "untouched";
  EXPECT_EQ(static_cast<unsigned long>(Run(GetParam(), [&](QuorvGnlTask*) {
              return SynSendMsg(Target(56), kEcho, request, &response, 5);
            })),
            kDenied);
  EXPECT_EQ(response.str(), "untouched");
  QuorvSetLoginToken("");
  QuorvSetHostIP("127.0.0.1");
}

INSTANTIATE_TEST_SUITE_P(Paths, MessagingPaths, ::testing::Values(kOutsideTask, kInsideTask),
                         [](const ::testing::TestParamInfo<Path>& p) {
                           return p.param == kOutsideTask ? "OutsideTask" : "InsideTask";
                         });

// ---- results of the exchange ---------------------------------------------

struct ResultCase {
  const char* name;
  unsigned int target;
  unsigned long cmd;
  int mode;
  unsigned long expected;
};

const ResultCase kResultCases[] = {
    {"Answered", 77, kTwist, kPlain, 0},
    {"TargetNotConnected", 999, kTwist, kPlain, QUORV_ERR_UNREACHABLE},
    {"CommandNotServed", 77, 0xE0EE, kPlain, QUORV_ERR_NO_SERVICE},
    {"TaskManagerMissing", 77, kNoManager, kPlain, QUORV_ERR_NO_SERVICE},
    {"RequestNotDecodable", 77, kEcho, kPlain, QUORV_ERR_BAD_REQUEST},
    {"AnswerCarriesErrorCode", 77, kTwist, kErrorCode, kTwistError},
    {"AnswerNotDecodable", 77, kTwist, kBadPayload, Tessel::ERR_DECODE},
    {"AnswerLengthBeyondItsMessage", 3001, kTwist, kBadLength, Tessel::ERR_DECODE},
    {"BodiesRegisteredAsNull", 56, kNoBody, kPlain, kNoBodyOk},
};

class MessagingResults : public Messaging,
                         public ::testing::WithParamInterface<std::tuple<ResultCase, Path>> {};

TEST_P(MessagingResults, ResultAndTrace) {
  const ResultCase& c = std::get<0>(GetParam());
  const Path path = std::get<1>(GetParam());
  AsnInt request(c.mode), response(-5);
  LogCapture capture;
  const auto start = Clock::now();
  const int rc = Run(path, [&](QuorvGnlTask*) {
    return SynSendMsg(Target(c.target), c.cmd, request, &response, 5);
  });
  EXPECT_EQ(static_cast<unsigned long>(rc), c.expected);
  EXPECT_LT(SecondsSince(start), 2.0) << "answered at once";
  if (c.expected == 0) {
    EXPECT_EQ(static_cast<int>(response), kAnswer);
    EXPECT_TRUE(capture.records().empty());
  } else if (c.expected == Tessel::ERR_DECODE) {
    EXPECT_TRUE(capture.contains(path == kOutsideTask ? "[Frame][SynSendMsg]No.1 Asn Decode failed."
                                                      : "[Frame][SynSendMsg] No.2 Asn Decode failed."));
  } else {
    EXPECT_EQ(static_cast<int>(response), -5) << "not decoded";
    EXPECT_TRUE(capture.contains(
        path == kOutsideTask
            ? Text("[Frame][SynSendMsg] call QuorvSendSynMsgToMDP() failed, errCode = %d.", c.expected)
            : Text("[Frame][SynSendMsg] call QuorvMsgGetErrorCode() failed. errCode = %d",
                   c.expected)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MessagingResults,
    ::testing::Combine(::testing::ValuesIn(kResultCases),
                       ::testing::Values(kOutsideTask, kInsideTask)),
    [](const ::testing::TestParamInfo<std::tuple<ResultCase, Path>>& p) {
      return std::string(std::get<0>(p.param).name) +
             (std::get<1>(p.param) == kOutsideTask ? "_OutsideTask" : "_InsideTask");
    });

// ---- failures before anything is sent ------------------------------------

TEST_F(Messaging, NotJoinedToTheBus) {
  QuorvAppMgr::Destroy();
  AsnInt request(1), response;
  LogCapture capture;
  EXPECT_EQ(SynSendMsg(Target(77), kTwist, request, &response, 5), -1);
  EXPECT_TRUE(capture.contains("[Frame][SynSendMsg] QuorvApp initializtion failed."));
  ASSERT_TRUE(bus_->Join());
}

TEST_F(Messaging, EncodingLimitIs100000Octets) {
  // 5 octets of tag and length, then the contents.
  AsnOcts fits(std::string(100000 - 5, 'x')), response;
  EXPECT_EQ(SynSendMsg(Target(77), kEcho, fits, &response, 5), 0);
  EXPECT_EQ(response.Len(), 100000 - 5 + std::string(" from 77 token= sip=127.0.0.1").size());

  const unsigned long sent = QuorvAppMgr::Instance()->SentCount();
  AsnOcts tooLong(std::string(100000 - 4, 'x'));
  LogCapture capture;
  EXPECT_EQ(static_cast<unsigned long>(SynSendMsg(Target(77), kEcho, tooLong, &response, 5)),
            Tessel::ERR_ENCODE);
  EXPECT_TRUE(capture.contains("[Frame][SynSendMsg] AsnEncode failed."));
  EXPECT_EQ(QuorvAppMgr::Instance()->SentCount(), sent) << "nothing sent";
}

TEST_F(Messaging, MessageNotAllocated) {
  QuorvCmdMSG::SetSizeLimit(60);
  AsnOcts request("more than ten octets"), response;
  LogCapture capture;
  const int rc = SynSendMsg(Target(77), kEcho, request, &response, 5);
  QuorvCmdMSG::SetSizeLimit(0);
  EXPECT_EQ(static_cast<unsigned long>(rc), Tessel::ERR_NO_MEMORY);
  EXPECT_TRUE(capture.contains("[Frame][SynSendMsg] allocate memory failed."));
}

TEST_F(Messaging, NoSerialNumberLeftInTheTask) {
  LogCapture capture;
  const int rc = Run(kInsideTask, [](QuorvGnlTask* task) {
    while (task->AllocMsgSn() != 0) {
    }
    AsnInt request(0), response;
    return SynSendMsg(Target(77), kTwist, request, &response, 5);
  });
  EXPECT_EQ(static_cast<unsigned long>(rc), Tessel::ERR_FAILED);
  EXPECT_TRUE(capture.contains("[Frame][SynSendMsg] applying msgSN failed."));
}

TEST_F(Messaging, NullMessageInTheQueue) {
  LogCapture capture;
  const int rc = Run(kInsideTask, [](QuorvGnlTask* task) {
    task->EnqueueHead(nullptr);
    AsnInt request(0), response;
    return SynSendMsg(Target(77), kTwist, request, &response, 5);
  });
  EXPECT_EQ(static_cast<unsigned long>(rc), Tessel::ERR_FAILED);
  EXPECT_TRUE(capture.contains("[Frame][SynSendMsg] the msg pointer is null."));
}

TEST_F(Messaging, SendOnlyRefusedWhenTheBusIsDown) {
  bus_->server().Stop();
  AsnOcts request("lost");
  LogCapture capture;
  int rc = 0;
  const auto start = Clock::now();
  while (rc == 0 && SecondsSince(start) < 5) {
    rc = SynSendMsg(Target(77), kEcho, request, nullptr, 60);
    if (rc == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(static_cast<unsigned long>(rc), Tessel::ERR_MSG_REFUSED);
  EXPECT_TRUE(capture.contains("[Frame][SynSendMsg] send message failed."));

  // A request the bus refused waits for no answer on either path.
  const struct {
    Path path;
    unsigned long rc;
  } refused[] = {{kOutsideTask, Tessel::ERR_FAILED}, {kInsideTask, QUORV_ERR_SEND_FAILED}};
  for (const auto& c : refused) {
    AsnOcts response;
    const auto asked = Clock::now();
    const int got = Run(c.path, [&](QuorvGnlTask*) {
      return SynSendMsg(Target(77), kEcho, request, &response, 60);
    });
    EXPECT_EQ(static_cast<unsigned long>(got), c.rc) << c.path;
    EXPECT_LT(SecondsSince(asked), 2.0) << c.path;
  }

  // Everyone comes back once the server does.
  ASSERT_TRUE(bus_->server().Restart()) << bus_->server().Error();
  AsnOcts response;
  rc = -1;
  while (rc != 0 && SecondsSince(start) < 15) {
    rc = SynSendMsg(Target(77), kEcho, request, &response, 1);
  }
  EXPECT_EQ(rc, 0);
}

// One live holder per identity: a process that died gives it up within
// seconds, and its successor serves under it.
TEST_F(Messaging, IdentityOfAKilledProcessIsTakenOverBySuccessor) {
  tessel_test::BusPeer* first = bus_->StartPeer(89);
  ASSERT_NE(first, nullptr);
  first->Kill();
  const auto start = Clock::now();
  tessel_test::BusPeer* second = bus_->StartPeer(89);
  ASSERT_NE(second, nullptr);
  EXPECT_LT(SecondsSince(start), 8.0);
  AsnOcts request("again"), response;
  EXPECT_EQ(SynSendMsg(Target(89), kEcho, request, &response, 5), 0);
  EXPECT_EQ(response.str(), "again from 89 token= sip=127.0.0.1");
}

// A server process that joins, starts up and only then serves, restarted
// again and again under a steady client on both paths: the client gets an
// answer or "not connected", at once; never "not served", never a wait.
TEST_F(Messaging, RestartedServerAnswersOrReadsAsNotConnectedNeverNotServed) {
  struct Tally {
    std::map<unsigned long, int> codes;
    int slow = 0;
    int wrongAnswers = 0;
  };
  std::atomic<bool> stop{false};
  auto client = [&stop](Path path, Tally* tally) {
    while (!stop.load()) {
      AsnOcts request("steady"), response;
      const auto start = Clock::now();
      const int rc = Run(path, [&](QuorvGnlTask*) {
        return SynSendMsg(Target(78), kEcho, request, &response, 5);
      });
      if (SecondsSince(start) > 2.0) ++tally->slow;  // the time-out is 5 s
      ++tally->codes[static_cast<unsigned long>(rc)];
      if (rc == 0 && response.str() != "steady from 78 token= sip=127.0.0.1") ++tally->wrongAnswers;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  LogCapture quiet;  // a failure line per refused request
  Tally outside, inside;
  std::thread outsideClient(client, kOutsideTask, &outside);
  std::thread insideClient(client, kInsideTask, &inside);
  for (int life = 0; life < 16; ++life) {
    tessel_test::BusPeer* server = bus_->StartPeer(78, 1, {"--start-up"});
    ASSERT_NE(server, nullptr) << life;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    server->CloseInput();
    ASSERT_EQ(server->Wait(), 0) << life;
  }
  stop.store(true);
  outsideClient.join();
  insideClient.join();
  for (const Tally* t : {&outside, &inside}) {
    const char* path = t == &outside ? "outside a task" : "inside a task";
    for (const auto& entry : t->codes) {
      EXPECT_TRUE(entry.first == 0 || entry.first == QUORV_ERR_UNREACHABLE)
          << path << ": " << std::hex << entry.first << " x" << std::dec << entry.second;
    }
    EXPECT_GT(t->codes.count(0), 0u) << path;
    EXPECT_GT(t->codes.count(QUORV_ERR_UNREACHABLE), 0u) << path;
    EXPECT_EQ(t->slow, 0) << path;
    EXPECT_EQ(t->wrongAnswers, 0) << path;
  }
}

// Records when the peers' answers to events (kEventReply and above) came.
class EventReplies : public TEEventHandlerEx {
 public:
  EventReplies() : TEEventHandlerEx(Tessel::kFrameTaskMgrNo) {}
  int ReceiveEvent(long eventId, long, TEAsnEventParam*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (eventId >= kEventReply && first_ == Clock::time_point()) first_ = Clock::now();
    return 0;
  }
  Clock::time_point First() {
    std::lock_guard<std::mutex> lock(mutex_);
    return first_;
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    first_ = Clock::time_point();
  }

 private:
  std::mutex mutex_;
  Clock::time_point first_;
};

// The bus server restarted under a steady client: once it is back no
// request waits out its time-out, and within a second (a loaded machine's
// margin included) requests are answered and events reach the other process
// again.
TEST_F(Messaging, BusServerRestartedUnderASteadyClientIsBackWithinASecond) {
  ASSERT_NE(bus_->StartPeer(79, 1, {"--events"}), nullptr);
  EventReplies* replies = new EventReplies;
  TEEventMgrEx::Instance()->RegisterHandler(replies);  // the manager owns it
  struct Sent {
    Clock::time_point at;
    double seconds;
    int rc;
  };
  std::vector<Sent> sent;
  std::atomic<bool> stop{false};
  LogCapture quiet;  // a failure line per request while the server is away
  std::thread client([&] {
    while (!stop.load()) {
      AsnOcts request("steady"), response;
      const auto at = Clock::now();
      const int rc = SynSendMsg(Target(79), kEcho, request, &response, 3);
      if (rc == 0 && response.str() != "steady from 79 token= sip=127.0.0.1") ADD_FAILURE();
      sent.push_back({at, SecondsSince(at), rc});
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  bus_->server().Stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  replies->Reset();
  ASSERT_TRUE(bus_->server().Restart()) << bus_->server().Error();
  const auto back = Clock::now();  // it takes connections from here
  while (replies->First() == Clock::time_point() && SecondsSince(back) < 5) {
    TEEventMgrEx::Instance()->PostEvent(0x5000, 1, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  while (SecondsSince(back) < 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop.store(true);
  client.join();
  TEEventMgrEx::Instance()->WaitIdle(5000);
  const Clock::time_point firstEvent = replies->First();
  TEEventMgrEx::Instance()->UnregisterHandler(replies);  // and deletes it

  ASSERT_NE(firstEvent, Clock::time_point()) << "no event reached the peer";
  EXPECT_LT(std::chrono::duration<double>(firstEvent - back).count(), 1.0) << "events back";
  double firstAnswer = -1;
  for (const Sent& s : sent) {
    if (s.at < back) continue;
    const double after = std::chrono::duration<double>(s.at - back).count();
    // Answered or refused at once (a loaded machine's margin), never left
    // to the time-out of 3 s.
    EXPECT_LT(s.seconds, 2.0) << "sent " << after << " s after the return: rc " << std::hex << s.rc;
    if (s.rc == 0 && firstAnswer < 0) firstAnswer = after;
    if (after > 1.0) {
      EXPECT_EQ(s.rc, 0) << "sent " << after << " s after the return";
    }
  }
  EXPECT_GE(firstAnswer, 0) << "no answer after the return";
  EXPECT_LT(firstAnswer, 1.0) << "requests answered again";
}

// ---- numbers that come round ------------------------------------------------
//
// Serial numbers and task ids are 16 bits.  Each case leaves an answer in
// flight (kHold keeps one back in the peer), brings the numbers round until a
// new request carries the same ones (same task id, serial number and command
// code), and lets the old answer loose while the new request waits: the new
// request must get its own answer.

// Lets the answers kept by kHold go after `ms`, from another thread.
std::thread ReleaseHeldAfter(int ms) {
  return std::thread([ms] {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    AsnNull none;
    AsnInt released;
    SynSendMsg(Target(77), kRelease, none, &released, 5);
  });
}

// Asks kDelayed for `value` on this thread; the value answered, or the code.
int AskDelayed(int value) {
  AsnInt request(value), response(-1);
  const int rc = SynSendMsg(Target(77), kDelayed, request, &response, 5);
  return rc != 0 ? rc : static_cast<int>(response);
}

// Sends a request that is given up at once (its first answer may still be
// caught on a slow machine): the answer kept back comes late either way.
void LeaveAnswerInFlight(int value) {
  AsnInt request(value), response;
  SynSendMsg(Target(77), kHold, request, &response, 0);
}

TEST_F(Messaging, LateAnswersOutsideATaskNeverPassForARequestReusingTheirNumber) {
  const int kInFlight = 4;
  for (int i = 1; i <= kInFlight; ++i) LeaveAnswerInFlight(i);
  // The exchange's numbers run 1..65535: once round, the next requests carry
  // the numbers of those in flight.  Given up at once, as those were.
  QuorvAppMgr* app = QuorvAppMgr::Instance();
  for (int i = 0; i < 0xFFFF - kInFlight; ++i) {
    QuorvCmdMSG* burn = QuorvNewRequest(999, 1, 0, kDelayed, nullptr, 0);
    QuorvCmdMSG* none = nullptr;
    app->QuorvSendSynMsgToMDP(burn, none, 0);
    QuorvDeleteMsg(none);
  }
  std::thread release = ReleaseHeldAfter(100);
  std::vector<std::thread> askers;
  std::vector<int> got(kInFlight);
  for (int i = 0; i < kInFlight; ++i) {
    askers.emplace_back([&got, i] { got[i] = AskDelayed(1000 + i); });
  }
  for (std::thread& t : askers) t.join();
  release.join();
  for (int i = 0; i < kInFlight; ++i) EXPECT_EQ(got[i], 1000 + i) << i;
}

TEST_F(Messaging, LateAnswerOfAnEndedTaskNeverReachesTheTaskReusingItsId) {
  unsigned short endedId = 0;
  ASSERT_TRUE(bus_->taskMgr()->Execute([&](QuorvGnlTask* task) {
    endedId = task->GetTaskID();
    LeaveAnswerInFlight(1);  // the task's first serial number
  }));
  // Task ids run 1..65535 too: make tasks until the next one takes that id.
  const unsigned short before = static_cast<unsigned short>(endedId == 1 ? 0xFFFF : endedId - 1);
  for (int i = 0; i < 0x10000; ++i) {
    QuorvGnlTask task(nullptr);
    if (task.GetTaskID() == before) break;
  }
  std::thread release = ReleaseHeldAfter(100);
  unsigned short reusedId = 0;
  int got = 0;
  ASSERT_TRUE(bus_->taskMgr()->Execute([&](QuorvGnlTask* task) {
    reusedId = task->GetTaskID();
    got = AskDelayed(2000);  // with serial number 1 again
  }));
  release.join();
  EXPECT_EQ(reusedId, endedId);
  EXPECT_EQ(got, 2000);
}

TEST_F(Messaging, LateAnswerInATaskNeverPassesForItsRequestReusingTheSerialNumber) {
  int got = 0;
  std::thread release;
  ASSERT_TRUE(bus_->taskMgr()->Execute([&](QuorvGnlTask* task) {
    LeaveAnswerInFlight(1);
    // The number SynSendMsg took and gave back comes again after 65534 more.
    for (int i = 0; i < 0xFFFE; ++i) task->RevokeMsgSn(task->AllocMsgSn());
    release = ReleaseHeldAfter(100);
    got = AskDelayed(3000);
  }));
  release.join();
  EXPECT_EQ(got, 3000);
}

// ---- the wait inside a task ----------------------------------------------

// Takes what is left in the task's queue: (command, INTEGER payload) pairs.
std::vector<std::pair<unsigned long, int>> Drain(QuorvTask* task) {
  std::vector<std::pair<unsigned long, int>> left;
  QuorvCmdMSG* msg = nullptr;
  while (task->QuorvSynRecvEx(msg, 0) != 0) {
    AsnInt value(-1);
    const long n = QuorvMsgGetPayloadLength(msg);
    if (n > 0) AsnDecode(&value, msg->Data() + quorvbus::kHeaderSize, static_cast<AsnLen>(n));
    left.emplace_back(quorvbus::Get32(msg->Data(), quorvbus::kOffCmd), static_cast<int>(value));
    QuorvDeleteMsg(msg);
  }
  return left;
}

struct WaitCase {
  const char* name;
  int mode;
  int answer;                                           // the value decoded
  std::vector<std::pair<unsigned long, int>> putBack;  // the queue afterwards, head first
};

class MessagingWait : public Messaging, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(MessagingWait, AnswerTakenOthersPutBackAtTheHead) {
  const WaitCase& c = GetParam();
  std::vector<std::pair<unsigned long, int>> left;
  AsnInt response(-5);
  const int rc = Run(kInsideTask, [&](QuorvGnlTask* task) {
    AsnInt request(c.mode);
    const int r = SynSendMsg(Target(77), kTwist, request, &response, 5);
    // An answer that lost to an earlier match may still be on its way.
    const auto start = Clock::now();
    while (task->QueuedCount() < c.putBack.size() && SecondsSince(start) < 3) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    left = Drain(task);
    return r;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(static_cast<int>(response), c.answer);
  EXPECT_EQ(left, c.putBack);
}

const WaitCase kWaitCases[] = {
    {"OtherSerialNumberAndUnrelatedCommand", kSetAside, kAnswer, {{kTwist, 2}, {kOther, 1}}},
    {"NoSerialNumberFromAnotherReplier", kWrongReplier, kAnswer, {{kTwist, kEarly}}},
    {"NoSerialNumberFromTheTarget", kNoSerial, kEarly, {{kTwist, kAnswer}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, MessagingWait, ::testing::ValuesIn(kWaitCases),
                         [](const ::testing::TestParamInfo<WaitCase>& p) { return p.param.name; });

TEST_F(Messaging, UnrelatedTrafficDoesNotHoldTheWaitPastItsDeadline) {
  size_t setAside = 0;
  LogCapture capture;
  const auto start = Clock::now();
  const int rc = Run(kInsideTask, [&](QuorvGnlTask* task) {
    AsnInt request(kFlood), response;
    const int r = SynSendMsg(Target(3001), kTwist, request, &response, 1);
    setAside = task->QueuedCount();
    return r;
  });
  EXPECT_EQ(static_cast<unsigned long>(rc), Tessel::ERR_FAILED);
  EXPECT_LT(SecondsSince(start), 3.0) << "the flood lasts 4 s";
  EXPECT_GT(setAside, 0u);
  EXPECT_TRUE(capture.contains(
      Text("[Frame][SynSendMsg] Send MSG TO failed, errCode = %d \n", Tessel::ERR_FAILED)));
}

TEST_F(Messaging, TimeoutZeroInATaskOnlyLooks) {
  const auto start = Clock::now();
  const int rc = Run(kInsideTask, [&](QuorvGnlTask*) {
    AsnInt request(kSlow), response;
    return SynSendMsg(Target(56), kTwist, request, &response, 0);
  });
  EXPECT_EQ(static_cast<unsigned long>(rc), Tessel::ERR_FAILED);
  EXPECT_LT(SecondsSince(start), 1.0);
}

TEST_F(Messaging, TimeOutOutsideATaskIsAFailure) {
  AsnInt request(kSlow), response(-5);
  const auto start = Clock::now();
  EXPECT_EQ(static_cast<unsigned long>(SynSendMsg(Target(56), kTwist, request, &response, 1)),
            Tessel::ERR_FAILED);
  EXPECT_LT(SecondsSince(start), 2.0);
  EXPECT_EQ(static_cast<int>(response), -5);
}

// ---- registration ----------------------------------------------------------

AsnType* NewNull() { return new AsnNull; }
AsnType* NewInt() { return new AsnInt; }
void Handler(AsnType*, AsnType*, QuorvGnlTask*) {}

TEST(CommandRegistration, RecordHandedToTheTaskCreator) {
  // Other processes know the frame task manager by this number.
  static_assert(Tessel::kFrameTaskMgrNo == 200, "frame task manager number");
  struct {
    unsigned long cmd;
    AsnType* (*req)();
    AsnType* (*resp)();
    bool frame;
    AsnType* (*wantReq)();
    AsnType* (*wantResp)();
    unsigned char wantMgr;
  } cases[] = {
      {0xF001, NewInt, NewInt, false, NewInt, NewInt, 9},
      {0xF002, NewNull, NewInt, true, nullptr, NewInt, Tessel::kFrameTaskMgrNo},
      {0xF003, NewInt, NewNull, false, NewInt, nullptr, 9},
      {0xF004, nullptr, nullptr, true, nullptr, nullptr, Tessel::kFrameTaskMgrNo},
  };
  for (const auto& c : cases) {
    TModel_RegisterCmd reg(c.cmd, c.req, c.resp, 9, CreateQuorvGnlTask, Handler, c.frame);
    QuorvCmdRegInfo info;
    ASSERT_TRUE(QuorvTaskCreator::Instance()->Find(c.cmd, info)) << c.cmd;
    EXPECT_EQ(info.taskMgrNo, c.wantMgr) << c.cmd;
    EXPECT_EQ(info.reqFactory, c.wantReq) << c.cmd;
    EXPECT_EQ(info.respFactory, c.wantResp) << c.cmd;
    EXPECT_EQ(info.taskFactory, &CreateQuorvGnlTask);
    EXPECT_EQ(info.handler, &Handler);
    EXPECT_EQ(info.reserved, 0u);
  }
}

TEST_F(Messaging, ForceReleaseConnectionIsServed) {
  QuorvCmdRegInfo info;
  ASSERT_TRUE(QuorvTaskCreator::Instance()->Find(9900001, info));
  EXPECT_EQ(info.taskMgrNo, Tessel::kFrameTaskMgrNo);
  EXPECT_EQ(info.reqFactory, nullptr);
  EXPECT_EQ(info.respFactory, nullptr);
  EXPECT_EQ(info.taskFactory, &CreateQuorvGnlTask);

  LogCapture capture;
  AsnNull request;
  ASSERT_EQ(SynSendMsg(Target(BusFixture::kSelfType), 9900001, request, nullptr, 60), 0);
  const auto start = Clock::now();
  while (!capture.contains("[Frame]Force release connection end") && SecondsSince(start) < 5) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::vector<std::string> texts = capture.texts();
  const std::vector<std::string> want = {"[Frame]Force release connection start",
                                         "[Frame]Force release connection end"};
  std::vector<std::string> got;
  for (const std::string& t : texts) {
    if (t.find("Force release") != std::string::npos) got.push_back(t);
  }
  EXPECT_EQ(got, want);
}

}  // namespace
