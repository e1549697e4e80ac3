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

struct alignas(64) Pool {
  PoolLock lock;
  void* free_head = nullptr;
  char* chunk_head = nullptr;
  std::size_t chunk_head_size = 0;
  unsigned int block_size = 0;
  unsigned int stride = 0;  // a free block holds a pointer, so at least pointer-sized
  unsigned int initial_chunk_count = 0;
  unsigned int next_chunk_count = 0;
  long outstanding = 0;
};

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
Pool* Table() {
  static Pool* table = CreateTable();
  return table;
}

Pool& PoolFor(unsigned int size) { return Table()[PoolIndex(size)]; }

// Built at load time, like the rest of the module's process-wide objects.
struct BuildAtLoad {
  BuildAtLoad() { PoolFor(4); }
} g_build_at_load;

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
}

}  // namespace

PoolView View(unsigned int index) {
  Pool& p = Table()[index % kPoolCount];
  ACE_Guard<blockpool::PoolLock> guard(p.lock);
  PoolView v{p.block_size, p.stride, p.initial_chunk_count, p.next_chunk_count, p.outstanding, 0, {}};
  for (void* b = p.free_head; b != nullptr; b = NextOf(b)) ++v.free_blocks;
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

void* Malloc(unsigned int size) {
  if (size > blockpool::kMaxPooledSize) {
    return blockpool::g_exhausted.load(std::memory_order_relaxed) ? nullptr : std::malloc(size);
  }
  blockpool::Pool& p = blockpool::PoolFor(size);
  ACE_Guard<blockpool::PoolLock> guard(p.lock);
  void* block = p.free_head;
  if (block != nullptr) {
    p.free_head = blockpool::NextOf(block);
  } else {
    block = blockpool::Grow(p);
    if (block == nullptr) return nullptr;  // outstanding stays as it was
  }
  ++p.outstanding;
  return block;
}

void Free(void* block, unsigned int size) {
  if (block == nullptr) return;
  if (size > blockpool::kMaxPooledSize) {
    std::free(block);
    return;
  }
  blockpool::Pool& p = blockpool::PoolFor(size);
  ACE_Guard<blockpool::PoolLock> guard(p.lock);
  if (--p.outstanding > 0) {
    blockpool::SetNext(block, p.free_head);
    p.free_head = block;
  } else {
    p.outstanding = 0;
    blockpool::ReleaseChunks(p);
  }
}

}  // namespace Tessel
