#include "platform/asn1/asn_pool.h"

#include <mutex>

namespace asn_pool {

__thread FreeLists tFree ASN_POOL_TLS;
__thread bool tGone ASN_POOL_TLS;

namespace {

const std::size_t kSlabBytes = 16 * 1024;

// Blocks handed back by threads, per class, linked through their first word.
struct Shared {
  std::mutex mutex;
  void* head[kClasses + 1] = {};
  std::size_t count[kClasses + 1] = {};
};
Shared& TheShared() {
  static Shared* shared = new Shared;  // outlives every thread's exit handler
  return *shared;
}

// Gives this thread's blocks to the shared lists when the thread ends.
struct ExitHandler {
  void Arm() { armed = true; }  // the first use registers the destructor
  bool armed = false;
  ~ExitHandler() {
    for (std::size_t cls = 1; cls <= kClasses; ++cls) {
      while (tFree.head[cls]) {
        void* p = tFree.head[cls];
        tFree.head[cls] = *static_cast<void**>(p);
        FreeShared(p, cls);
      }
      tFree.count[cls] = 0;
    }
    tGone = true;
  }
};
thread_local ExitHandler tExit;

}  // namespace

// Cuts a new slab into blocks of class `cls` on the list `head`.
static void Carve(std::size_t cls, void*& head, std::size_t& count) {
  const std::size_t size = cls * kClassSize;
  char* slab = static_cast<char*>(::operator new(kSlabBytes));
  for (std::size_t off = kSlabBytes / size * size; off >= size; off -= size) {
    void* p = slab + off - size;
    *static_cast<void**>(p) = head;
    head = p;
    ++count;
  }
}

void* Refill(std::size_t cls) {
  if (tGone) {
    Shared& s = TheShared();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.head[cls]) Carve(cls, s.head[cls], s.count[cls]);
    void* p = s.head[cls];
    s.head[cls] = *static_cast<void**>(p);
    --s.count[cls];
    return p;
  }
  tExit.Arm();
  FreeLists& f = tFree;
  {
    // Up to a batch from the shared lists.
    Shared& s = TheShared();
    std::lock_guard<std::mutex> lock(s.mutex);
    while (s.head[cls] && f.count[cls] < MaxCached(cls) / 2) {
      void* p = s.head[cls];
      s.head[cls] = *static_cast<void**>(p);
      --s.count[cls];
      *static_cast<void**>(p) = f.head[cls];
      f.head[cls] = p;
      ++f.count[cls];
    }
  }
  if (!f.head[cls]) Carve(cls, f.head[cls], f.count[cls]);
  void* p = f.head[cls];
  f.head[cls] = *static_cast<void**>(p);
  --f.count[cls];
  return p;
}

void FirstBlock() { tExit.Arm(); }

void Spill(std::size_t cls) {
  FreeLists& f = tFree;
  // Detach a batch from the front of the list, then link it in under the lock.
  const std::size_t batch = MaxCached(cls) / 2;
  void* first = f.head[cls];
  void* last = first;
  for (std::size_t i = 1; i < batch; ++i) last = *static_cast<void**>(last);
  f.head[cls] = *static_cast<void**>(last);
  f.count[cls] -= batch;
  Shared& s = TheShared();
  std::lock_guard<std::mutex> lock(s.mutex);
  *static_cast<void**>(last) = s.head[cls];
  s.head[cls] = first;
  s.count[cls] += batch;
}

void FreeShared(void* p, std::size_t cls) {
  Shared& s = TheShared();
  std::lock_guard<std::mutex> lock(s.mutex);
  *static_cast<void**>(p) = s.head[cls];
  s.head[cls] = p;
  ++s.count[cls];
}

}  // namespace asn_pool
