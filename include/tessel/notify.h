/// @file
/// Notification managers: objects of a process that want the deployment
/// notifications the process receives (command 4193193).
#ifndef TESSEL_NOTIFY_H_
#define TESSEL_NOTIFY_H_

#include <tessel/asn_notify.h>

namespace Tessel {

/// Derive, implement OnNotify and subscribe.  Notifications reach the
/// subscribers one at a time, in subscription order, on a thread of the
/// frame task manager.  The registry does not own subscribers: unsubscribe
/// before the object ends.  OnNotify must not subscribe or unsubscribe.
class CNotifyMgr {
 public:
  CNotifyMgr() {}
  /// Copies are not subscribed: there is nothing to copy.
  CNotifyMgr(const CNotifyMgr&) {}
  /// Keeps this object's own subscriptions.
  CNotifyMgr& operator=(const CNotifyMgr&) { return *this; }
  virtual ~CNotifyMgr() {}

  /// Receives one notification.  REQUIRES: `notify` is not null; it is owned
  /// by the caller and lives for the call.
  virtual void OnNotify(QAsnDeploymentNotify* notify) = 0;

  /// Adds this object to the registry (once; a second call only logs).
  /// Returns 0.
  unsigned long SubscribeNotify();
  /// Removes this object from the registry (logs when it was not there).
  /// Returns 0.
  unsigned long UnsubscribeNotify();
};

}  // namespace Tessel

#endif  // TESSEL_NOTIFY_H_
