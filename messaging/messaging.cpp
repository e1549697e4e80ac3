/*
 * Sends an ASN-encoded request to another process and can wait for its answer. SynSendMsg encodes
 * the request, builds a bus message and then takes one of two paths. Outside a task, the bus's
 * synchronous exchange does the waiting. Inside a task, the message gets a serial number, and the
 * task's queue is read until a matching answer arrives or the deadline passes. Unrelated messages
 * read along the way are put back afterwards. The result is 0 for success, otherwise an error code
 * from the answer, the bus or this file.
 */
#include <tessel/messaging.h>

#include <tessel/errors.h>
#include <tessel/trace.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include <tessel/platform/asn1/asn_buf.h>
#include <tessel/platform/asn1/asn_pdu.h>
#include <tessel/platform/bus/app_mgr.h>
#include <tessel/platform/bus/cmd_msg.h>

namespace Tessel {
namespace {

// Upper bound passed to AsnEncode, so larger requests fail with ERR_ENCODE.
const AsnLen kMaxEncoding = 100000;

// Decodes the answer's payload into `response`.  The length field comes from
// the other process: it must fit the message actually received.
bool DecodeAnswer(const QuorvCmdMSG* answer, AsnType* response) {
  const long length = QuorvMsgGetPayloadLength(answer);
  // A negative length is refused before any decoding.
  if (length < 0) return false;
  return AsnDecode(response, answer->Data() + quorvbus::kHeaderSize, static_cast<AsnLen>(length));
}

bool IsAnswer(const QuorvCmdMSG* msg, unsigned short sn, unsigned long cmdCode,
              const SMsgTarget& target) {
  const unsigned char* h = msg->Data();
  // The command code must match first. A nonzero serial number then decides alone; an answer with
  // serial 0 matches on the source process type.
  if (quorvbus::Get32(h, quorvbus::kOffCmd) != static_cast<uint32_t>(cmdCode)) return false;
  const unsigned short got = QuorvMsgGetSn(msg);
  if (got != 0) return got == sn;
  return quorvbus::Get16(h, quorvbus::kOffSrcProc) == target.procType;
}

long NowSeconds() {
  // The steady clock is used so that changing the wall clock cannot move the deadline.
  return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count());
}

// Outside a task: the bus's synchronous exchange does the waiting.
int SendOutsideTask(QuorvAppMgr* app, QuorvCmdMSG* msg, AsnType* response, int timeout) {
  // With no response wanted, the message is only sent; SendMSG returning 0 means it was refused.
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
    // A reported success that brings no answer still counts as a failure.
    result = ERR_FAILED;
  } else if (!DecodeAnswer(answer, response)) {
    Trace("[SynSendMsg]No.1 Asn Decode failed.");
    result = ERR_DECODE;
  }
  // Reached on every path, so the answer is freed whether or not it decoded.
  delete answer;
  return static_cast<int>(result);
}

// Inside a task: answers come to the task's own queue, among whatever else
// is addressed to it.
int SendInTask(QuorvTask* task, QuorvCmdMSG* msg, const SMsgTarget& target,
               unsigned long cmdCode, AsnType* response, int timeout) {
  unsigned char* h = msg->Data();
  // The task id and task manager number go into the header so the answer is routed to this task's
  // queue.
  quorvbus::Put16(h, quorvbus::kOffTaskId, task->GetTaskID());
  h[quorvbus::kOffTaskMgr] = task->GetTaskMgr() != nullptr ? task->GetTaskMgr()->GetTaskMgrNo() : 0;
  const unsigned short sn = task->AllocMsgSn();
  // Serial 0 marks an allocation failure; the message is not sent, so it is freed here.
  if (sn == 0) {
    Trace("[SynSendMsg] applying msgSN failed.");
    delete msg;
    return static_cast<int>(ERR_FAILED);
  }
  QuorvMsgSetSn(msg, sn);
  task->QuorvCmdSendAnsFrameCB(msg);
  // The serial is given back right after sending; matching uses the local copy sn.
  task->RevokeMsgSn(sn);
  if (response == nullptr) return 0;

  // For example, timeout 5 at second 100 gives deadline 105; `left` is recomputed after each
  // receive.
  const long deadline = NowSeconds() + timeout;
  long left = timeout;
  std::vector<QuorvCmdMSG*> setAside;
  QuorvCmdMSG* answer = nullptr;
  unsigned long result = 0;
  for (;;) {
    QuorvCmdMSG* got = nullptr;
    // Once time has run out, 0 is passed as the wait.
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
    // The answer's own error code is returned as it is, and the payload is decoded only when that
    // code is 0.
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
  // The header carries the low 16 bits of the target's type and handle.
  QuorvCmdMSG* msg = QuorvNewRequest(static_cast<unsigned short>(target.procType),
                                     static_cast<unsigned short>(target.procHandle),
                                     static_cast<unsigned char>(target.attr), cmdCode,
                                     buffer.Data(), length);
  if (msg == nullptr) {
    Trace("[SynSendMsg] allocate memory failed.");
    return static_cast<int>(ERR_NO_MEMORY);
  }

  QuorvTask* task = QuorvGetCurrentTask();
  // The current task decides which path waits for the answer.
  if (task == nullptr) return SendOutsideTask(app, msg, response, timeout);
  return SendInTask(task, msg, target, cmdCode, response, timeout);
}

}  // namespace Tessel
