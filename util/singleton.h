// Creation and destruction of the library's singletons under the process-wide
// static-object lock: test, lock, test again.  The slot is atomic, so the
// first test needs no lock and a non-null answer is a finished object.
#ifndef TESSEL_UTIL_SINGLETON_H_
#define TESSEL_UTIL_SINGLETON_H_

#include <ace/Guard_T.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Static_Object_Lock.h>

#include <atomic>

namespace Tessel {

// Returns the object in `slot`, created by `create()` on first use; null
// when the lock cannot be taken.
template <typename T, typename Create>
T* SingletonInstance(std::atomic<T*>& slot, Create create) {
  T* instance = slot.load(std::memory_order_acquire);
  if (instance != nullptr) return instance;
  ACE_Recursive_Thread_Mutex* lock = ACE_Static_Object_Lock::instance();
  if (lock == nullptr) return nullptr;
  ACE_GUARD_RETURN(ACE_Recursive_Thread_Mutex, guard, *lock, nullptr);
  instance = slot.load(std::memory_order_relaxed);
  if (instance == nullptr) {
    instance = create();
    slot.store(instance, std::memory_order_release);
  }
  return instance;
}

// Clears `slot` and hands the object it held to `destroy`.
template <typename T, typename Destroy>
void SingletonDestroy(std::atomic<T*>& slot, Destroy destroy) {
  if (slot.load(std::memory_order_acquire) == nullptr) return;
  ACE_Recursive_Thread_Mutex* lock = ACE_Static_Object_Lock::instance();
  if (lock == nullptr) return;
  ACE_GUARD(ACE_Recursive_Thread_Mutex, guard, *lock);
  T* instance = slot.load(std::memory_order_relaxed);
  if (instance != nullptr) {
    destroy(instance);
    slot.store(nullptr, std::memory_order_release);
  }
}

}  // namespace Tessel

#endif  // TESSEL_UTIL_SINGLETON_H_
