/// @file
/// Library start-up and shut-down, and the frame task manager in which the
/// library's served commands and event handlers run.
#ifndef TESSEL_STARTUP_H_
#define TESSEL_STARTUP_H_

#include <atomic>

#include <tessel/platform/bus/task.h>

namespace Tessel {

/// Holds the frame task manager: number kFrameTaskMgrNo (messaging.h), 10
/// threads (50 in the main controller, process type 3001), owned by the
/// application manager once inserted there.
class CFrameTaskMgr {
 public:
  /// Creates the singleton on first call, which starts the frame task
  /// manager; a manager that cannot start ends the process with status 1.
  /// Null when the static-object lock cannot be taken.
  static CFrameTaskMgr* Instance();
  /// Ends the singleton; the task manager stays with the application manager.
  static void Destroy();

  /// The frame task manager; null when its number was taken already.  It
  /// ends with the application manager (DestroyQuorv), after which this
  /// pointer must not be used.
  QuorvGnlTaskMgr* GetTaskMgr() { return m_pTaskMgr; }

 private:
  CFrameTaskMgr();
  ~CFrameTaskMgr() {}
  CFrameTaskMgr(const CFrameTaskMgr&) = delete;
  CFrameTaskMgr& operator=(const CFrameTaskMgr&) = delete;

  QuorvGnlTaskMgr* m_pTaskMgr = nullptr;
  bool m_bStartFailed = false;
  static std::atomic<CFrameTaskMgr*> m_pInstance;
};

/// Starts the library in a process whose application manager is up: the
/// frame task manager, event 0x30000 announced and, outside the main
/// controller, the device character-set refresh handler; then the process
/// serves (QuorvAppMgr::StartServing).  Call once, from the main thread.
void Init();

/// Ends the platform services at exit, logging last.  Call once, from the
/// main thread, when no other thread uses them.
void DestroyQuorv();

}  // namespace Tessel

#endif  // TESSEL_STARTUP_H_
