#include <tessel/platform/security/trace_client.h>

#include <ace/Guard_T.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Static_Object_Lock.h>

#include <atomic>

namespace QUORVcommon {

namespace {
std::atomic<TraceClient*> g_client{nullptr};
}  // namespace

TraceClient* TraceClient::Instance() {
  TraceClient* client = g_client.load(std::memory_order_acquire);
  if (client != nullptr) return client;
  ACE_Recursive_Thread_Mutex* lock = ACE_Static_Object_Lock::instance();
  if (lock == nullptr) return nullptr;
  ACE_GUARD_RETURN(ACE_Recursive_Thread_Mutex, guard, *lock, nullptr);
  client = g_client.load(std::memory_order_relaxed);
  if (client == nullptr) {
    client = new TraceClient();
    g_client.store(client, std::memory_order_release);
  }
  return client;
}

void TraceClient::Destroy() {
  ACE_Recursive_Thread_Mutex* lock = ACE_Static_Object_Lock::instance();
  if (lock == nullptr) return;
  ACE_GUARD(ACE_Recursive_Thread_Mutex, guard, *lock);
  delete g_client.exchange(nullptr);
}

bool TraceClient::Started() { return g_client.load(std::memory_order_acquire) != nullptr; }

}  // namespace QUORVcommon
