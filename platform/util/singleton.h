// Process-wide objects created and destroyed under ACE's static-object lock:
// test, lock, test again.  The slot is atomic, so the first test needs no
// lock and a non-null answer is a finished object.  Header only; every
// platform module and the library use it.
#ifndef TESSEL_PLATFORM_UTIL_SINGLETON_H_
#define TESSEL_PLATFORM_UTIL_SINGLETON_H_

#include <ace/Guard_T.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Static_Object_Lock.h>

#include <atomic>

namespace platform_util {

// Runs `fn` holding the static-object lock.  Returns false, without running
// it, when the lock cannot be taken.
template <typename Fn>
bool WithStaticObjectLock(Fn fn) {
  ACE_Recursive_Thread_Mutex* lock = ACE_Static_Object_Lock::instance();
  if (lock == nullptr) return false;
  ACE_GUARD_RETURN(ACE_Recursive_Thread_Mutex, guard, *lock, false);
  fn();
  return true;
}

// Returns the object in `slot`, made by `create()` on first use; null when
// the lock cannot be taken.  A null answer of `create` publishes nothing.
template <typename T, typename Create>
T* SingletonInstance(std::atomic<T*>& slot, Create create) {
  T* instance = slot.load(std::memory_order_acquire);
  if (instance != nullptr) return instance;
  WithStaticObjectLock([&] {
    instance = slot.load(std::memory_order_relaxed);
    if (instance == nullptr) {
      instance = create();
      if (instance != nullptr) slot.store(instance, std::memory_order_release);
    }
  });
  return instance;
}

// Clears `slot`, then hands the object it held to `destroy`, under the lock.
// Nothing happens when the slot is empty.
template <typename T, typename Destroy>
void SingletonDestroy(std::atomic<T*>& slot, Destroy destroy) {
  if (slot.load(std::memory_order_acquire) == nullptr) return;
  WithStaticObjectLock([&] {
    T* instance = slot.exchange(nullptr, std::memory_order_acq_rel);
    if (instance != nullptr) destroy(instance);
  });
}

}  // namespace platform_util

#endif  // TESSEL_PLATFORM_UTIL_SINGLETON_H_
