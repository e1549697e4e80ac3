// QuorvTaskCreator: the process's registry of the commands it serves.
//
// Registrations are made by static objects during static initialisation, so
// the registry is a function-local singleton: it exists before the first
// registration whatever the order in which modules initialise.
#ifndef TESSEL_PLATFORM_BUS_TASK_CREATOR_H_
#define TESSEL_PLATFORM_BUS_TASK_CREATOR_H_

#include <cstddef>
#include <map>
#include <mutex>

class AsnType;
class QuorvCmdMSG;
class QuorvGnlTask;
class QuorvTaskMgr;

// One served command.
struct QuorvCmdRegInfo {
  unsigned char taskMgrNo = 0;  // the task manager whose threads run it
  unsigned long cmdCode = 0;
  QuorvGnlTask* (*taskFactory)(QuorvTaskMgr*) = nullptr;
  AsnType* (*reqFactory)() = nullptr;   // null: the request has no body
  AsnType* (*respFactory)() = nullptr;  // null: the response has no body
  unsigned long reserved = 0;
  // Called with the decoded request (null without a body), the response to
  // fill (null without a body) and the running task.
  void (*handler)(AsnType*, AsnType*, QuorvGnlTask*) = nullptr;
};

class QuorvTaskCreator {
 public:
  static QuorvTaskCreator* Instance();

  virtual ~QuorvTaskCreator();
  // The registration of `cmdCode`; false when there is none.
  virtual bool Find(unsigned long cmdCode, QuorvCmdRegInfo& info) const;
  // Records `info`, replacing an earlier registration of its command.
  // Returns 0.
  virtual int RegisterCmd(const QuorvCmdRegInfo& info);
  virtual std::size_t Count() const;

 private:
  QuorvTaskCreator() = default;
  mutable std::mutex m_mutex;
  std::map<unsigned long, QuorvCmdRegInfo> m_cmds;
};

// A check run on each incoming request, in the task that serves it, before
// the request is decoded: 1 lets it through; anything else refuses it, and
// the requester is answered at once with that result as the error code
// (QUORV_ERR_REFUSED for 0).
typedef int (*QuorvPreWorkFunc)(QuorvCmdMSG*);
// Installs `func` (null removes the check).  Returns 0.
int SetPreWorkTaskMsgFunc(QuorvPreWorkFunc func);
QuorvPreWorkFunc GetPreWorkTaskMsgFunc();

#endif  // TESSEL_PLATFORM_BUS_TASK_CREATOR_H_
