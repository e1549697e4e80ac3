#include <tessel/platform/security/sac_instance.h>

#include <ace/Guard_T.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Static_Object_Lock.h>

namespace QUORVsac {

namespace {
std::atomic<QUORVInstance*> g_instance{nullptr};
}  // namespace

QUORVInstance* QUORVInstance::instance() {
  QUORVInstance* client = g_instance.load(std::memory_order_acquire);
  if (client != nullptr) return client;
  ACE_Recursive_Thread_Mutex* lock = ACE_Static_Object_Lock::instance();
  if (lock == nullptr) return nullptr;
  ACE_GUARD_RETURN(ACE_Recursive_Thread_Mutex, guard, *lock, nullptr);
  client = g_instance.load(std::memory_order_relaxed);
  if (client == nullptr) {
    client = new QUORVInstance();
    g_instance.store(client, std::memory_order_release);
  }
  return client;
}

void QUORVInstance::cleanup() {
  ACE_Recursive_Thread_Mutex* lock = ACE_Static_Object_Lock::instance();
  if (lock == nullptr) return;
  ACE_GUARD(ACE_Recursive_Thread_Mutex, guard, *lock);
  delete g_instance.exchange(nullptr);
}

bool QUORVInstance::started() { return g_instance.load(std::memory_order_acquire) != nullptr; }

void QUORVInstance::CountCall() { m_calls.fetch_add(1, std::memory_order_relaxed); }

unsigned long QUORVInstance::Calls() const { return m_calls.load(std::memory_order_relaxed); }

}  // namespace QUORVsac
