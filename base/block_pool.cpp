// Per-size pools of small blocks.  A pool grows by chunks whose block count
// doubles each time, and hands every chunk back to the heap as soon as all
// of its blocks have been returned.
#include "base/block_pool.h"

#include <tessel/trace.h>

#include <ace/Guard_T.h>
#include <ace/OS_NS_Thread.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace Tessel {
namespace blockpool {
namespace {

// Trailer at the end of every chunk: the chunk list head before it.
struct ChunkTrailer {
  char* prev_chunk;
  std::size_t prev_size;
};

// The critical section of a pool: held for a few instructions, so waiters
// spin briefly before yielding, as a spinning critical section does.
class PoolLock {
 public:
  int acquire() {
    for (unsigned int spins = 0;; ++spins) {
      if (!busy_.load(std::memory_order_relaxed) &&
          !busy_.exchange(true, std::memory_order_acquire)) {
        return 0;
      }
      if (spins < 64) {
        __builtin_ia32_pause();
      } else {
        ACE_OS::thr_yield();
      }
    }
  }
  int release() {
    busy_.store(false, std::memory_order_release);
    return 0;
  }

 private:
  std::atomic<bool> busy_{false};
};

// The outstanding count lives on a line of its own: it is the one shared
// word every Malloc and Free changes.  The rest of the pool (free list,
// chunks) is touched only under the lock, when a thread's cache runs empty
// or full, and when the count returns to zero.
struct alignas(64) Pool {
  std::atomic<long> outstanding{0};
  alignas(64) PoolLock lock;
  // Bumped (under the lock) each time the chunks go back to the heap; a
  // thread's cache of another generation holds blocks of released chunks.
  std::atomic<unsigned int> generation{0};
  void* free_head = nullptr;
  char* chunk_head = nullptr;
  std::size_t chunk_head_size = 0;
  unsigned int block_size = 0;
  unsigned int stride = 0;  // a free block holds a pointer, so at least pointer-sized
  unsigned int initial_chunk_count = 0;
  unsigned int next_chunk_count = 0;
};

// While the chunks are being released the count is moved far below zero, so
// a Malloc that meets a negative count knows to wait for the lock.
const long kReleasing = -(1L << 40);

// Free blocks a thread keeps per size class, and how many move between its
// cache and the pool at a time.
const unsigned int kCacheLimit = 64;
const unsigned int kCacheBatch = kCacheLimit / 2;

// A thread's own free blocks.  Plain zero-initialised data, so reaching it
// costs no initialisation check; `limit` stays 0 (every call takes the pool's
// lock) until the thread has registered the flush at its exit.
struct ThreadCache {
  struct Class {
    void* head;
    unsigned int count;
    unsigned int generation;
  } cls[kPoolCount];
  unsigned int limit;
  bool exited;
};

__attribute__((tls_model("initial-exec"))) thread_local ThreadCache t_cache;

std::atomic<bool> g_exhausted{false};

// A free block's first octets hold the next free block.  Blocks of odd
// size classes are only 4-aligned, hence the copies.
void* NextOf(void* block) {
  void* next;
  std::memcpy(&next, block, sizeof(next));
  return next;
}
void SetNext(void* block, void* next) { std::memcpy(block, &next, sizeof(next)); }

ChunkTrailer TrailerOf(char* chunk, std::size_t size) {
  ChunkTrailer t;
  std::memcpy(&t, chunk + size - sizeof(ChunkTrailer), sizeof(t));
  return t;
}

Pool* CreateTable() {
  Pool* table = new Pool[kPoolCount];
  for (unsigned int i = 0; i < kPoolCount; ++i) {
    Pool& p = table[i];
    p.block_size = (i + 1) * 4;
    p.stride = std::max<unsigned int>(p.block_size, sizeof(void*));
    p.initial_chunk_count = std::max(kMaxPooledSize / p.block_size * 32, 32u);
    p.next_chunk_count = p.initial_chunk_count;
  }
  return table;
}

// The table lives for the whole process and is never destroyed.
Pool* g_table = nullptr;

Pool* Table() {
  static Pool* table = CreateTable();
  return table;
}

Pool& PoolFor(unsigned int size) { return Table()[PoolIndex(size)]; }

// Built at load time, like the rest of the module's process-wide objects.
struct BuildAtLoad {
  BuildAtLoad() { g_table = &PoolFor(4); }
} g_build_at_load;

__attribute__((noinline)) Pool& PoolBeforeLoad(unsigned int index) { return Table()[index]; }

// The table without the initialisation check once the module is loaded.
inline Pool& PoolAt(unsigned int index) {
  Pool* table = g_table;
  if (__builtin_expect(table == nullptr, 0)) return PoolBeforeLoad(index);
  return table[index];
}

// REQUIRES: p.lock held.  Returns the first block of a new chunk, or null.
void* Grow(Pool& p) {
  const std::size_t count = p.next_chunk_count;
  const std::size_t size = count * p.stride + sizeof(ChunkTrailer);
  char* chunk = g_exhausted.load(std::memory_order_relaxed)
                    ? nullptr
                    : static_cast<char*>(std::malloc(size));
  if (chunk == nullptr) return nullptr;
  p.next_chunk_count *= 2;

  // Blocks 1..count-1 go onto the free list in address order; block 0 is
  // handed out.
  void* rest = p.free_head;
  for (std::size_t i = count - 1; i >= 1; --i) {
    void* block = chunk + i * p.stride;
    SetNext(block, rest);
    rest = block;
  }
  p.free_head = rest;

  ChunkTrailer trailer{p.chunk_head, p.chunk_head_size};
  std::memcpy(chunk + count * p.stride, &trailer, sizeof(trailer));
  p.chunk_head = chunk;
  p.chunk_head_size = size;
  return chunk;
}

// REQUIRES: p.lock held and no block of the pool outstanding.
void ReleaseChunks(Pool& p) {
  char* chunk = p.chunk_head;
  std::size_t size = p.chunk_head_size;
  while (chunk != nullptr) {
    ChunkTrailer t = TrailerOf(chunk, size);
    std::free(chunk);
    chunk = t.prev_chunk;
    size = t.prev_size;
  }
  p.chunk_head = nullptr;
  p.chunk_head_size = 0;
  p.free_head = nullptr;
  p.next_chunk_count = p.initial_chunk_count;
  p.generation.fetch_add(1, std::memory_order_release);
}

// A cache filled before the pool's last release holds blocks of chunks that
// are gone: forget them without touching them.
void Renew(ThreadCache::Class& c, unsigned int generation) {
  if (c.generation != generation) {
    c.head = nullptr;
    c.count = 0;
    c.generation = generation;
  }
}

// REQUIRES: p.lock held.  Moves up to `n` blocks of the cache to the pool.
void Spill(Pool& p, ThreadCache::Class& c, unsigned int n) {
  while (n-- > 0 && c.head != nullptr) {
    void* block = c.head;
    c.head = NextOf(block);
    --c.count;
    SetNext(block, p.free_head);
    p.free_head = block;
  }
}

// Gives the thread's cached blocks back to their pools when it ends, and
// sends whatever the thread's later destructors free straight to the pools.
struct CacheFlush {
  CacheFlush() { t_cache.limit = kCacheLimit; }
  ~CacheFlush() {
    t_cache.limit = 0;
    t_cache.exited = true;
    for (unsigned int i = 0; i < kPoolCount; ++i) {
      Pool& p = PoolAt(i);
      ThreadCache::Class& c = t_cache.cls[i];
      if (c.count == 0) continue;
      ACE_Guard<PoolLock> guard(p.lock);
      Renew(c, p.generation.load(std::memory_order_relaxed));
      Spill(p, c, c.count);
    }
  }
};

// Registers the flush the first time a thread reaches a slow path.
void EnsureCache() {
  if (t_cache.limit == 0 && !t_cache.exited) {
    thread_local CacheFlush flush;
    (void)flush;
  }
}

// The count has just fallen to zero (or the block it stood for was never
// handed out).  `generation` is the pool's generation before the fall;
// `block`, when given, is returned to the pool unless its chunk is gone.
__attribute__((noinline)) void OnZero(Pool& p, unsigned int generation, void* block) {
  ACE_Guard<PoolLock> guard(p.lock);
  if (p.generation.load(std::memory_order_relaxed) != generation) return;  // released already
  long zero = 0;
  if (p.outstanding.compare_exchange_strong(zero, kReleasing, std::memory_order_acq_rel)) {
    ReleaseChunks(p);
    p.outstanding.fetch_sub(kReleasing, std::memory_order_acq_rel);
  } else if (block != nullptr) {
    SetNext(block, p.free_head);  // another thread took a block meanwhile
    p.free_head = block;
  }
}

// Drops one from the count for a block that goes back (or never went out).
void Release(Pool& p, unsigned int generation, void* block) {
  if (p.outstanding.fetch_sub(1, std::memory_order_acq_rel) == 1) OnZero(p, generation, block);
}

__attribute__((noinline)) void* MallocSlow(Pool& p, ThreadCache::Class& c) {
  EnsureCache();
  void* block = nullptr;
  unsigned int generation;
  {
    ACE_Guard<PoolLock> guard(p.lock);
    generation = p.generation.load(std::memory_order_relaxed);
    Renew(c, generation);
    if (c.head != nullptr) {
      block = c.head;
      c.head = NextOf(block);
      --c.count;
      return block;
    }
    if (p.free_head == nullptr) block = Grow(p);
    if (p.free_head != nullptr) {
      if (block == nullptr) {
        block = p.free_head;
        p.free_head = NextOf(block);
      }
      // Take a batch for the next calls of this thread.
      const unsigned int want = std::min(kCacheBatch, t_cache.limit);
      while (c.count < want && p.free_head != nullptr) {
        void* b = p.free_head;
        p.free_head = NextOf(b);
        SetNext(b, c.head);
        c.head = b;
        ++c.count;
      }
    }
  }
  if (block == nullptr) Release(p, generation, nullptr);  // the heap is exhausted
  return block;
}

__attribute__((noinline)) void FreeSlow(Pool& p, ThreadCache::Class& c, void* block, unsigned int generation) {
  EnsureCache();
  if (p.outstanding.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    OnZero(p, generation, block);
    return;
  }
  ACE_Guard<PoolLock> guard(p.lock);
  if (p.generation.load(std::memory_order_relaxed) != generation) return;  // chunks gone
  Renew(c, generation);
  if (c.count >= t_cache.limit) Spill(p, c, c.count / 2);
  if (c.count < t_cache.limit) {
    SetNext(block, c.head);
    c.head = block;
    ++c.count;
  } else {
    SetNext(block, p.free_head);
    p.free_head = block;
  }
}

// A Malloc that met a release running: wait for it, then serve as usual.
__attribute__((noinline)) void* MallocAfterRelease(Pool& p, unsigned int index) {
  { ACE_Guard<PoolLock> wait(p.lock); }
  return MallocSlow(p, t_cache.cls[index]);
}

}  // namespace

PoolView View(unsigned int index) {
  Pool& p = PoolAt(index % kPoolCount);
  ACE_Guard<blockpool::PoolLock> guard(p.lock);
  const unsigned int generation = p.generation.load(std::memory_order_relaxed);
  PoolView v{p.block_size, p.stride, p.initial_chunk_count, p.next_chunk_count,
             p.outstanding.load(std::memory_order_relaxed), 0, {}};
  for (void* b = p.free_head; b != nullptr; b = NextOf(b)) ++v.free_blocks;
  const ThreadCache::Class& c = t_cache.cls[index % kPoolCount];
  if (c.generation == generation) v.free_blocks += c.count;  // the caller's own cache
  char* chunk = p.chunk_head;
  std::size_t size = p.chunk_head_size;
  while (chunk != nullptr) {
    v.chunks.push_back(static_cast<unsigned int>((size - sizeof(ChunkTrailer)) / p.stride));
    ChunkTrailer t = TrailerOf(chunk, size);
    chunk = t.prev_chunk;
    size = t.prev_size;
  }
  return v;
}

void SimulateHeapExhaustion(bool on) { g_exhausted.store(on, std::memory_order_relaxed); }

}  // namespace blockpool

// The count is raised first: while it is above zero no release can start,
// so the generation read after it names live chunks.
void* Malloc(unsigned int size) {
  using namespace blockpool;
  if (size > kMaxPooledSize) {
    return g_exhausted.load(std::memory_order_relaxed) ? nullptr : std::malloc(size);
  }
  const unsigned int index = PoolIndex(size);
  Pool& p = PoolAt(index);
  if (p.outstanding.fetch_add(1, std::memory_order_acq_rel) < 0) return MallocAfterRelease(p, index);
  ThreadCache::Class& c = t_cache.cls[index];
  void* block = c.head;
  if (block != nullptr && c.generation == p.generation.load(std::memory_order_acquire)) {
    c.head = NextOf(block);
    --c.count;
    return block;
  }
  return MallocSlow(p, c);
}

// The block's link is written before the count drops: after it, another
// thread's last Free may release the block's chunk.
void Free(void* block, unsigned int size) {
  using namespace blockpool;
  if (block == nullptr) return;
  if (size > kMaxPooledSize) {
    std::free(block);
    return;
  }
  const unsigned int index = PoolIndex(size);
  Pool& p = PoolAt(index);
  const unsigned int generation = p.generation.load(std::memory_order_acquire);
  ThreadCache::Class& c = t_cache.cls[index];
  if (c.generation == generation && c.count < t_cache.limit) {
    SetNext(block, c.head);
    const long before = p.outstanding.fetch_sub(1, std::memory_order_acq_rel);
    if (before > 1) {
      c.head = block;
      ++c.count;
      return;
    }
    OnZero(p, generation, block);
    return;
  }
  FreeSlow(p, c, block, generation);
}

}  // namespace Tessel
