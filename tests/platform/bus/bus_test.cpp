// The bus stand-in on its own: command messages, the frame they travel in,
// the transport over a nats-server of the test's own, task queues and task
// managers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <ace/Thread_Manager.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <tessel/platform/bus/bus.h>
#include <tessel/platform/bus/nats/connection.h>
#include <tessel/platform/bus/nats/server.h>
#include <tessel/platform/bus/nats/tsan_suppressions.h>
#include <tessel/platform/bus/nats/wire.h>
#include <tessel/platform/log/log_process.h>
#include "tests/support/temp_dir.h"

namespace {

using namespace quorvbus;

// MsgPtr releases through QuorvDeleteMsg, so messages from the sized new are freed by the bus's
// own release function.
struct MsgDeleter {
  void operator()(QuorvCmdMSG* m) const { QuorvDeleteMsg(m); }
};
using MsgPtr = std::unique_ptr<QuorvCmdMSG, MsgDeleter>;

// ---- command messages ------------------------------------------------------

TEST(CmdMsg, AllocatorGivesAZeroedMessageWithRoomForThePayload) {
  // The operand of new is the total length in octets. Sizes around the 50-octet header, and a
  // large one, must each come back with exactly that length and every octet zero.
  for (unsigned int total : {50u, 51u, 52u, 4096u}) {
    MsgPtr msg(new (total) QuorvCmdMSG());
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(QuorvMsgGetLength(msg.get()), total);
    for (unsigned int i = 0; i < total; ++i) ASSERT_EQ(msg->Data()[i], 0) << total << " " << i;
  }
}

TEST(CmdMsg, SizeLimitRefusesLargerMessages) {
  // With a limit of 100, exactly 100 octets is admitted and 101 returns null instead of throwing.
  // The limit goes back to 0 before any check, so a failing expectation cannot leave it set for
  // later tests.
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
  // Every sender field is filled with 0xA5, then the bus's serial number, error code and kind are
  // set. The listed fields must survive untouched, so those three values have to sit outside them;
  // within the header, the unlisted octets are 1–3, 25–37 and 42–43.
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

// Each getter returns a neutral value for a null message: zero, an empty string or a length of -1.
// The token getter signals failure with a nonzero result.
TEST(CmdMsg, NullMessageReadsAsNothing) {
  std::string token = "x";
  EXPECT_EQ(QuorvMsgGetErrorCode(nullptr), 0u);
  EXPECT_EQ(QuorvMsgGetSn(nullptr), 0);
  EXPECT_NE(QuorvMsgGetToken(token, nullptr), 0);
  EXPECT_STREQ(QuorvMsgGetSIP(nullptr), "");
  EXPECT_EQ(QuorvMsgGetPayloadLength(nullptr), -1);
}

// The length field counts the payload plus 2: a 3-octet request stores 5. For this 4-octet payload
// only 6 is consistent, so 0 and 1 (too small), 7 (too large) and 0xFFFFFFFF all read as -1.
TEST(CmdMsg, PayloadLengthMustFitTheMessage) {
  MsgPtr msg(QuorvNewMsgWithPayload("abcd", 4));
  EXPECT_EQ(QuorvMsgGetPayloadLength(msg.get()), 4);
  for (uint32_t field : {0u, 1u, 7u, 0xFFFFFFFFu}) {
    Put32(msg->Data(), kOffLength, field);
    EXPECT_EQ(QuorvMsgGetPayloadLength(msg.get()), -1) << field;
  }
}

TEST(CmdMsg, AnswerGoesBackToTheRequester) {
  // The identity arguments are the process, handle and desk, as the request test's header octets
  // show. The answer swaps the source and destination process and handle, takes the desk (9) from
  // the identity, and copies the command, task id, task manager, serial number, token and source
  // address. The payload is "xyz", so the length field is 3+2=5. The last argument of
  // QuorvNewAnswer becomes the error code. The identity is reset at the end so later tests start
  // from zero.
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
  // The arguments are the destination process 56, destination handle 4, the attribute octet 0x2C,
  // the command and the payload. The format octet 10 and class octet 6 are set by QuorvNewRequest
  // itself. named[] marks every octet a field covers, so each other header octet must be zero.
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
    // Each offset constant is checked against its literal wire offset, so moving a constant breaks
    // this test.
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
  // 50 header octets plus 3 of payload gives 53.
  EXPECT_EQ(QuorvMsgGetLength(msg.get()), 53u);
  EXPECT_EQ(std::memcmp(h + 50, "pay", 3), 0);
  // The bus's own fields (kind, serial number, error code) start out zero.
  EXPECT_EQ(QuorvMsgGetKind(msg.get()), kKindRequest);
  EXPECT_EQ(QuorvMsgGetSn(msg.get()), 0);
  EXPECT_EQ(QuorvMsgGetErrorCode(msg.get()), 0u);
  QuorvSetProcIdentity(0, 0, 0);
}

TEST(CmdMsg, RequestWithoutPayloadIsTheHeaderAlone) {
  // Without a payload, the message is exactly the header and its payload length is 0, not the -1
  // of an invalid field.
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
  // A frame carries the message octets together with the token and the source address.
  // FrameMessageLength reads the message size without unpacking: 50 header octets plus 7 of
  // payload gives 57.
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
  // Overwrites the 16-bit field four octets from the end with 0x100, a text length that runs past
  // the frame.
  Put16(&textsTooLong[0], static_cast<unsigned>(textsTooLong.size() - 4), 0x100);
  // The cases are an empty frame, a string that is no frame, the good frame cut to 53 octets, and
  // the overlong texts.
  const std::string cases[] = {"", "HELLO", good.substr(0, 53), textsTooLong};
  for (const std::string& frame : cases) {
    EXPECT_EQ(UnpackFrame(frame.data(), frame.size()), nullptr) << frame.size();
  }
}

// ---- the transport -------------------------------------------------------

// What a connection delivered, in order.
class Inbox {
 public:
  // The callback captures this, moves each delivered message into got_ under the mutex and wakes
  // any waiter. The Inbox must therefore outlive the connection.
  BusConnection::Deliver Deliver() {
    return [this](QuorvCmdMSG* msg) {
      std::lock_guard<std::mutex> lock(mutex_);
      got_.emplace_back(msg);
      arrived_.notify_all();
    };
  }
  // The next message, or null after `ms`.
  MsgPtr Next(int ms = 3000) {
    // Waits up to ms for a message, then removes the oldest one, so delivery order is kept. It
    // returns null on timeout.
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !got_.empty(); });
    if (got_.empty()) return nullptr;
    MsgPtr msg = std::move(got_.front());
    got_.erase(got_.begin());
    return msg;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<MsgPtr> got_;
};

// A process on the bus: its connection and what reached it.
struct Process {
  Inbox inbox;
  // conn is built from inbox.Deliver(), so it must be declared after inbox. Members are destroyed
  // in reverse order, so the connection goes before the inbox it writes to.
  BusConnection conn{inbox.Deliver()};
};

// Both handles are 1 and the command is 77, so tests vary only the process, kind, serial number
// and payload. The raw pointer is handed straight to Send.
QuorvCmdMSG* Message(unsigned short from, unsigned short to, unsigned char kind,
                     unsigned short sn, const std::string& payload) {
  QuorvCmdMSG* msg =
      QuorvNewMsgWithPayload(payload.data(), static_cast<unsigned int>(payload.size()));
  Put16(msg->Data(), kOffSrcProc, from);
  Put16(msg->Data(), kOffSrcHandle, 1);
  Put16(msg->Data(), kOffDstProc, to);
  Put16(msg->Data(), kOffDstHandle, 1);
  Put32(msg->Data(), kOffCmd, 77);
  QuorvMsgSetSn(msg, sn);
  QuorvMsgSetKind(msg, kind);
  QuorvMsgSetToken(msg, "tk");
  return msg;
}

std::string PayloadOf(const QuorvCmdMSG* msg) {
  // Returns "?" for an invalid length, so a malformed message shows up as a mismatch instead of an
  // out-of-range read.
  const long n = QuorvMsgGetPayloadLength(msg);
  return n < 0 ? std::string("?")
               : std::string(reinterpret_cast<const char*>(msg->Data()) + kHeaderSize,
                             static_cast<std::size_t>(n));
}

class Transport : public ::testing::Test {
 protected:
  // Each test starts its own server on a file in a fresh temporary directory. ASSERT in SetUp
  // stops the test when the server cannot start.
  void SetUp() override { ASSERT_TRUE(server_.Start(dir_.file("bus"))) << server_.Error(); }

  // A process of type `type` joined (and serving unless told otherwise).
  std::unique_ptr<Process> Join(unsigned short type, bool serve = true) {
    // The connection opens with name "t", the given type, instance 1 and a timeout of 3000. EXPECT
    // is used here because gtest's ASSERT cannot appear in a function that returns a value.
    auto p = std::make_unique<Process>();
    EXPECT_TRUE(p->conn.Open(server_.Url(), "t", type, 1, 3000));
    if (serve) {
      EXPECT_TRUE(p->conn.Serve());
    }
    return p;
  }

  tessel_test::TempDir dir_;
  QuorvBusServer server_;
};

TEST_F(Transport, RequestReachesItsTargetAndTheAnswerComesBack) {
  auto a = Join(10), b = Join(20);
  uint64_t ticket = 0;
  // Send fills a nonzero ticket. The request arrives carrying a reply subject, and the answer
  // travels back through it. Forget(ticket) drops that subject, so a second answer must not arrive
  // within 300 ms.
  ASSERT_TRUE(a->conn.Send(Message(10, 20, kKindRequest, 5, "to b"), &ticket));
  EXPECT_NE(ticket, 0u);
  MsgPtr request = b->inbox.Next();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(PayloadOf(request.get()), "to b");
  EXPECT_EQ(QuorvMsgGetSn(request.get()), 5);
  EXPECT_NE(QuorvMsgGetReplyTo(request.get()), "");
  std::string token;
  QuorvMsgGetToken(token, request.get());
  EXPECT_EQ(token, "tk");

  ASSERT_TRUE(b->conn.Send(QuorvNewAnswer(request.get(), "back", 4, 0)));
  MsgPtr answer = a->inbox.Next();
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(QuorvMsgGetKind(answer.get()), kKindAnswer);
  EXPECT_EQ(QuorvMsgGetSn(answer.get()), 5);
  EXPECT_EQ(PayloadOf(answer.get()), "back");
  // Once the asker forgets the subject, nothing more comes through it.
  a->conn.Forget(ticket);
  ASSERT_TRUE(b->conn.Send(QuorvNewAnswer(request.get(), "again", 5, 0)));
  EXPECT_EQ(a->inbox.Next(300), nullptr);
}

TEST_F(Transport, RequestToAnIdentityNobodyServesComesBackAtOnce) {
  auto a = Join(10);
  auto idle = Join(30, false);  // joined, not yet serving
  // Target 99 has never joined, and 30 joined but does not serve. Both must yield an unreachable
  // answer within 2 s, with the process fields swapped, serial number 5 and an empty payload,
  // while the idle process receives nothing.
  for (unsigned short target : {99, 30}) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(a->conn.Send(Message(10, target, kKindRequest, 5, "to nobody")));
    MsgPtr back = a->inbox.Next();
    ASSERT_NE(back, nullptr) << target;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(QuorvMsgGetKind(back.get()), kKindAnswer);
    EXPECT_EQ(QuorvMsgGetErrorCode(back.get()), QUORV_ERR_UNREACHABLE);
    EXPECT_EQ(QuorvMsgGetSn(back.get()), 5);
    EXPECT_EQ(Get16(back->Data(), kOffSrcProc), target);
    EXPECT_EQ(Get16(back->Data(), kOffDstProc), 10);
    EXPECT_EQ(QuorvMsgGetPayloadLength(back.get()), 0);
  }
  EXPECT_EQ(idle->inbox.Next(100), nullptr);
}

TEST_F(Transport, AnswerNobodyWaitsForIsDroppedWithADebugLine) {
  auto a = Join(10), b = Join(20);
  uint64_t first = 0, second = 0;
  // Both requests use serial number 5. After Forget(first), the answer to the first must still be
  // dropped, because answers are matched by reply subject and not by serial number. The drop is
  // logged as a line starting with "[Bus] answer on t.r." and captured while LogCapture is alive.
  ASSERT_TRUE(a->conn.Send(Message(10, 20, kKindRequest, 5, "first"), &first));
  MsgPtr late = b->inbox.Next();
  ASSERT_NE(late, nullptr);
  a->conn.Forget(first);
  // The same serial number again: only its own answer may pass.
  ASSERT_TRUE(a->conn.Send(Message(10, 20, kKindRequest, 5, "second"), &second));
  MsgPtr current = b->inbox.Next();
  ASSERT_NE(current, nullptr);
  LogCapture capture;
  ASSERT_TRUE(b->conn.Send(QuorvNewAnswer(late.get(), "stale", 5, 0)));
  ASSERT_TRUE(b->conn.Send(QuorvNewAnswer(current.get(), "fresh", 5, 0)));
  MsgPtr answer = a->inbox.Next();
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(PayloadOf(answer.get()), "fresh");
  EXPECT_EQ(a->inbox.Next(200), nullptr);
  bool logged = false;
  for (const std::string& text : capture.texts()) {
    logged = logged || (text.find("[Bus] answer on t.r.") == 0 &&
                        text.find(" dropped: nobody waits for it") != std::string::npos);
  }
  EXPECT_TRUE(logged);
}

// A request sent with a serial number but without a ticket has nobody to
// forget its reply subject: the bus drops it after the first answer, at its
// deadline, or when too many are kept.
TEST_F(Transport, ReplySubjectsOfRequestsWithoutATicketAreBounded) {
  auto a = Join(10), b = Join(20);
  // Sends without a ticket and returns what b received.
  auto Ask = [&](unsigned short sn) {
    EXPECT_TRUE(a->conn.Send(Message(10, 20, kKindRequest, sn, "q")));
    return b->inbox.Next();
  };
  auto Answer = [&](const MsgPtr& request, const char* text) {
    ASSERT_TRUE(b->conn.Send(QuorvNewAnswer(request.get(), text, 1, 0)));
  };
  // After the first answer.
  MsgPtr once = Ask(1);
  // The first answer passes, the second is dropped, and no reply subject stays pending.
  ASSERT_NE(once, nullptr);
  Answer(once, "1");
  EXPECT_NE(a->inbox.Next(), nullptr);
  Answer(once, "2");
  EXPECT_EQ(a->inbox.Next(200), nullptr);
  EXPECT_EQ(a->conn.PendingReplies(), 0u);

  // At its deadline: gone once a later request finds it expired.
  a->conn.SetUnownedReplyLifetime(50);
  MsgPtr expired = Ask(2);
  ASSERT_NE(expired, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  MsgPtr fresh = Ask(3);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(a->conn.PendingReplies(), 1u);
  Answer(expired, "x");
  Answer(fresh, "y");
  MsgPtr got = a->inbox.Next();
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(PayloadOf(got.get()), "y");
  EXPECT_EQ(a->inbox.Next(200), nullptr);

  // Beyond the bound the oldest go; requests with a ticket are not counted.
  a->conn.SetUnownedReplyLifetime(BusConnection::kUnownedReplyMs);
  uint64_t ticket = 0;
  ASSERT_TRUE(a->conn.Send(Message(10, 20, kKindRequest, 4, "owned"), &ticket));
  MsgPtr owned = b->inbox.Next();
  ASSERT_NE(owned, nullptr);
  MsgPtr oldest = Ask(5);
  ASSERT_NE(oldest, nullptr);
  MsgPtr newest;
  for (std::size_t i = 0; i < BusConnection::kMaxUnownedReplies; ++i) newest = Ask(6);
  ASSERT_NE(newest, nullptr);
  EXPECT_EQ(a->conn.PendingReplies(), BusConnection::kMaxUnownedReplies + 1);
  Answer(oldest, "o");
  Answer(owned, "k");
  Answer(newest, "n");
  std::vector<std::string> answers;
  for (MsgPtr m; (m = a->inbox.Next(300)) != nullptr;) answers.push_back(PayloadOf(m.get()));
  EXPECT_EQ(answers, (std::vector<std::string>{"k", "n"}));
}

TEST_F(Transport, AnswerTakesTheTaskFieldsOfTheRequestThatAsked) {
  auto a = Join(10), b = Join(20);
  QuorvCmdMSG* request = Message(10, 20, kKindRequest, 7, "q");
  Put16(request->Data(), kOffTaskId, 33);
  request->Data()[kOffTaskMgr] = 4;
  ASSERT_TRUE(a->conn.Send(request));
  MsgPtr got = b->inbox.Next();
  ASSERT_NE(got, nullptr);
  // The forged answer changes the serial number to 8 and the task id to 34. The delivered answer
  // keeps 8 but gets task id 33 and manager 4 back from the request that asked.
  QuorvCmdMSG* forged = QuorvNewAnswer(got.get(), "x", 1, 0);
  QuorvMsgSetSn(forged, 8);
  Put16(forged->Data(), kOffTaskId, 34);
  ASSERT_TRUE(b->conn.Send(forged));
  MsgPtr answer = a->inbox.Next();
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(QuorvMsgGetSn(answer.get()), 8);  // the asker's own matching judges it
  EXPECT_EQ(Get16(answer->Data(), kOffTaskId), 33);
  EXPECT_EQ(answer->Data()[kOffTaskMgr], 4);
}

TEST_F(Transport, BroadcastReachesEveryProcessListeningToItsChannel) {
  auto a = Join(10), b = Join(20), c = Join(30, false), deaf = Join(40);
  // The attribute octet selects the channel. c receives broadcasts without serving, the sender a
  // hears its own broadcast, and deaf on channel 6 gets nothing. With serial number 0 there is no
  // reply subject.
  for (Process* p : {a.get(), b.get(), c.get()}) p->conn.Listen(5, true);
  deaf->conn.Listen(6, true);
  QuorvCmdMSG* cast = Message(10, 0, kKindBroadcast, 0, "to all");
  cast->Data()[kOffAttr] = 5;
  ASSERT_TRUE(a->conn.Send(cast));
  for (Process* p : {a.get(), b.get(), c.get()}) {
    MsgPtr got = p->inbox.Next();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(PayloadOf(got.get()), "to all");
    EXPECT_EQ(QuorvMsgGetReplyTo(got.get()), "") << "no acknowledgement asked";
  }
  EXPECT_EQ(deaf->inbox.Next(100), nullptr) << "another channel";
  // A process that left, or stopped listening, is passed over.
  c.reset();
  b->conn.Listen(5, false);
  cast = Message(10, 0, kKindBroadcast, 0, "again");
  cast->Data()[kOffAttr] = 5;
  ASSERT_TRUE(a->conn.Send(cast));
  EXPECT_NE(a->inbox.Next(), nullptr);
  EXPECT_EQ(b->inbox.Next(200), nullptr);
}

// With a serial number a broadcast asks to be acknowledged: it comes with a
// reply subject, and when nobody listens the sender hears so at once.
TEST_F(Transport, BroadcastAskingForAnAcknowledgementLearnsWhetherAnyoneListens) {
  auto a = Join(10), b = Join(20);
  // Serial number 9 on channel 7. With no listener, an unreachable answer carrying serial number 9
  // comes back at once. Once b listens, it gets a reply subject, and answering with an empty
  // payload acknowledges with error code 0.
  auto Cast = [] {
    QuorvCmdMSG* cast = Message(10, 0, kKindBroadcast, 9, "heard?");
    cast->Data()[kOffAttr] = 7;
    return cast;
  };
  ASSERT_TRUE(a->conn.Send(Cast()));
  MsgPtr nobody = a->inbox.Next();
  ASSERT_NE(nobody, nullptr);
  EXPECT_EQ(QuorvMsgGetKind(nobody.get()), kKindAnswer);
  EXPECT_EQ(QuorvMsgGetErrorCode(nobody.get()), QUORV_ERR_UNREACHABLE);
  EXPECT_EQ(QuorvMsgGetSn(nobody.get()), 9);

  b->conn.Listen(7, true);
  ASSERT_TRUE(a->conn.Send(Cast()));
  MsgPtr heard = b->inbox.Next();
  ASSERT_NE(heard, nullptr);
  EXPECT_NE(QuorvMsgGetReplyTo(heard.get()), "");
  ASSERT_TRUE(b->conn.Send(QuorvNewAnswer(heard.get(), nullptr, 0, 0)));
  MsgPtr ack = a->inbox.Next();
  ASSERT_NE(ack, nullptr);
  EXPECT_EQ(QuorvMsgGetErrorCode(ack.get()), 0u);
  EXPECT_EQ(QuorvMsgGetSn(ack.get()), 9);
}

TEST_F(Transport, WhatCannotGoOutIsRefusedAtOnce) {
  auto a = Join(10);
  // A payload of kMaxFrameLength plus the header exceeds the frame limit. The ticket starts at 1
  // so the test sees Send reset it to 0 on refusal.
  const std::string big(kMaxFrameLength, 'x');
  struct Case {
    const char* what;
    QuorvCmdMSG* msg;
  } cases[] = {
      {"over the size limit", Message(10, 10, kKindRequest, 5, big)},
      {"answer without a reply subject", Message(10, 10, kKindAnswer, 5, "a")},
  };
  for (const Case& c : cases) {
    uint64_t ticket = 1;
    EXPECT_FALSE(a->conn.Send(c.msg, &ticket)) << c.what;
    EXPECT_EQ(ticket, 0u) << c.what;
  }
  EXPECT_EQ(a->inbox.Next(200), nullptr);
}

TEST_F(Transport, ServerRestartFailsWhatWasInFlightAndRestoresMembership) {
  auto a = Join(10), b = Join(20);
  // Channel 0 is the attribute of an unset message, so a later broadcast from b reaches a.
  a->conn.Listen(0, true);
  // Answered, its ticket still held: no longer in flight.
  uint64_t ticket = 0;
  ASSERT_TRUE(a->conn.Send(Message(10, 20, kKindRequest, 4, "answered"), &ticket));
  MsgPtr asked = b->inbox.Next();
  ASSERT_NE(asked, nullptr);
  ASSERT_TRUE(b->conn.Send(QuorvNewAnswer(asked.get(), "done", 4, 0)));
  MsgPtr answer = a->inbox.Next();
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(QuorvMsgGetSn(answer.get()), 4);
  ASSERT_TRUE(a->conn.Send(Message(10, 20, kKindRequest, 5, "in flight")));
  ASSERT_NE(b->inbox.Next(), nullptr);  // taken, never answered
  // Stopping the server must fail the unanswered serial number 5 as unreachable but send nothing
  // for the answered serial number 4, whose ticket is still held. Sending while the server is down
  // fails.
  server_.Stop();
  MsgPtr failed = a->inbox.Next();
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(QuorvMsgGetErrorCode(failed.get()), QUORV_ERR_UNREACHABLE);
  EXPECT_EQ(QuorvMsgGetSn(failed.get()), 5);
  EXPECT_EQ(a->inbox.Next(300), nullptr);  // nothing for the answered one
  a->conn.Forget(ticket);
  EXPECT_FALSE(a->conn.Send(Message(10, 20, kKindRequest, 6, "while down")));

  ASSERT_TRUE(server_.Restart()) << server_.Error();
  // Back within a second or so: both reconnect and subscribe again.
  MsgPtr got;
  // Tries up to 50 times. An answer arriving at a means the route is not back yet, so it is
  // discarded and the request sent again. Success is the request reaching b.
  for (int i = 0; i < 50 && got == nullptr; ++i) {
    if (a->conn.Connected() && b->conn.Connected()) {
      a->conn.Send(Message(10, 20, kKindRequest, 7, "after"));
      got = a->inbox.Next(200);
      if (got != nullptr && QuorvMsgGetKind(got.get()) == kKindAnswer) got.reset();
      if (got == nullptr) got = b->inbox.Next(100);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(PayloadOf(got.get()), "after");
  // b's broadcast has attribute 0 and reaches a on channel 0, showing that the Listen made before
  // the restart was restored.
  ASSERT_TRUE(b->conn.Send(Message(20, 0, kKindBroadcast, 0, "back")));
  MsgPtr cast = a->inbox.Next();
  ASSERT_NE(cast, nullptr);
  EXPECT_EQ(PayloadOf(cast.get()), "back");
}

TEST_F(Transport, ALiveHoldersIdentityIsRefusedAndFreedWhenItLeaves) {
  auto holder = Join(20);
  auto sender = Join(10);
  // A second process with identity 20/1 cannot serve while the holder lives, and requests still
  // reach only the holder. Once the holder is destroyed, Serve succeeds.
  auto second = Join(20, false);
  EXPECT_FALSE(second->conn.Serve());
  EXPECT_TRUE(second->conn.IdentityTaken());
  EXPECT_EQ(second->conn.Error(), "identity 20/1 is held by another live process");
  // Requests still reach the holder only.
  ASSERT_TRUE(sender->conn.Send(Message(10, 20, kKindRequest, 3, "mine")));
  EXPECT_NE(holder->inbox.Next(), nullptr);
  EXPECT_EQ(second->inbox.Next(200), nullptr);
  holder.reset();
  EXPECT_TRUE(second->conn.Serve());
  EXPECT_FALSE(second->conn.IdentityTaken());
}

TEST_F(Transport, ANewLifeNeverGetsTheAnswerOfTheLastOne) {
  auto server = Join(20);
  auto client = Join(10);
  ASSERT_TRUE(client->conn.Send(Message(10, 20, kKindRequest, 5, "before")));
  MsgPtr asked = server->inbox.Next();
  ASSERT_NE(asked, nullptr);
  // The new client reuses serial number 5. The answer to the old life's request must not reach it;
  // only the answer to its own request does.
  client.reset();  // the client dies with its request in flight
  client = Join(10);
  ASSERT_TRUE(client->conn.Send(Message(10, 20, kKindRequest, 5, "after")));
  MsgPtr current = server->inbox.Next();
  ASSERT_NE(current, nullptr);
  ASSERT_TRUE(server->conn.Send(QuorvNewAnswer(asked.get(), "old life", 8, 0)));
  ASSERT_TRUE(server->conn.Send(QuorvNewAnswer(current.get(), "new life", 8, 0)));
  MsgPtr answer = client->inbox.Next();
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(PayloadOf(answer.get()), "new life");
  EXPECT_EQ(client->inbox.Next(200), nullptr);
}

// Resident memory of process `pid` in KiB (0 when unknown).
long ResidentKiB(pid_t pid) {
  // Reads VmRSS from /proc/<pid>/status. strtol skips the spaces after the 6-character label, and
  // the result is 0 when the label is absent.
  const std::string status = tessel_test::ReadFile("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("VmRSS:");
  return at == std::string::npos ? 0 : std::strtol(status.c_str() + at + 6, nullptr, 10);
}

// A raw peer cannot make the server hold more than one frame's worth: a
// frame over the limit is refused and its connection closed.
TEST_F(Transport, RawPeersOversizedFrameIsRefusedAndItsLinkClosed) {
  const long before = ResidentKiB(server_.Pid());
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(server_.Port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Speaks the text protocol directly and announces a publish of 200 << 20 = 209715200 octets.
  const std::string head = "CONNECT {\"verbose\":false}\r\nPUB t.p.20.1 " +
                           std::to_string(200u << 20) + "\r\n";
  ASSERT_EQ(send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  // Whatever it streams after that goes nowhere.
  const std::string chunk(1 << 20, 'x');
  // Streams up to 16 one-MiB chunks and stops at the first failed send. MSG_NOSIGNAL keeps a
  // closed socket from raising SIGPIPE.
  for (int i = 0; i < 16 && send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0; ++i) {
  }
  std::string said;
  char buf[512];
  timeval wait{3, 0};
  // Reads with a 3 s timeout until the server closes the link or goes quiet. The server must
  // report the payload violation and grow by less than 32 * 1024 KiB.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) said.append(buf, static_cast<std::size_t>(n));
  close(fd);
  EXPECT_NE(said.find("-ERR 'Maximum Payload Violation'"), std::string::npos) << said;
  EXPECT_LT(ResidentKiB(server_.Pid()) - before, 32 * 1024) << "KiB more held by the server";
  // The server still serves the others.
  auto a = Join(10), b = Join(20);
  ASSERT_TRUE(a->conn.Send(Message(10, 20, kKindRequest, 5, "fine")));
  EXPECT_NE(b->inbox.Next(), nullptr);
}

TEST(BusServer, PortTakenOrProgramMissingIsAClearError) {
  tessel_test::TempDir dir;
  QuorvBusServer first, second;
  // A second Start on a running server fails with "already running". Another server on the first
  // one's port fails with an error and does not run.
  ASSERT_TRUE(first.Start(dir.file("a"))) << first.Error();
  EXPECT_FALSE(first.Start(dir.file("a")));
  EXPECT_EQ(first.Error(), "already running");
  EXPECT_FALSE(second.Start(dir.file("b"), first.Port()));
  EXPECT_NE(second.Error(), "");
  EXPECT_FALSE(second.Running());
}

TEST(BusServer, InstallationKeepsItsPorts) {
  tessel_test::TempDir dir;
  // The first server is destroyed at the end of its block, before the second start.
  // StartInstallation writes the port and monitor-port files and nats.conf into the folder, and a
  // restart reuses the recorded port. The config must listen on loopback with max_payload equal to
  // kMaxFrameLength.
  const std::string folder = QuorvBusServer::InstallationFolder(dir.path());
  int port = 0;
  {
    QuorvBusServer server;
    ASSERT_TRUE(server.StartInstallation(folder)) << server.Error();
    port = server.Port();
    EXPECT_EQ(QuorvBusServer::ReadPort(folder + "/port"), port);
    EXPECT_NE(QuorvBusServer::ReadPort(folder + "/monitor-port"), 0);
  }
  QuorvBusServer again;
  ASSERT_TRUE(again.StartInstallation(folder)) << again.Error();
  EXPECT_EQ(again.Port(), port);
  const std::string config = tessel_test::ReadFile(folder + "/nats.conf");
  EXPECT_NE(config.find("listen: 127.0.0.1:" + std::to_string(port)), std::string::npos);
  EXPECT_NE(config.find("max_payload: " + std::to_string(kMaxFrameLength)), std::string::npos);
}

// ---- tasks and task managers ---------------------------------------------

TEST(Task, QueueHeadAndTail) {
  // EnqueueHead pushes to the front, so the receive order is three, two, one. QuorvSynRecvEx
  // returns nonzero when it hands out a message.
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
  // got starts out non-null so the test sees a failed poll reset it to null. A timeout of 0 only
  // looks, and the 900 ms bound catches a full one-second wait.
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
  // Waits up to 5 s. The message enqueued by the other thread after 50 ms wakes the receiver.
  EXPECT_NE(task.QuorvSynRecvEx(got, 5), 0);
  later.join();
  EXPECT_NE(got, nullptr);
  QuorvDeleteMsg(got);
}

TEST(Task, SerialNumbersAreUniqueUntilGivenBack) {
  QuorvGnlTask task(nullptr);
  std::vector<bool> seen(0x10000, false);
  // 0xFFFF allocations hand out each nonzero 16-bit value once, and 0 is never issued. The next
  // call returns 0 for exhaustion, and a revoked number is issued again.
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
  // Manager number 12 with one thread. Delivery quoting manager 13 fails and leaves msg owned by
  // the test. Delivery with 12 takes ownership, hence release().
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
  // Manager 200 with 3 threads. Execute refuses before Start. The results are read right after
  // Execute returns, so it waits for the callback, which runs on a manager thread with its task
  // current. After Stop, Post refuses.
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
  // The first job holds the only thread until release, so the three later jobs stay queued. Stop
  // runs on another thread; the 50 ms sleep lets it begin before the thread is freed, and each
  // queued job is then called with run false and records -1.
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
  // Instance returns the same object every time, so a registration persists across tests.
  // Registering the same command again replaces the manager number, and an unknown command is not
  // found.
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
