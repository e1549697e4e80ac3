#include <tessel/messaging.h>

#include <tessel/errors.h>
#include <tessel/trace.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include <tessel/platform/asn1/asn_buf.h>
#include <tessel/platform/asn1/asn_pdu.h>
#include <tessel/platform/bus/app_mgr.h>
#include <tessel/platform/bus/cmd_msg.h>
#include <tessel/platform/bus/identity.h>

namespace Tessel {
namespace {

const AsnLen kMaxEncoding = 100000;
const unsigned kPayload = 50;

void Put16(unsigned char* h, unsigned offset, unsigned value) {
  const uint16_t v = static_cast<uint16_t>(value);
  std::memcpy(h + offset, &v, sizeof v);
}

void Put32(unsigned char* h, unsigned offset, unsigned long value) {
  const uint32_t v = static_cast<uint32_t>(value);
  std::memcpy(h + offset, &v, sizeof v);
}

uint16_t Get16(const unsigned char* h, unsigned offset) {
  uint16_t v;
  std::memcpy(&v, h + offset, sizeof v);
  return v;
}

uint32_t Get32(const unsigned char* h, unsigned offset) {
  uint32_t v;
  std::memcpy(&v, h + offset, sizeof v);
  return v;
}

void FillHeader(unsigned char* h, const SMsgTarget& target, unsigned long cmdCode, AsnLen length) {
  h[0] = 10;
  Put32(h, 4, 0);
  Put16(h, 8, QuorvGetDeskId());
  Put16(h, 10, 0);
  Put16(h, 12, QuorvGetProcHandle());
  Put16(h, 14, target.procHandle);
  Put16(h, 16, QuorvGetProcId());
  Put16(h, 18, target.procType);
  Put32(h, 20, cmdCode);
  h[24] = 6;
  Put16(h, 38, 0);
  Put16(h, 40, 0);
  Put32(h, 44, length + 2);
  h[48] = 0;
  h[49] = static_cast<unsigned char>(target.attr);
}

// Decodes the answer's payload into `response`.  The length field comes from
// the other process: it must fit the message actually received.
bool DecodeAnswer(const QuorvCmdMSG* answer, AsnType* response) {
  const unsigned char* h = answer->Data();
  const uint32_t field = Get32(h, 44);
  const unsigned int size = QuorvMsgGetLength(answer);
  if (field < 2 || size < kPayload || field - 2 > size - kPayload) return false;
  return AsnDecode(response, h + kPayload, field - 2);
}

bool IsAnswer(const QuorvCmdMSG* msg, unsigned short sn, unsigned long cmdCode,
              const SMsgTarget& target) {
  const unsigned char* h = msg->Data();
  if (Get32(h, 20) != static_cast<uint32_t>(cmdCode)) return false;
  const unsigned short got = QuorvMsgGetSn(msg);
  if (got != 0) return got == sn;
  return Get16(h, 16) == target.procType;
}

long NowSeconds() {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count());
}

// Outside a task: the bus's synchronous exchange does the waiting.
int SendOutsideTask(QuorvAppMgr* app, QuorvCmdMSG* msg, AsnType* response, int timeout) {
  if (response == nullptr) {
    if (app->SendMSG(msg) == 0) {
      Trace("[SynSendMsg] send message failed.");
      return static_cast<int>(ERR_MSG_REFUSED);
    }
    return 0;
  }
  QuorvCmdMSG* answer = nullptr;
  unsigned long result = 0;
  if (app->QuorvSendSynMsgToMDP(msg, answer, timeout) == 0) {
    // A failed or timed-out exchange may leave no answer, whose code reads 0.
    result = QuorvMsgGetErrorCode(answer);
    if (result == 0) result = ERR_FAILED;
    Trace("[SynSendMsg] call QuorvSendSynMsgToMDP() failed, errCode = %d.",
          static_cast<int>(result));
  } else if (answer == nullptr) {
    result = ERR_FAILED;
  } else if (!DecodeAnswer(answer, response)) {
    Trace("[SynSendMsg]No.1 Asn Decode failed.");
    result = ERR_DECODE;
  }
  delete answer;
  return static_cast<int>(result);
}

// Inside a task: answers come to the task's own queue, among whatever else
// is addressed to it.
int SendInTask(QuorvTask* task, QuorvCmdMSG* msg, const SMsgTarget& target,
               unsigned long cmdCode, AsnType* response, int timeout) {
  unsigned char* h = msg->Data();
  Put16(h, 38, task->GetTaskID());
  h[48] = task->GetTaskMgr() != nullptr ? task->GetTaskMgr()->GetTaskMgrNo() : 0;
  const unsigned short sn = task->AllocMsgSn();
  if (sn == 0) {
    Trace("[SynSendMsg] applying msgSN failed.");
    delete msg;
    return static_cast<int>(ERR_FAILED);
  }
  QuorvMsgSetSn(msg, sn);
  task->QuorvCmdSendAnsFrameCB(msg);
  task->RevokeMsgSn(sn);
  if (response == nullptr) return 0;

  const long deadline = NowSeconds() + timeout;
  long left = timeout;
  std::vector<QuorvCmdMSG*> setAside;
  QuorvCmdMSG* answer = nullptr;
  unsigned long result = 0;
  for (;;) {
    QuorvCmdMSG* got = nullptr;
    if (task->QuorvSynRecvEx(got, left > 0 ? static_cast<int>(left) : 0) == 0) {
      result = QuorvMsgGetErrorCode(got);
      if (result == 0) result = ERR_FAILED;
      Trace("[SynSendMsg] Send MSG TO failed, errCode = %d \n", static_cast<int>(result));
      break;
    }
    left = deadline - NowSeconds();
    if (got == nullptr) {
      Trace("[SynSendMsg] the msg pointer is null.");
      result = ERR_FAILED;
      break;
    }
    if (IsAnswer(got, sn, cmdCode, target)) {
      answer = got;
      break;
    }
    setAside.push_back(got);
    // Other traffic must not keep the wait going past its deadline.
    if (left < 0) {
      result = ERR_FAILED;
      Trace("[SynSendMsg] Send MSG TO failed, errCode = %d \n", static_cast<int>(result));
      break;
    }
  }
  // Each goes to the head, so the last one set aside ends up first.
  for (QuorvCmdMSG* m : setAside) task->EnqueueHead(m);
  if (answer != nullptr) {
    result = QuorvMsgGetErrorCode(answer);
    if (result != 0) {
      Trace("[SynSendMsg] call QuorvMsgGetErrorCode() failed. errCode = %d",
            static_cast<int>(result));
    } else if (!DecodeAnswer(answer, response)) {
      Trace("[SynSendMsg] No.2 Asn Decode failed.");
      result = ERR_DECODE;
    }
    delete answer;
  }
  return static_cast<int>(result);
}

}  // namespace

int SynSendMsg(const SMsgTarget& target, unsigned long cmdCode, AsnType& request,
               AsnType* response, int timeout) {
  QuorvAppMgr* app = QuorvAppMgr::Instance();
  if (app == nullptr || !app->IsInit()) {
    Trace("[SynSendMsg] QuorvApp initializtion failed.");
    return -1;
  }
  AsnBuf buffer;
  AsnLen length = 0;
  if (!AsnEncode(&request, &buffer, length, kMaxEncoding)) {
    Trace("[SynSendMsg] AsnEncode failed.");
    return static_cast<int>(ERR_ENCODE);
  }
  QuorvCmdMSG* msg = new (length + kPayload) QuorvCmdMSG();
  if (msg == nullptr) {
    Trace("[SynSendMsg] allocate memory failed.");
    return static_cast<int>(ERR_NO_MEMORY);
  }
  std::memcpy(msg->Data() + kPayload, buffer.Data(), length);
  FillHeader(msg->Data(), target, cmdCode, length);

  QuorvTask* task = QuorvGetCurrentTask();
  if (task == nullptr) return SendOutsideTask(app, msg, response, timeout);
  return SendInTask(task, msg, target, cmdCode, response, timeout);
}

}  // namespace Tessel
