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

using Clock = std::chrono::steady_clock;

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

// A client of the cluster: its connection, the answers that came in, and
// the tally of the outcomes it printed.
class Asker {
 public:
  enum Outcome { kOk, kFailed, kWrong, kNone };

  Asker(unsigned short type, unsigned short handle)
      : type_(type), handle_(handle), conn_([this](QuorvCmdMSG* msg) {
          std::lock_guard<std::mutex> lock(mutex_);
          got_.push_back(msg);
          arrived_.notify_all();
        }) {}

  ~Asker() {
    conn_.Close();
    for (QuorvCmdMSG* m : got_) QuorvDeleteMsg(m);
  }

  // Joins the bus, says whether it did.
  bool Join() {
    if (!conn_.Open(QuorvGetBusEndpoint(), QuorvGetBusScope(), type_, handle_, JoinMs())) {
      Say("cannot join: " + conn_.Error());
      return false;
    }
    Say("joined");
    return true;
  }

  // From now on, printed times count from here.
  void Start() { start_ = Clock::now(); }
  long Elapsed() const {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count());
  }

  // Sends `text` to (toType, toHandle) as a request with serial number `sn`.
  bool Send(const std::string& text, unsigned short toType, unsigned short toHandle,
            unsigned short sn, uint64_t* ticket) {
    QuorvCmdMSG* msg =
        QuorvNewMsgWithPayload(text.data(), static_cast<unsigned int>(text.size()));
    Put16(msg->Data(), kOffSrcProc, type_);
    Put16(msg->Data(), kOffSrcHandle, handle_);
    Put16(msg->Data(), kOffDstProc, toType);
    Put16(msg->Data(), kOffDstHandle, toHandle);
    Put32(msg->Data(), kOffCmd, 77);
    QuorvMsgSetSn(msg, sn);
    QuorvMsgSetKind(msg, kKindRequest);
    return conn_.Send(msg, ticket);
  }

  // The next answer, or null when none came before `deadline`.
  QuorvCmdMSG* Next(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!arrived_.wait_until(lock, deadline, [this] { return !got_.empty(); })) return nullptr;
    QuorvCmdMSG* answer = got_.front();
    got_.pop_front();
    return answer;
  }

  void Forget(uint64_t ticket) { conn_.Forget(ticket); }

  // Prints "<outcome> <n> <ms since start> [detail]".
  void Settle(int n, Outcome outcome, const std::string& detail) {
    static const char* const kNames[] = {"ok", "failed", "wrong", "none"};
    ++counts_[outcome];
    Say(std::string(kNames[outcome]) + " " + std::to_string(n) + " " +
        std::to_string(Elapsed()) + (detail.empty() ? "" : " " + detail));
  }

  int Done() {
    Say("done ok=" + std::to_string(counts_[kOk]) + " failed=" + std::to_string(counts_[kFailed]) +
        " wrong=" + std::to_string(counts_[kWrong]) + " none=" + std::to_string(counts_[kNone]));
    return 0;
  }

 private:
  const unsigned short type_, handle_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<QuorvCmdMSG*> got_;
  BusConnection conn_;
  Clock::time_point start_ = Clock::now();
  int counts_[4] = {0, 0, 0, 0};
};

std::string Secret() {
  const char* text = std::getenv("QUORV_TEST_SECRET");
  return text != nullptr ? text : "";
}

int Ask(unsigned short type, unsigned short handle, unsigned short toType,
        unsigned short toHandle, int ms, int pause) {
  Asker asker(type, handle);
  if (!asker.Join()) return 1;
  const std::string secret = Secret();
  asker.Start();
  for (int n = 1; asker.Elapsed() < ms; ++n) {
    const std::string text = "q" + std::to_string(n) + " " + secret;
    const unsigned short sn = static_cast<unsigned short>(n % 60000 + 1);
    uint64_t ticket = 0;
    Asker::Outcome outcome = Asker::kFailed;
    std::string detail;
    if (asker.Send(text, toType, toHandle, sn, &ticket)) {
      if (QuorvCmdMSG* answer = asker.Next(Clock::now() + std::chrono::seconds(3))) {
        const std::string payload = PayloadOf(answer);
        if (QuorvMsgGetErrorCode(answer) != 0) {
          detail = std::to_string(QuorvMsgGetErrorCode(answer));
        } else if (QuorvMsgGetSn(answer) == sn && payload.rfind(text + " served by ", 0) == 0) {
          outcome = Asker::kOk;
        } else {
          outcome = Asker::kWrong;
          detail = payload;
        }
        QuorvDeleteMsg(answer);
      } else {
        outcome = Asker::kNone;
      }
    }
    asker.Forget(ticket);
    asker.Settle(n, outcome, detail);
    if (outcome != Asker::kOk || pause > 0)
      usleep(static_cast<useconds_t>((pause > 0 ? pause : 20) * 1000));
  }
  return asker.Done();
}

int Burst(unsigned short type, unsigned short handle, unsigned short toType,
          unsigned short toHandle, int count, int startMs, int waitMs) {
  Asker asker(type, handle);
  if (!asker.Join()) return 1;
  usleep(static_cast<useconds_t>(startMs) * 1000);
  const std::string secret = Secret();
  asker.Start();
  const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  std::vector<std::string> texts(static_cast<std::size_t>(count) + 1);
  std::vector<bool> settled(texts.size(), false);
  std::vector<uint64_t> tickets;
  for (int n = 1; n <= count; ++n) {
    texts[n] = "q" + std::to_string(n) + " " + secret;
    uint64_t ticket = 0;
    if (asker.Send(texts[n], toType, toHandle, static_cast<unsigned short>(n), &ticket)) {
      tickets.push_back(ticket);
    } else {
      settled[n] = true;
      asker.Settle(n, Asker::kFailed, "not sent");
    }
  }
  Say("sent");
  while (QuorvCmdMSG* answer = asker.Next(deadline)) {
    const int n = QuorvMsgGetSn(answer);
    const std::string payload = PayloadOf(answer);
    const unsigned long code = QuorvMsgGetErrorCode(answer);
    if (n < 1 || n > count || settled[n]) {
      asker.Settle(n, Asker::kWrong, "again: " + payload);
    } else if (code != 0) {
      char hex[24];
      std::snprintf(hex, sizeof hex, "0x%08lX", code);
      asker.Settle(n, Asker::kFailed, hex);
    } else if (payload.rfind(texts[n] + " served by ", 0) == 0) {
      asker.Settle(n, Asker::kOk, "");
    } else {
      asker.Settle(n, Asker::kWrong, payload);
    }
    if (n >= 1 && n <= count) settled[n] = true;
    QuorvDeleteMsg(answer);
  }
  for (int n = 1; n <= count; ++n) {
    if (!settled[n]) asker.Settle(n, Asker::kNone, "");
  }
  for (uint64_t ticket : tickets) asker.Forget(ticket);
  return asker.Done();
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
