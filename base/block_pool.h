// Inside view of the small-block allocator behind Tessel::Malloc/Free.
#ifndef TESSEL_FRAME_BLOCK_POOL_H_
#define TESSEL_FRAME_BLOCK_POOL_H_

#include <cstddef>
#include <vector>

namespace Tessel {
namespace blockpool {

const unsigned int kPoolCount = 32;
const unsigned int kMaxPooledSize = 128;

// Index of the pool serving `size` (1..128): ceil(size / 4) - 1.  Inline:
// it is on every Malloc and Free.
inline unsigned int PoolIndex(unsigned int size) {
  if (size == 0) return 0;  // a zero-octet request takes the smallest class
  return size / 4 - (size % 4 == 0 ? 1 : 0);
}

// A snapshot of one pool's counters, for tests and diagnostics.
struct PoolView {
  unsigned int block_size;           // the size class, (index + 1) * 4
  unsigned int stride;               // octets a block takes inside a chunk
  unsigned int initial_chunk_count;  // blocks in the first chunk
  unsigned int next_chunk_count;     // blocks the next chunk will hold
  long outstanding;                  // blocks handed out and not returned
  std::size_t free_blocks;           // length of the free list
  std::vector<unsigned int> chunks;  // blocks per chunk, newest first
};

PoolView View(unsigned int index);

// Test hook: while set, obtaining a chunk fails as if the heap were empty.
void SimulateHeapExhaustion(bool on);

}  // namespace blockpool
}  // namespace Tessel

#endif  // TESSEL_FRAME_BLOCK_POOL_H_
