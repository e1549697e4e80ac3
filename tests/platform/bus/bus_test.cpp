// The bus stand-in on its own: command messages, the frame they travel in,
// the broker's routing, task queues and task managers.
#include <gtest/gtest.h>
#include <zmq.h>

#include <ace/Thread_Manager.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <tessel/platform/bus/bus.h>
#include <tessel/platform/bus/zmq/broker.h>
#include <tessel/platform/bus/zmq/tsan_suppressions.h>
#include <tessel/platform/bus/zmq/wire.h>
#include "tests/support/temp_dir.h"

namespace {

using namespace quorvbus;

struct MsgDeleter {
  void operator()(QuorvCmdMSG* m) const { QuorvDeleteMsg(m); }
};
using MsgPtr = std::unique_ptr<QuorvCmdMSG, MsgDeleter>;

// ---- command messages ------------------------------------------------------

TEST(CmdMsg, AllocatorGivesAZeroedMessageWithRoomForThePayload) {
  for (unsigned int total : {50u, 51u, 52u, 4096u}) {
    MsgPtr msg(new (total) QuorvCmdMSG());
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(QuorvMsgGetLength(msg.get()), total);
    for (unsigned int i = 0; i < total; ++i) ASSERT_EQ(msg->Data()[i], 0) << total << " " << i;
  }
}

TEST(CmdMsg, SizeLimitRefusesLargerMessages) {
  QuorvCmdMSG::SetSizeLimit(100);
  QuorvCmdMSG* fits = new (100) QuorvCmdMSG();
  QuorvCmdMSG* over = new (101) QuorvCmdMSG();
  QuorvCmdMSG::SetSizeLimit(0);
  EXPECT_NE(fits, nullptr);
  EXPECT_EQ(over, nullptr);
  delete fits;
}

// The bus's own fields never overlap what senders write.
TEST(CmdMsg, BusFieldsLeaveTheSendersFieldsAlone) {
  const struct {
    unsigned offset, width;
  } senderFields[] = {{0, 1},  {4, 4},  {8, 2},  {10, 2}, {12, 2}, {14, 2}, {16, 2}, {18, 2},
                      {20, 4}, {24, 1}, {38, 2}, {40, 2}, {44, 4}, {48, 1}, {49, 1}};
  MsgPtr msg(QuorvNewMsgWithPayload("ab", 2));
  for (const auto& f : senderFields) std::memset(msg->Data() + f.offset, 0xA5, f.width);
  QuorvMsgSetSn(msg.get(), 0xBEEF);
  QuorvMsgSetErrorCode(msg.get(), 0x41016901);
  QuorvMsgSetKind(msg.get(), kKindAnswer);
  for (const auto& f : senderFields) {
    for (unsigned i = 0; i < f.width; ++i) EXPECT_EQ(msg->Data()[f.offset + i], 0xA5) << f.offset;
  }
  EXPECT_EQ(QuorvMsgGetSn(msg.get()), 0xBEEF);
  EXPECT_EQ(QuorvMsgGetErrorCode(msg.get()), 0x41016901u);
  EXPECT_EQ(QuorvMsgGetKind(msg.get()), kKindAnswer);
  EXPECT_EQ(std::memcmp(msg->Data() + kHeaderSize, "ab", 2), 0);
}

TEST(CmdMsg, NullMessageReadsAsNothing) {
  std::string token = "x";
  EXPECT_EQ(QuorvMsgGetErrorCode(nullptr), 0u);
  EXPECT_EQ(QuorvMsgGetSn(nullptr), 0);
  EXPECT_NE(QuorvMsgGetToken(token, nullptr), 0);
  EXPECT_STREQ(QuorvMsgGetSIP(nullptr), "");
  EXPECT_EQ(QuorvMsgGetPayloadLength(nullptr), -1);
}

TEST(CmdMsg, PayloadLengthMustFitTheMessage) {
  MsgPtr msg(QuorvNewMsgWithPayload("abcd", 4));
  EXPECT_EQ(QuorvMsgGetPayloadLength(msg.get()), 4);
  for (uint32_t field : {0u, 1u, 7u, 0xFFFFFFFFu}) {
    Put32(msg->Data(), kOffLength, field);
    EXPECT_EQ(QuorvMsgGetPayloadLength(msg.get()), -1) << field;
  }
}

TEST(CmdMsg, AnswerGoesBackToTheRequester) {
  QuorvSetProcIdentity(56, 4, 9);
  MsgPtr request(QuorvNewMsgWithPayload("q", 1));
  unsigned char* r = request->Data();
  Put16(r, kOffSrcProc, 3001);
  Put16(r, kOffSrcHandle, 2);
  Put16(r, kOffDstProc, 56);
  Put16(r, kOffDstHandle, 4);
  Put32(r, kOffCmd, 0xB00012);
  Put16(r, kOffTaskId, 17);
  r[kOffTaskMgr] = 200;
  QuorvMsgSetSn(request.get(), 33);
  QuorvMsgSetToken(request.get(), "tok");
  QuorvMsgSetSIP(request.get(), "10.0.0.1");

  MsgPtr answer(QuorvNewAnswer(request.get(), "xyz", 3, 5));
  const unsigned char* a = answer->Data();
  EXPECT_EQ(Get16(a, kOffSrcProc), 56);
  EXPECT_EQ(Get16(a, kOffSrcHandle), 4);
  EXPECT_EQ(Get16(a, kOffDstProc), 3001);
  EXPECT_EQ(Get16(a, kOffDstHandle), 2);
  EXPECT_EQ(Get16(a, kOffDesk), 9);
  EXPECT_EQ(Get32(a, kOffCmd), 0xB00012u);
  EXPECT_EQ(Get16(a, kOffTaskId), 17);
  EXPECT_EQ(a[kOffTaskMgr], 200);
  EXPECT_EQ(Get32(a, kOffLength), 5u);
  EXPECT_EQ(QuorvMsgGetSn(answer.get()), 33);
  EXPECT_EQ(QuorvMsgGetErrorCode(answer.get()), 5u);
  EXPECT_EQ(QuorvMsgGetKind(answer.get()), kKindAnswer);
  std::string token;
  QuorvMsgGetToken(token, answer.get());
  EXPECT_EQ(token, "tok");
  EXPECT_STREQ(QuorvMsgGetSIP(answer.get()), "10.0.0.1");
  QuorvSetProcIdentity(0, 0, 0);
}

// A request made by QuorvNewRequest, octet by octet: the offsets are the
// wire's, so they are written out here rather than taken from the names.
TEST(CmdMsg, RequestHeaderOctetsAreFixed) {
  QuorvSetProcIdentity(3001, 7, 9);
  MsgPtr msg(QuorvNewRequest(56, 4, 0x2C, 0xB00012, "pay", 3));
  ASSERT_NE(msg, nullptr);
  const struct Field {
    unsigned named, offset, width;
    uint32_t value;
  } fields[] = {
      {kOffFormat, 0, 1, 10},          {kOffMsgWord, 4, 4, 0},  {kOffDesk, 8, 2, 9},
      {kOffReserved1, 10, 2, 0},       {kOffSrcHandle, 12, 2, 7}, {kOffDstHandle, 14, 2, 4},
      {kOffSrcProc, 16, 2, 3001},      {kOffDstProc, 18, 2, 56}, {kOffCmd, 20, 4, 0xB00012},
      {kOffMsgClass, 24, 1, 6},        {kOffTaskId, 38, 2, 0},  {kOffReserved2, 40, 2, 0},
      {kOffLength, 44, 4, 3 + 2},      {kOffTaskMgr, 48, 1, 0}, {kOffAttr, 49, 1, 0x2C},
  };
  const unsigned char* h = msg->Data();
  bool named[50] = {};
  for (const Field& f : fields) {
    for (unsigned i = 0; i < f.width; ++i) named[f.offset + i] = true;
    EXPECT_EQ(f.named, f.offset);
    uint32_t got = 0;
    if (f.width == 1) got = h[f.offset];
    if (f.width == 2) got = Get16(h, f.offset);
    if (f.width == 4) got = Get32(h, f.offset);
    EXPECT_EQ(got, f.value) << "offset " << f.offset;
  }
  for (unsigned i = 0; i < 50; ++i) {
    if (!named[i]) {
      EXPECT_EQ(h[i], 0) << "offset " << i;
    }
  }
  EXPECT_EQ(kHeaderSize, 50u);
  EXPECT_EQ(QuorvMsgGetLength(msg.get()), 53u);
  EXPECT_EQ(std::memcmp(h + 50, "pay", 3), 0);
  // The bus's own fields (kind, serial number, error code) start out zero.
  EXPECT_EQ(QuorvMsgGetKind(msg.get()), kKindRequest);
  EXPECT_EQ(QuorvMsgGetSn(msg.get()), 0);
  EXPECT_EQ(QuorvMsgGetErrorCode(msg.get()), 0u);
  QuorvSetProcIdentity(0, 0, 0);
}

TEST(CmdMsg, RequestWithoutPayloadIsTheHeaderAlone) {
  MsgPtr msg(QuorvNewRequest(1, 1, 0, 9900001, nullptr, 0));
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(QuorvMsgGetLength(msg.get()), kHeaderSize);
  EXPECT_EQ(QuorvMsgGetPayloadLength(msg.get()), 0);
}

// ---- the frame on the wire -------------------------------------------------

TEST(Wire, FrameCarriesOctetsTokenAndAddress) {
  MsgPtr msg(QuorvNewMsgWithPayload("payload", 7));
  QuorvMsgSetSn(msg.get(), 9);
  QuorvMsgSetToken(msg.get(), "user-token");
  QuorvMsgSetSIP(msg.get(), "192.168.1.5");
  const std::string frame = PackFrame(msg.get());
  EXPECT_EQ(FrameMessageLength(frame.data(), frame.size()), 57u);
  MsgPtr back(UnpackFrame(frame.data(), frame.size()));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(QuorvMsgGetLength(back.get()), 57u);
  EXPECT_EQ(std::memcmp(back->Data(), msg->Data(), 57), 0);
  std::string token;
  QuorvMsgGetToken(token, back.get());
  EXPECT_EQ(token, "user-token");
  EXPECT_STREQ(QuorvMsgGetSIP(back.get()), "192.168.1.5");
}

TEST(Wire, MalformedFramesAreRefused) {
  MsgPtr msg(QuorvNewMsgWithPayload("", 0));
  QuorvMsgSetToken(msg.get(), "t");
  std::string good = PackFrame(msg.get());
  std::string textsTooLong = good;
  Put16(&textsTooLong[0], static_cast<unsigned>(textsTooLong.size() - 4), 0x100);
  const std::string cases[] = {"", "HELLO", good.substr(0, 53), textsTooLong};
  for (const std::string& frame : cases) {
    EXPECT_EQ(UnpackFrame(frame.data(), frame.size()), nullptr) << frame.size();
  }
}

// ---- the broker ------------------------------------------------------------

// A process's two sockets, raw.
class RawProcess {
 public:
  RawProcess(void* context, const std::string& endpoint, unsigned short type) {
    recv_ = zmq_socket(context, ZMQ_DEALER);
    const std::string id = BusIdentity(type, 1);
    zmq_setsockopt(recv_, ZMQ_ROUTING_ID, id.data(), id.size());
    const int timeout = 3000, zero = 0;
    zmq_setsockopt(recv_, ZMQ_RCVTIMEO, &timeout, sizeof timeout);
    zmq_setsockopt(recv_, ZMQ_LINGER, &zero, sizeof zero);
    zmq_connect(recv_, endpoint.c_str());
    zmq_send(recv_, kHello, std::strlen(kHello), 0);
    send_ = zmq_socket(context, ZMQ_DEALER);
    zmq_setsockopt(send_, ZMQ_LINGER, &zero, sizeof zero);
    zmq_connect(send_, endpoint.c_str());
    welcomed_ = Receive() == kWelcome;
  }
  ~RawProcess() {
    zmq_close(recv_);
    zmq_close(send_);
  }
  bool welcomed() const { return welcomed_; }
  void Send(const std::string& frame) { zmq_send(send_, frame.data(), frame.size(), 0); }
  std::string Receive() {
    char buf[512];
    const int n = zmq_recv(recv_, buf, sizeof buf, 0);
    return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
  }

 private:
  void* recv_;
  void* send_;
  bool welcomed_ = false;
};

std::string Frame(unsigned short from, unsigned short to, unsigned char kind, const char* payload) {
  MsgPtr msg(QuorvNewMsgWithPayload(payload, static_cast<unsigned int>(std::strlen(payload))));
  Put16(msg->Data(), kOffSrcProc, from);
  Put16(msg->Data(), kOffSrcHandle, 1);
  Put16(msg->Data(), kOffDstProc, to);
  Put16(msg->Data(), kOffDstHandle, 1);
  Put32(msg->Data(), kOffCmd, 77);
  QuorvMsgSetSn(msg.get(), 5);
  QuorvMsgSetKind(msg.get(), kind);
  QuorvMsgSetToken(msg.get(), "tk");
  return PackFrame(msg.get());
}

// The broker counts after handing a message on, so the receiver may be first.
template <typename Counter>
unsigned long Settled(Counter count, unsigned long want) {
  for (int i = 0; i < 100 && count() != want; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return count();
}

class Broker : public ::testing::Test {
 protected:
  void SetUp() override {
    endpoint_ = "ipc://" + dir_.file("bus");
    ASSERT_TRUE(broker_.Start(endpoint_)) << broker_.Error();
    context_ = zmq_ctx_new();
  }
  void TearDown() override {
    zmq_ctx_shutdown(context_);
    broker_.Stop();
    zmq_ctx_term(context_);
  }
  tessel_test::TempDir dir_;
  std::string endpoint_;
  QuorvBusBroker broker_;
  void* context_ = nullptr;
};

TEST_F(Broker, RoutesByTheTargetInTheHeader) {
  RawProcess a(context_, endpoint_, 10), b(context_, endpoint_, 20);
  ASSERT_TRUE(a.welcomed() && b.welcomed());
  const std::string frame = Frame(10, 20, kKindRequest, "to b");
  a.Send(frame);
  EXPECT_EQ(b.Receive(), frame);
  EXPECT_EQ(Settled([this] { return broker_.Routed(); }, 1), 1u);
}

TEST_F(Broker, RequestForAnAbsentProcessComesBackAtOnce) {
  RawProcess a(context_, endpoint_, 10);
  ASSERT_TRUE(a.welcomed());
  a.Send(Frame(10, 99, kKindRequest, "to nobody"));
  const std::string back = a.Receive();
  MsgPtr msg(UnpackFrame(back.data(), back.size()));
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(QuorvMsgGetKind(msg.get()), kKindAnswer);
  EXPECT_EQ(QuorvMsgGetErrorCode(msg.get()), QUORV_ERR_UNREACHABLE);
  EXPECT_EQ(QuorvMsgGetSn(msg.get()), 5);
  EXPECT_EQ(Get16(msg->Data(), kOffSrcProc), 99);
  EXPECT_EQ(Get16(msg->Data(), kOffDstProc), 10);
  EXPECT_EQ(QuorvMsgGetPayloadLength(msg.get()), 0);
  std::string token;
  QuorvMsgGetToken(token, msg.get());
  EXPECT_EQ(token, "tk");
  EXPECT_EQ(Settled([this] { return broker_.Bounced(); }, 1), 1u);
}

TEST_F(Broker, AnswerForAnAbsentProcessIsDropped) {
  RawProcess a(context_, endpoint_, 10);
  ASSERT_TRUE(a.welcomed());
  a.Send(Frame(10, 99, kKindAnswer, "late"));
  a.Send(Frame(10, 10, kKindRequest, "to self"));  // sent after, so seen after
  const std::string got = a.Receive();
  MsgPtr msg(UnpackFrame(got.data(), got.size()));
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(QuorvMsgGetKind(msg.get()), kKindRequest);
  EXPECT_EQ(broker_.Dropped(), 1u);
}

TEST_F(Broker, BroadcastReachesEveryConnectedProcessTheSenderIncluded) {
  auto a = std::make_unique<RawProcess>(context_, endpoint_, 10);
  auto b = std::make_unique<RawProcess>(context_, endpoint_, 20);
  auto c = std::make_unique<RawProcess>(context_, endpoint_, 30);
  ASSERT_TRUE(a->welcomed() && b->welcomed() && c->welcomed());
  const std::string frame = Frame(10, 0, kKindBroadcast, "to all");
  a->Send(frame);
  EXPECT_EQ(a->Receive(), frame);
  EXPECT_EQ(b->Receive(), frame);
  EXPECT_EQ(c->Receive(), frame);
  EXPECT_EQ(Settled([this] { return broker_.Routed(); }, 3), 3u);
  // A process that left is passed over, and the others still get it.
  c.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  a->Send(frame);
  EXPECT_EQ(a->Receive(), frame);
  EXPECT_EQ(b->Receive(), frame);
  EXPECT_EQ(Settled([this] { return broker_.Routed(); }, 5), 5u);
  EXPECT_EQ(broker_.Dropped(), 0u);
}

TEST(BrokerStart, SecondBindOfAnEndpointFails) {
  tessel_test::TempDir dir;
  const std::string endpoint = "ipc://" + dir.file("bus");
  QuorvBusBroker first, second;
  ASSERT_TRUE(first.Start(endpoint));
  EXPECT_FALSE(first.Start(endpoint));
  EXPECT_FALSE(second.Start("tcp://127.0.0.1:notaport"));
  EXPECT_NE(second.Error(), "");
}

// ---- tasks and task managers ---------------------------------------------

TEST(Task, QueueHeadAndTail) {
  QuorvGnlTask task(nullptr);
  MsgPtr one(QuorvNewMsgWithPayload("1", 1)), two(QuorvNewMsgWithPayload("2", 1)),
      three(QuorvNewMsgWithPayload("3", 1));
  QuorvCmdMSG* order[] = {three.get(), two.get(), one.get()};
  task.EnqueueTail(one.release());
  task.EnqueueHead(two.release());
  task.EnqueueHead(three.release());
  for (QuorvCmdMSG* want : order) {
    QuorvCmdMSG* got = nullptr;
    ASSERT_NE(task.QuorvSynRecvEx(got, 0), 0);
    EXPECT_EQ(got, want);
    QuorvDeleteMsg(got);
  }
  QuorvCmdMSG* got = reinterpret_cast<QuorvCmdMSG*>(&task);
  // A wait would take a whole second; a look takes none (margin for a loaded machine).
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(task.QuorvSynRecvEx(got, 0), 0) << "0 seconds only looks";
  EXPECT_EQ(got, nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

TEST(Task, ReceiveWaitsForAMessageFromAnotherThread) {
  QuorvGnlTask task(nullptr);
  std::thread later([&task] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    task.EnqueueTail(QuorvNewMsgWithPayload("x", 1));
  });
  QuorvCmdMSG* got = nullptr;
  EXPECT_NE(task.QuorvSynRecvEx(got, 5), 0);
  later.join();
  EXPECT_NE(got, nullptr);
  QuorvDeleteMsg(got);
}

TEST(Task, SerialNumbersAreUniqueUntilGivenBack) {
  QuorvGnlTask task(nullptr);
  std::vector<bool> seen(0x10000, false);
  for (int i = 0; i < 0xFFFF; ++i) {
    const unsigned short sn = task.AllocMsgSn();
    ASSERT_NE(sn, 0);
    ASSERT_FALSE(seen[sn]) << sn;
    seen[sn] = true;
  }
  EXPECT_EQ(task.AllocMsgSn(), 0) << "all in use";
  task.RevokeMsgSn(1234);
  EXPECT_EQ(task.AllocMsgSn(), 1234);
}

TEST(Task, IdsAreUniqueAndReachTheRightTask) {
  QuorvGnlTaskMgr mgr(nullptr, ACE_Thread_Manager::instance(), 12, 1);
  QuorvGnlTask a(&mgr), b(&mgr);
  EXPECT_NE(a.GetTaskID(), 0);
  EXPECT_NE(a.GetTaskID(), b.GetTaskID());
  MsgPtr msg(QuorvNewMsgWithPayload("x", 1));
  EXPECT_FALSE(QuorvDeliverToTask(b.GetTaskID(), 13, msg.get())) << "another manager's number";
  EXPECT_TRUE(QuorvDeliverToTask(b.GetTaskID(), 12, msg.release()));
  EXPECT_EQ(b.QueuedCount(), 1u);
  EXPECT_EQ(a.QueuedCount(), 0u);
}

TEST(TaskMgr, ExecuteRunsInACurrentTaskOnAThreadOfTheManager) {
  QuorvGnlTaskMgr mgr(nullptr, ACE_Thread_Manager::instance(), 200, 3);
  EXPECT_EQ(mgr.GetThreadCount(), 3);
  EXPECT_FALSE(mgr.Execute([](QuorvGnlTask*) {})) << "not started";
  ASSERT_NE(mgr.Start(), 0);
  EXPECT_EQ(QuorvGetCurrentTask(), nullptr);
  bool isCurrent = false;
  QuorvTaskMgr* taskMgr = nullptr;
  std::thread::id thread;
  EXPECT_TRUE(mgr.Execute([&](QuorvGnlTask* task) {
    isCurrent = QuorvGetCurrentTask() == task;
    taskMgr = task->GetTaskMgr();
    thread = std::this_thread::get_id();
  }));
  EXPECT_TRUE(isCurrent);
  EXPECT_EQ(taskMgr, &mgr);
  EXPECT_NE(thread, std::this_thread::get_id());
  mgr.Stop();
  EXPECT_FALSE(mgr.Post([](bool) {}));
}

TEST(TaskMgr, WorkNotStartedIsReleasedAtStop) {
  QuorvGnlTaskMgr mgr(nullptr, ACE_Thread_Manager::instance(), 5, 1);
  ASSERT_NE(mgr.Start(), 0);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(mgr.Post([released](bool) { released.wait(); }));  // keeps the one thread
  std::vector<int> calls;
  std::mutex callsMutex;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(mgr.Post([&, i](bool run) {
      std::lock_guard<std::mutex> lock(callsMutex);
      calls.push_back(run ? i : -1);
    }));
  }
  std::thread stopper([&mgr] { mgr.Stop(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  release.set_value();
  stopper.join();
  std::lock_guard<std::mutex> lock(callsMutex);
  EXPECT_EQ(calls, (std::vector<int>{-1, -1, -1}));
}

TEST(TaskCreator, LaterRegistrationOfACommandWins) {
  QuorvTaskCreator* creator = QuorvTaskCreator::Instance();
  ASSERT_EQ(creator, QuorvTaskCreator::Instance());
  QuorvCmdRegInfo info;
  info.cmdCode = 0xABC;
  info.taskMgrNo = 1;
  creator->RegisterCmd(info);
  info.taskMgrNo = 2;
  creator->RegisterCmd(info);
  QuorvCmdRegInfo found;
  ASSERT_TRUE(creator->Find(0xABC, found));
  EXPECT_EQ(found.taskMgrNo, 2);
  EXPECT_FALSE(creator->Find(0xABD, found));
}

}  // namespace
