#include <tessel/platform/asn1/asn_pool.h>

#include <mutex>
#include <vector>

namespace asn_pool {

__thread FreeLists tFree ASN_POOL_TLS;
__thread bool tGone ASN_POOL_TLS;

namespace {

const std::size_t kSlabBytes = 16 * 1024;

// A linked list of free blocks handed over whole, so that neither side
// walks it (its blocks are cold in the cache).
struct Batch {
  void* head;
  std::size_t count;
};

// Batches handed back by threads, per class.
struct Shared {
  std::mutex mutex;
  std::vector<Batch> batches[kClasses + 1];
};
Shared& TheShared() {
  static Shared* shared = new Shared;  // outlives every thread's exit handler
  return *shared;
}

void PushShared(std::size_t cls, Batch batch) {
  Shared& s = TheShared();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.batches[cls].push_back(batch);
}

// A batch from the shared lists, or an empty one.
Batch PopShared(std::size_t cls) {
  Shared& s = TheShared();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::vector<Batch>& v = s.batches[cls];
  if (v.empty()) return {nullptr, 0};
  Batch b = v.back();
  v.pop_back();
  return b;
}

// A new slab cut into blocks of class `cls`.
Batch Carve(std::size_t cls) {
  const std::size_t size = cls * kClassSize;
  char* slab = static_cast<char*>(::operator new(kSlabBytes));
  Batch b{nullptr, 0};
  for (std::size_t off = kSlabBytes / size * size; off >= size; off -= size) {
    void* p = slab + off - size;
    *static_cast<void**>(p) = b.head;
    b.head = p;
    ++b.count;
  }
  return b;
}

void* Take(Batch& b) {
  void* p = b.head;
  b.head = *static_cast<void**>(p);
  --b.count;
  return p;
}

// Gives this thread's blocks to the shared lists when the thread ends.
struct ExitHandler {
  void Arm() { armed = true; }  // the first use registers the destructor
  bool armed = false;
  ~ExitHandler() {
    for (std::size_t cls = 1; cls <= kClasses; ++cls) {
      if (tFree.head[cls]) PushShared(cls, {tFree.head[cls], tFree.count[cls]});
      tFree.head[cls] = nullptr;
      tFree.count[cls] = 0;
    }
    tGone = true;
  }
};
thread_local ExitHandler tExit;

}  // namespace

void* Refill(std::size_t cls) {
  if (tGone) {
    // After this thread's exit handler: one block, the rest back to the shared lists.
    Batch b = PopShared(cls);
    if (!b.head) b = Carve(cls);
    void* p = Take(b);
    if (b.head) PushShared(cls, b);
    return p;
  }
  tExit.Arm();
  Batch b = PopShared(cls);
  if (!b.head) b = Carve(cls);
  void* p = Take(b);
  tFree.head[cls] = b.head;
  tFree.count[cls] = b.count;
  return p;
}

void FirstBlock() { tExit.Arm(); }

void Spill(std::size_t cls) {
  PushShared(cls, {tFree.head[cls], tFree.count[cls]});
  tFree.head[cls] = nullptr;
  tFree.count[cls] = 0;
}

void FreeShared(void* p, std::size_t cls) {
  *static_cast<void**>(p) = nullptr;
  PushShared(cls, {p, 1});
}

}  // namespace asn_pool
