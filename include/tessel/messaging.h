/// @file
/// Synchronous messaging over the message bus and registration of the
/// commands a process serves.
#ifndef TESSEL_MESSAGING_H_
#define TESSEL_MESSAGING_H_

#include <tessel/errors.h>
#include <tessel/platform/asn1/asn_type.h>
#include <tessel/platform/bus/task.h>
#include <tessel/platform/bus/task_creator.h>

namespace Tessel {

/// Number of the library's frame task manager, in which the library's served
/// commands and event handlers run.
const unsigned char kFrameTaskMgrNo = 200;

/// The address of a receiving process.
struct SMsgTarget {
  unsigned int procType = 0;    ///< process type number; its low 16 bits go into the header
  unsigned int procHandle = 0;  ///< instance among processes of that type; low 16 bits sent
  unsigned int attr = 0;        ///< one octet, copied into the header unchanged
};

/// Sends `request` as command `cmdCode` to `target` and, with a `response`,
/// waits up to `timeout` seconds for the answer and decodes it into
/// `response`.  With a null `response` the request is only sent.
/// Returns 0 when the answer was decoded (or, send-only, the bus took the
/// request); ERR_BUS_DOWN (-1) when the process has not joined the bus
/// (QuorvAppMgr::Instance()->Init()); ERR_ENCODE when the request cannot be
/// encoded in 100000 octets; ERR_NO_MEMORY when no message can be allocated;
/// ERR_DECODE when the answer cannot be decoded (`response` may then hold a
/// part of it); ERR_FAILED when no serial number is free, the answer is null
/// or none came in time; ERR_MSG_REFUSED when the bus refused a send-only
/// request; otherwise the error code the answer carried, among them the
/// bus's own ERR_UNREACHABLE (nobody serves `target`), ERR_NO_SERVICE (the
/// target does not serve `cmdCode`, or has not called Tessel::Init) and
/// ERR_REFUSED (the target refused the token).  ErrorText() reads any of them.
/// Inside a platform task, messages that arrive for the task meanwhile are
/// put back at the head of its queue.
int SynSendMsg(const SMsgTarget& target, unsigned long cmdCode, AsnType& request,
               AsnType* response, int timeout);

}  // namespace Tessel

/// Registers a served command with the platform's task creator.  Defined as
/// static objects at namespace scope, so that a process serves its commands
/// from the start.  A factory that makes an AsnNull stands for an empty body
/// and is registered as null.  With `frameTaskMgr` the command runs in the
/// library's frame task manager (Tessel::kFrameTaskMgrNo) instead of
/// `taskMgrNo`.
class TModel_RegisterCmd {
 public:
  /// Registers the command at once (see the class).
  TModel_RegisterCmd(unsigned long cmdCode, AsnType* (*reqFactory)(), AsnType* (*respFactory)(),
                     unsigned char taskMgrNo, QuorvGnlTask* (*taskFactory)(QuorvTaskMgr*),
                     void (*handler)(AsnType*, AsnType*, QuorvGnlTask*), bool frameTaskMgr);
  /// The registration stays.
  ~TModel_RegisterCmd() {}
  /// Copies of the record; registering happens once, in the constructor.
  ///@{
  TModel_RegisterCmd(const TModel_RegisterCmd&) = default;
  TModel_RegisterCmd& operator=(const TModel_RegisterCmd&) = default;
  ///@}

  /// The record handed to the task creator.
  const QuorvCmdRegInfo& Info() const { return m_info; }

 private:
  QuorvCmdRegInfo m_info;
};

#endif  // TESSEL_MESSAGING_H_
