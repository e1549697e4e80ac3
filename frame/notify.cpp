/*
 * Passes deployment notifications on to subscribed managers. The handler registered for command
 * 4193193 checks the request's type and hands it to the registry. The registry calls each
 * CNotifyMgr's OnNotify in subscription order while holding its mutex. CNotifyMgr subscribes and
 * unsubscribes itself through the same registry, which is created on first use through the
 * singleton helper, with its pointer kept in an atomic.
 */
#include <tessel/messaging.h>
#include <tessel/notify.h>
#include <tessel/trace.h>

#include <ace/Guard_T.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdint>

#include "frame/notify_registry.h"
#include "util/singleton.h"
#include <tessel/platform/event/event_mgr.h>

namespace Tessel {

namespace {

std::atomic<NotifyMgrRegistry*> g_registry{nullptr};

// Pointers in log lines are printed whole, all 16 hex digits.
std::uintptr_t Addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace

NotifyMgrRegistry* NotifyMgrRegistry::Instance() {
  return SingletonInstance(g_registry, [] { return new NotifyMgrRegistry(); });
}

void NotifyMgrRegistry::Destroy() {
  SingletonDestroy(g_registry, [](NotifyMgrRegistry* p) { delete p; });
}

unsigned long NotifyMgrRegistry::AddNotifyMgr(CNotifyMgr* mgr) {
  // If the lock cannot be taken, 0 is returned without adding, the same value as success.
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, m_mutex, 0);
  // A duplicate is only logged, so a manager is called once per notification however often it
  // subscribes.
  if (std::find(m_mgrs.begin(), m_mgrs.end(), mgr) == m_mgrs.end()) {
    m_mgrs.push_back(mgr);
    Trace("[AddNotifyMgr]: 0x%016" PRIxPTR, Addr(mgr));
  } else {
    Trace("[AddNotifyMgr]: notifyMgr 0x%016" PRIxPTR " already exists.", Addr(mgr));
  }
  return 0;
}

unsigned long NotifyMgrRegistry::RemoveNotifyMgr(CNotifyMgr* mgr) {
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, m_mutex, 0);
  auto it = std::find(m_mgrs.begin(), m_mgrs.end(), mgr);
  if (it != m_mgrs.end()) {
    // erase keeps the remaining managers in their calling order.
    m_mgrs.erase(it);
    Trace("[RemoveNotifyMgr]: 0x%016" PRIxPTR, Addr(mgr));
  } else {
    Trace("[RemoveNotifyMgr]: notifyMgr 0x%016" PRIxPTR " not found.", Addr(mgr));
  }
  return 0;
}

unsigned long NotifyMgrRegistry::Notify(QAsnDeploymentNotify* notify) {
  // The lock is held across all callbacks, so subscribes and unsubscribes from other threads wait
  // until every OnNotify has returned.
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, m_mutex, 0);
  Trace("[Notify]: begin, num of notifyMgr: %d", static_cast<int>(m_mgrs.size()));
  for (CNotifyMgr* mgr : m_mgrs) {
    Trace("OnNotify begin: 0x%016" PRIxPTR, Addr(mgr));
    mgr->OnNotify(notify);
    Trace("OnNotify end: 0x%016" PRIxPTR, Addr(mgr));
  }
  // Skipped when the extended event manager has no instance; the count it returns is not used.
  if (TEEventMgrEx* events = TEEventMgrEx::Instance()) events->PendingCount();
  Trace("[Notify]: end.");
  return 0;
}

std::size_t NotifyMgrRegistry::Count() {
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, m_mutex, 0);
  return m_mgrs.size();
}

unsigned long CNotifyMgr::SubscribeNotify() {
  // The registry's result is ignored, and 0 is returned even when there is no registry.
  if (NotifyMgrRegistry* registry = NotifyMgrRegistry::Instance()) registry->AddNotifyMgr(this);
  return 0;
}

unsigned long CNotifyMgr::UnsubscribeNotify() {
  if (NotifyMgrRegistry* registry = NotifyMgrRegistry::Instance()) {
    registry->RemoveNotifyMgr(this);
  }
  return 0;
}

namespace {

AsnType* NewDeploymentNotify() { return new QAsnDeploymentNotify; }

// Command 4193193: a deployment notification for the process's subscribers.
void OnDeploymentNotify(AsnType* request, AsnType*, QuorvGnlTask*) {
  // dynamic_cast rejects a request of any other type, and the null check also covers a null
  // request.
  QAsnDeploymentNotify* notify = dynamic_cast<QAsnDeploymentNotify*>(request);
  if (notify == nullptr) {
    Trace("QAsnDeploymentNotify: pReq is NULL.");
    return;
  }
  if (NotifyMgrRegistry* registry = NotifyMgrRegistry::Instance()) registry->Notify(notify);
}

// Registered during static initialisation with no response factory, to run on task manager
// kFrameTaskMgrNo.
TModel_RegisterCmd g_deploymentNotify(4193193, NewDeploymentNotify, nullptr, kFrameTaskMgrNo,
                                      CreateQuorvGnlTask, OnDeploymentNotify, true);

}  // namespace

}  // namespace Tessel
