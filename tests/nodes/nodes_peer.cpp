// A process on one node of the test's cluster.  Its bus settings come from
// its environment (QUORV_SERVER_PATH of its node, or QUORV_BUS and the
// QUORV_BUS_* files).
//   serve TYPE HANDLE [DELAY_MS]
//                       joins, serves: answers "<request> served by <node>"
//                       (DELAY_MS later, one at a time) and prints "got
//                       <request>" for each; prints "ready", or "refused:
//                       ..." / "cannot join: ...".  Runs until its input
//                       closes.
//   ask TYPE HANDLE TO_TYPE TO_HANDLE MS PAUSE
//                       asks TO for MS milliseconds, one request at a time,
//                       "q<n> <QUORV_TEST_SECRET>"; prints for each
//                       "ok|failed|wrong|none <n> <ms since start>", then
//                       "done ok=.. failed=.. wrong=.. none=..".
//   burst TYPE HANDLE TO_TYPE TO_HANDLE COUNT START_MS WAIT_MS
//                       START_MS after joining sends COUNT requests at once
//                       ("q<n> <QUORV_TEST_SECRET>", serial number n), prints
//                       "sent", then for WAIT_MS takes what comes back:
//                       "ok|failed|wrong <n> <ms since sent> [code]" (wrong:
//                       another's data, or a second answer), "none <n>" for
//                       each left unanswered, then "done ...".
//   snoop SUBJECT       subscribes to SUBJECT with the client library only;
//                       prints "subscribed", "snooped <subject>" for each
//                       message, "error: ..." for what the server refuses.
#include <nats/nats.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <tessel/platform/bus/bus.h>
#include <tessel/platform/bus/nats/connect_options.h>
#include <tessel/platform/bus/nats/connection.h>
#include <tessel/platform/bus/nats/tsan_suppressions.h>
#include <tessel/platform/bus/nats/wire.h>

namespace {

using namespace quorvbus;

std::mutex printMutex;

void Say(const std::string& line) {
  std::lock_guard<std::mutex> lock(printMutex);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void WaitForInputEnd() {
  char c;
  while (read(0, &c, 1) > 0) {
  }
}

std::string PayloadOf(const QuorvCmdMSG* msg) {
  const long n = QuorvMsgGetPayloadLength(msg);
  return n <= 0 ? std::string()
                : std::string(reinterpret_cast<const char*>(msg->Data()) + kHeaderSize,
                              static_cast<std::size_t>(n));
}

// How long a process tries to join: QUORV_TEST_JOIN_MS, else 5 s.
int JoinMs() {
  const char* text = std::getenv("QUORV_TEST_JOIN_MS");
  return text != nullptr ? std::atoi(text) : 5000;
}

unsigned short Number(const char* text) {
  return static_cast<unsigned short>(std::strtoul(text, nullptr, 10));
}

int Serve(unsigned short type, unsigned short handle, int delayMs) {
  const std::string node = CurrentBusSecurity().node;
  BusConnection* self = nullptr;
  BusConnection conn([&self, &node, delayMs](QuorvCmdMSG* msg) {
    if (QuorvMsgGetKind(msg) == kKindRequest) {
      const std::string text = PayloadOf(msg);
      Say("got " + text);
      if (delayMs > 0) usleep(static_cast<useconds_t>(delayMs) * 1000);
      const std::string back = text + " served by " + node;
      self->Send(QuorvNewAnswer(msg, back.data(), static_cast<unsigned int>(back.size()), 0));
    }
    QuorvDeleteMsg(msg);
  });
  self = &conn;
  if (!conn.Open(QuorvGetBusEndpoint(), QuorvGetBusScope(), type, handle, JoinMs())) {
    Say("cannot join: " + conn.Error());
    return 1;
  }
  if (!conn.Serve()) {
    Say("refused: " + conn.Error());
    conn.Close();
    return 1;
  }
  Say("ready");
  WaitForInputEnd();
  conn.Close();
  return 0;
}

int Ask(unsigned short type, unsigned short handle, unsigned short toType,
        unsigned short toHandle, int ms, int pause) {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<QuorvCmdMSG*> got;
  BusConnection conn([&](QuorvCmdMSG* msg) {
    std::lock_guard<std::mutex> lock(mutex);
    got.push_back(msg);
    arrived.notify_all();
  });
  if (!conn.Open(QuorvGetBusEndpoint(), QuorvGetBusScope(), type, handle, JoinMs())) {
    Say("cannot join: " + conn.Error());
    return 1;
  }
  Say("joined");
  const char* secretText = std::getenv("QUORV_TEST_SECRET");
  const std::string secret = secretText != nullptr ? secretText : "";
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto since = [&start] {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  };
  int counts[4] = {0, 0, 0, 0};
  const char* names[4] = {"ok", "failed", "wrong", "none"};
  for (int n = 1; Clock::now() - start < std::chrono::milliseconds(ms); ++n) {
    const std::string text = "q" + std::to_string(n) + " " + secret;
    QuorvCmdMSG* msg =
        QuorvNewMsgWithPayload(text.data(), static_cast<unsigned int>(text.size()));
    Put16(msg->Data(), kOffSrcProc, type);
    Put16(msg->Data(), kOffSrcHandle, handle);
    Put16(msg->Data(), kOffDstProc, toType);
    Put16(msg->Data(), kOffDstHandle, toHandle);
    Put32(msg->Data(), kOffCmd, 77);
    const unsigned short sn = static_cast<unsigned short>(n % 60000 + 1);
    QuorvMsgSetSn(msg, sn);
    QuorvMsgSetKind(msg, kKindRequest);
    uint64_t ticket = 0;
    int outcome = 1;
    std::string detail;
    if (conn.Send(msg, &ticket)) {
      std::unique_lock<std::mutex> lock(mutex);
      if (arrived.wait_for(lock, std::chrono::seconds(3), [&] { return !got.empty(); })) {
        QuorvCmdMSG* answer = got.front();
        got.pop_front();
        const std::string payload = PayloadOf(answer);
        if (QuorvMsgGetErrorCode(answer) != 0) {
          detail = std::to_string(QuorvMsgGetErrorCode(answer));
        } else if (QuorvMsgGetSn(answer) == sn && payload.rfind(text + " served by ", 0) == 0) {
          outcome = 0;
        } else {
          outcome = 2;
          detail = payload;
        }
        QuorvDeleteMsg(answer);
      } else {
        outcome = 3;
      }
    }
    conn.Forget(ticket);
    ++counts[outcome];
    Say(std::string(names[outcome]) + " " + std::to_string(n) + " " + since() +
        (detail.empty() ? "" : " " + detail));
    if (outcome != 0 || pause > 0) usleep(static_cast<useconds_t>((pause > 0 ? pause : 20) * 1000));
  }
  conn.Close();
  for (QuorvCmdMSG* m : got) QuorvDeleteMsg(m);
  Say("done ok=" + std::to_string(counts[0]) + " failed=" + std::to_string(counts[1]) +
      " wrong=" + std::to_string(counts[2]) + " none=" + std::to_string(counts[3]));
  return 0;
}

int Burst(unsigned short type, unsigned short handle, unsigned short toType,
          unsigned short toHandle, int count, int startMs, int waitMs) {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<QuorvCmdMSG*> got;
  BusConnection conn([&](QuorvCmdMSG* msg) {
    std::lock_guard<std::mutex> lock(mutex);
    got.push_back(msg);
    arrived.notify_all();
  });
  if (!conn.Open(QuorvGetBusEndpoint(), QuorvGetBusScope(), type, handle, JoinMs())) {
    Say("cannot join: " + conn.Error());
    return 1;
  }
  Say("joined");
  usleep(static_cast<useconds_t>(startMs) * 1000);
  const char* secretText = std::getenv("QUORV_TEST_SECRET");
  const std::string secret = secretText != nullptr ? secretText : "";
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto since = [&start] {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  };
  int counts[4] = {0, 0, 0, 0};
  const char* names[4] = {"ok", "failed", "wrong", "none"};
  std::vector<std::string> texts(static_cast<std::size_t>(count) + 1);
  std::vector<bool> settled(texts.size(), false);
  std::vector<uint64_t> tickets;
  auto settle = [&](int n, int outcome, const std::string& detail) {
    ++counts[outcome];
    Say(std::string(names[outcome]) + " " + std::to_string(n) + " " + since() +
        (detail.empty() ? "" : " " + detail));
  };
  for (int n = 1; n <= count; ++n) {
    texts[n] = "q" + std::to_string(n) + " " + secret;
    QuorvCmdMSG* msg =
        QuorvNewMsgWithPayload(texts[n].data(), static_cast<unsigned int>(texts[n].size()));
    Put16(msg->Data(), kOffSrcProc, type);
    Put16(msg->Data(), kOffSrcHandle, handle);
    Put16(msg->Data(), kOffDstProc, toType);
    Put16(msg->Data(), kOffDstHandle, toHandle);
    Put32(msg->Data(), kOffCmd, 77);
    QuorvMsgSetSn(msg, static_cast<unsigned short>(n));
    QuorvMsgSetKind(msg, kKindRequest);
    uint64_t ticket = 0;
    if (conn.Send(msg, &ticket)) {
      tickets.push_back(ticket);
    } else {
      settled[n] = true;
      settle(n, 1, "not sent");
    }
  }
  Say("sent");
  const auto deadline = start + std::chrono::milliseconds(waitMs);
  std::unique_lock<std::mutex> lock(mutex);
  while (arrived.wait_until(lock, deadline, [&] { return !got.empty(); })) {
    QuorvCmdMSG* answer = got.front();
    got.pop_front();
    lock.unlock();
    const int n = QuorvMsgGetSn(answer);
    const std::string payload = PayloadOf(answer);
    const unsigned long code = QuorvMsgGetErrorCode(answer);
    if (n < 1 || n > count || settled[n]) {
      settle(n, 2, "again: " + payload);
    } else if (code != 0) {
      char hex[24];
      std::snprintf(hex, sizeof hex, "0x%08lX", code);
      settle(n, 1, hex);
    } else if (payload.rfind(texts[n] + " served by ", 0) == 0) {
      settle(n, 0, "");
    } else {
      settle(n, 2, payload);
    }
    if (n >= 1 && n <= count) settled[n] = true;
    QuorvDeleteMsg(answer);
    lock.lock();
  }
  lock.unlock();
  for (int n = 1; n <= count; ++n) {
    if (!settled[n]) settle(n, 3, "");
  }
  for (uint64_t ticket : tickets) conn.Forget(ticket);
  conn.Close();
  for (QuorvCmdMSG* m : got) QuorvDeleteMsg(m);
  Say("done ok=" + std::to_string(counts[0]) + " failed=" + std::to_string(counts[1]) +
      " wrong=" + std::to_string(counts[2]) + " none=" + std::to_string(counts[3]));
  return 0;
}

void OnError(natsConnection*, natsSubscription*, natsStatus status, void*) {
  Say(std::string("error: ") + natsStatus_GetText(status));
}

void OnSnooped(natsConnection*, natsSubscription*, natsMsg* msg, void*) {
  Say(std::string("snooped ") + natsMsg_GetSubject(msg));
  natsMsg_Destroy(msg);
}

int Snoop(const std::string& subject) {
  natsOptions* options = nullptr;
  natsOptions_Create(&options);
  std::string error;
  if (!ApplyConnectOptions(options, QuorvGetBusEndpoint(), QuorvGetBusScope(),
                           CurrentBusSecurity(), &error)) {
    Say("cannot join: " + error);
    natsOptions_Destroy(options);
    return 1;
  }
  natsOptions_SetErrorHandler(options, &OnError, nullptr);
  natsConnection* conn = nullptr;
  natsSubscription* sub = nullptr;
  const natsStatus status = natsConnection_Connect(&conn, options);
  natsOptions_Destroy(options);
  if (status != NATS_OK) {
    Say(std::string("cannot join: ") + natsStatus_GetText(status));
    return 1;
  }
  if (natsConnection_Subscribe(&sub, conn, subject.c_str(), &OnSnooped, nullptr) == NATS_OK &&
      natsConnection_FlushTimeout(conn, 2000) == NATS_OK) {
    Say("subscribed");
  }
  WaitForInputEnd();
  natsSubscription_Destroy(sub);
  natsConnection_Destroy(conn);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  int rc = 2;
  if (mode == "serve" && (argc == 4 || argc == 5)) {
    rc = Serve(Number(argv[2]), Number(argv[3]), argc == 5 ? std::atoi(argv[4]) : 0);
  } else if (mode == "burst" && argc == 9) {
    rc = Burst(Number(argv[2]), Number(argv[3]), Number(argv[4]), Number(argv[5]),
               std::atoi(argv[6]), std::atoi(argv[7]), std::atoi(argv[8]));
  } else if (mode == "ask" && argc == 8) {
    rc = Ask(Number(argv[2]), Number(argv[3]), Number(argv[4]), Number(argv[5]),
             std::atoi(argv[6]), std::atoi(argv[7]));
  } else if (mode == "snoop" && argc == 3) {
    rc = Snoop(argv[2]);
  } else {
    std::fprintf(stderr, "usage: test_nodes_peer serve|ask|burst|snoop ...\n");
  }
  nats_Close();
  return rc;
}
