// The process's registry of notification managers.
#ifndef TESSEL_FRAME_NOTIFY_REGISTRY_H_
#define TESSEL_FRAME_NOTIFY_REGISTRY_H_

#include <ace/Thread_Mutex.h>

#include <vector>

#include <tessel/notify.h>

namespace Tessel {

class NotifyMgrRegistry {
 public:
  // Created on first use; null when the static-object lock cannot be taken.
  static NotifyMgrRegistry* Instance();
  // Ends the registry (the subscribers themselves are not touched).
  static void Destroy();

  // Appends `mgr` unless it is there.  Returns 0.
  unsigned long AddNotifyMgr(CNotifyMgr* mgr);
  // Removes `mgr`, keeping the order of the rest.  Returns 0.
  unsigned long RemoveNotifyMgr(CNotifyMgr* mgr);
  // Calls every subscriber's OnNotify in order, holding the lock throughout,
  // then tells the extended event manager.  Returns 0.
  unsigned long Notify(QAsnDeploymentNotify* notify);

  std::size_t Count();

 private:
  NotifyMgrRegistry() = default;
  ACE_Thread_Mutex m_mutex;
  std::vector<CNotifyMgr*> m_mgrs;
};

}  // namespace Tessel

#endif  // TESSEL_FRAME_NOTIFY_REGISTRY_H_
