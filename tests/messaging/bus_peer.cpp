// A server process for the messaging tests: joins the bus under the identity
// its environment gives (QUORV_PROC_ID, QUORV_PROC_HANDLE, QUORV_BUS), serves
// the commands of bus_peer_cmds.h, prints "ready" and runs until its standard
// input closes.  With --events it also answers events (bus_peer_cmds.h).
// With --start-up it joins as a server process written
// against the library does: QuorvAppMgr::Init, a moment of start-up work,
// Tessel::Init; it ends with Tessel::DestroyQuorv.
#include <tessel/messaging.h>
#include <tessel/startup.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <tessel/platform/asn1/asn1.h>
#include <tessel/platform/bus/bus.h>
#include <tessel/platform/bus/nats/tsan_suppressions.h>
#include <tessel/platform/event/event_mgr.h>
#include "tests/messaging/bus_peer_cmds.h"
#include "tests/support/crash_report.h"
#include "tests/support/peer_main.h"

using namespace bus_peer;

namespace {

// Body factories handed to TModel_RegisterCmd.
AsnType* NewOcts() { return new AsnOcts; }
AsnType* NewInt() { return new AsnInt; }
AsnType* NewNull() { return new AsnNull; }

// The token and source address are taken from the request message itself, so the caller can check
// that both travelled with it.
void Echo(AsnType* req, AsnType* resp, QuorvGnlTask* task) {
  std::string token;
  QuorvMsgGetToken(token, task->GetRequestMsg());
  *static_cast<AsnOcts*>(resp) = static_cast<AsnOcts*>(req)->str() + " from " +
                                 std::to_string(QuorvGetProcId()) + " token=" + token +
                                 " sip=" + QuorvMsgGetSIP(task->GetRequestMsg());
}

// Sends an answer to the request being served, shaped by `edit`.
template <typename Edit>
void SendAnswer(QuorvGnlTask* task, const std::string& payload, Edit edit) {
  // Builds an answer to the request being served, lets `edit` rewrite its header and sends it at
  // once, so it leaves before the handler returns and ahead of the handler's own answer.
  QuorvCmdMSG* answer = QuorvNewAnswer(task->GetRequestMsg(), payload.data(),
                                       static_cast<unsigned int>(payload.size()), 0);
  edit(answer);
  QuorvAppMgr::Instance()->SendMSG(answer);
}

// The ASN encoding of an INTEGER, used as the payload of the hand-made answers.
std::string IntOctets(int value) {
  AsnInt v(value);
  std::string octets;
  AsnEncode(&v, octets);
  return octets;
}

void Twist(AsnType* req, AsnType* resp, QuorvGnlTask* task) {
  const int mode = static_cast<int>(*static_cast<AsnInt*>(req));
  *static_cast<AsnInt*>(resp) = kAnswer;
  // Read before any message is sent, so kSetAside can send an answer carrying the next serial
  // number.
  const unsigned short sn = QuorvMsgGetSn(task->GetRequestMsg());
  auto none = [](QuorvCmdMSG*) {};
  switch (mode) {
    case kSetAside:
      // First a message with the right serial number but an unrelated command, then a kTwist
      // answer with serial number sn+1; the caller has to set both aside.
      SendAnswer(task, IntOctets(1), [](QuorvCmdMSG* m) {
        quorvbus::Put32(m->Data(), quorvbus::kOffCmd, kOther);
      });
      SendAnswer(task, IntOctets(2), [sn](QuorvCmdMSG* m) {
        QuorvMsgSetSn(m, static_cast<unsigned short>(sn + 1));
      });
      break;
    case kWrongReplier:
      // Serial number 0 and a source process of 999: an answer from a replier the caller did not
      // ask, which it must not take.
      SendAnswer(task, IntOctets(kEarly), [](QuorvCmdMSG* m) {
        QuorvMsgSetSn(m, 0);
        quorvbus::Put16(m->Data(), quorvbus::kOffSrcProc, 999);
      });
      break;
    case kNoSerial:
      // Serial number 0 but from the asked process: the caller takes this 7 and puts the real 42
      // back.
      SendAnswer(task, IntOctets(kEarly), [](QuorvCmdMSG* m) { QuorvMsgSetSn(m, 0); });
      break;
    case kErrorCode:
      task->SetAnsErrorCode(kTwistError);
      break;
    case kBadLength:
      SendAnswer(task, IntOctets(kAnswer), [](QuorvCmdMSG* m) {
        // The header overstates the payload length, so the caller's decoding fails.
        quorvbus::Put32(m->Data(), quorvbus::kOffLength, 2 + 3 + 100);
      });
      task->SetAnsErrorCode(kTwistError);  // the real answer comes too late to matter
      break;
    case kBadPayload:
      SendAnswer(task, std::string("\x04\x01\x41", 3), none);
      task->SetAnsErrorCode(kTwistError);
      break;
    case kFlood:
      // 80 messages at 50 ms keep unrelated traffic coming for about 4 s, longer than the 1 s
      // time-out the caller uses.
      for (int i = 0; i < 80; ++i) {
        SendAnswer(task, IntOctets(i), [](QuorvCmdMSG* m) {
          quorvbus::Put32(m->Data(), quorvbus::kOffCmd, kOther);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      task->SetAnsErrorCode(kTwistError);
      break;
    case kSlow:
      std::this_thread::sleep_for(std::chrono::seconds(5));
      break;
    // Inside its own task it sends a synchronous echo to process 56; it answers 42 only if that
    // call returned 0 and the echo starts with "nested from 56" (rfind at position 0 is a prefix
    // test), and -1 otherwise.
    case kNested: {
      AsnOcts ask("nested"), echo;
      Tessel::SMsgTarget fault;
      fault.procType = 56;
      fault.procHandle = 1;
      const int rc = Tessel::SynSendMsg(fault, kEcho, ask, &echo, 5);
      *static_cast<AsnInt*>(resp) = rc == 0 && echo.str().rfind("nested from 56", 0) == 0
                                        ? kAnswer : -1;
      break;
    }
    default:
      break;
  }
}

void NoBody(AsnType* req, AsnType* resp, QuorvGnlTask* task) {
  // The null bodies come from registering NewNull factories, which the registration records as no
  // factory.
  task->SetAnsErrorCode(req == nullptr && resp == nullptr ? kNoBodyOk : 1);
}

void Unused(AsnType*, AsnType*, QuorvGnlTask*) {}

// Hold and Release may run in different tasks, so the mutex guards the list; anything never
// released is freed at the end of main.
std::mutex g_heldMutex;
std::vector<QuorvCmdMSG*> g_held;

// Builds a second answer to the same request, relabelled as a kDelayed answer carrying -value, and
// keeps it back; the request itself is answered 42 at once.
void Hold(AsnType* req, AsnType* resp, QuorvGnlTask* task) {
  const int value = static_cast<int>(*static_cast<AsnInt*>(req));
  const std::string impostor = IntOctets(-value);
  QuorvCmdMSG* late = QuorvNewAnswer(task->GetRequestMsg(), impostor.data(),
                                     static_cast<unsigned int>(impostor.size()), 0);
  quorvbus::Put32(late->Data(), quorvbus::kOffCmd, kDelayed);
  {
    std::lock_guard<std::mutex> lock(g_heldMutex);
    g_held.push_back(late);
  }
  *static_cast<AsnInt*>(resp) = kAnswer;
}

// The list is swapped out under the lock and sent after it is released; the answer is the number
// of messages sent.
void Release(AsnType*, AsnType* resp, QuorvGnlTask*) {
  std::vector<QuorvCmdMSG*> held;
  {
    std::lock_guard<std::mutex> lock(g_heldMutex);
    held.swap(g_held);
  }
  for (QuorvCmdMSG* late : held) QuorvAppMgr::Instance()->SendMSG(late);
  *static_cast<AsnInt*>(resp) = static_cast<int>(held.size());
}

// The 300 ms delay keeps the request waiting, so a released stale answer can arrive during the
// wait.
void Delayed(AsnType* req, AsnType* resp, QuorvGnlTask*) {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  *static_cast<AsnInt*>(resp) = static_cast<int>(*static_cast<AsnInt*>(req));
}

int PreWork(QuorvCmdMSG* msg) {
  std::string token;
  QuorvMsgGetToken(token, msg);
  // Requests with any other token get 1 and are served.
  return token == kDeniedToken ? static_cast<int>(kDenied) : 1;
}

// These objects register at static initialisation, before main runs; with the last argument true a
// command goes to the frame task manager.
TModel_RegisterCmd g_echo(kEcho, NewOcts, NewOcts, 0, CreateQuorvGnlTask, Echo, true);
TModel_RegisterCmd g_twist(kTwist, NewInt, NewInt, 0, CreateQuorvGnlTask, Twist, true);
TModel_RegisterCmd g_noBody(kNoBody, NewNull, NewNull, 0, CreateQuorvGnlTask, NoBody, true);
// With the last argument false, manager number 7 is kept, and this peer does not run that manager.
TModel_RegisterCmd g_noManager(kNoManager, NewInt, NewInt, 7, CreateQuorvGnlTask, Unused, false);
TModel_RegisterCmd g_hold(kHold, NewInt, NewInt, 0, CreateQuorvGnlTask, Hold, true);
TModel_RegisterCmd g_release(kRelease, NewNull, NewInt, 0, CreateQuorvGnlTask, Release, true);
TModel_RegisterCmd g_delayed(kDelayed, NewInt, NewInt, 0, CreateQuorvGnlTask, Delayed, true);

class EventReplier : public TEEventHandlerEx {
 public:
  EventReplier() : TEEventHandlerEx(Tessel::kFrameTaskMgrNo) {}
  int ReceiveEvent(long eventId, long arg, TEAsnEventParam*) override {
    // Events at or above kEventReply are the replies themselves and are not answered again, so no
    // event loops between the processes.
    if (eventId < kEventReply) TEEventMgrEx::Instance()->PostEvent(eventId + kEventReply, arg, nullptr);
    return 0;
  }
};

// Joined, then busy starting up for a while before the library starts.
int RunAsLibraryServer() {
  // Here a return of 0 means the process did not join the bus.
  if (QuorvAppMgr::Instance()->Init() == 0) {
    std::fprintf(stderr, "test_bus_peer: cannot join the bus\n");
    return 1;
  }
  // The process is on the bus but the library is not yet started; clients must get either an
  // answer or "not connected" during this window.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Tessel::Init();
  tessel_test::SayReadyAndServe();
  Tessel::DestroyQuorv();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  tessel_test::InstallCrashReport();
  // Installed before either path joins, so the check applies to every request the peer serves.
  SetPreWorkTaskMsgFunc(PreWork);
  if (argc > 1 && std::string(argv[1]) == "--start-up") return RunAsLibraryServer();
  // The main controller joins with 50 worker threads and every other type with 10.
  if (QuorvJoinBus(Tessel::kFrameTaskMgrNo, QuorvGetProcId() == 3001 ? 50 : 10) == nullptr) {
    std::fprintf(stderr, "test_bus_peer: cannot join the bus\n");
    return 1;
  }
  const bool events = argc > 1 && std::string(argv[1]) == "--events";
  if (events) TEEventMgrEx::Instance()->RegisterHandler(new EventReplier);
  tessel_test::SayReadyAndServe();
  QuorvAppMgr::Destroy();
  if (events) TEEventMgrEx::Destroy();
  // Answers kept by kHold and never released are freed here, after the app manager has been
  // destroyed.
  for (QuorvCmdMSG* late : g_held) QuorvDeleteMsg(late);
  return 0;
}
