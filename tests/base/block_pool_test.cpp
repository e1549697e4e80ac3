/*
 * Exercises the block pools behind Tessel::Malloc and Tessel::Free. A request up to 128 bytes goes
 * to the class at index (size - 1) / 4, whose blocks come from chunks it allocates as needed.
 * bp::View reports a class's outstanding blocks, the block counts of its chunks, its free blocks
 * and the count the next chunk will get. Each new chunk doubles that next count, and freeing the
 * last outstanding block releases every chunk and restores the initial count. The fixture's
 * TearDown requires all pools to end with nothing outstanding and no chunks, so each test must
 * return everything it takes.
 */
#include <tessel/trace.h>

#include "base/block_pool.h"

#include <gtest/gtest.h>

#include <ace/Task.h>

#include <cstring>
#include <functional>
#include <set>
#include <vector>

namespace bp = Tessel::blockpool;

namespace {

// Every test leaves its pools empty; this checks it did.
class BlockPoolTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (unsigned int i = 0; i < bp::kPoolCount; ++i) {
      bp::PoolView v = bp::View(i);
      EXPECT_EQ(v.outstanding, 0) << "pool " << i;
      EXPECT_TRUE(v.chunks.empty()) << "pool " << i;
    }
  }

  // Take writes 0xAB over the full requested size of each block, so every byte of each block is
  // written.
  static std::vector<void*> Take(unsigned int size, size_t n) {
    std::vector<void*> blocks;
    for (size_t i = 0; i < n; ++i) {
      void* b = Tessel::Malloc(size);
      EXPECT_NE(b, nullptr);
      std::memset(b, 0xAB, size);
      blocks.push_back(b);
    }
    return blocks;
  }
  // Free takes the size along with the pointer, so Give must be passed the size the blocks were
  // taken with.
  static void Give(const std::vector<void*>& blocks, unsigned int size) {
    for (void* b : blocks) Tessel::Free(b, size);
  }
};

// The index is (size - 1) / 4 in integer division: 13 gives 3, 44 gives 10, 100 gives 24, and both
// 127 and 128 give 31.
TEST_F(BlockPoolTest, SizeClassesFollowTheIndexRule) {
  struct Case { unsigned int size; unsigned int index; };
  const Case cases[] = {{1, 0}, {4, 0}, {5, 1}, {8, 1}, {9, 2}, {12, 2}, {13, 3},
                        {44, 10}, {100, 24}, {127, 31}, {128, 31}};
  for (const Case& c : cases) EXPECT_EQ(bp::PoolIndex(c.size), c.index) << c.size;
}

// Each class has a fixed first-chunk block count, from 1024 for 4-byte blocks down to 32 for 100
// and 128. Before any growth the next chunk count equals it, and the stride between blocks is
// never below the size of a pointer.
TEST_F(BlockPoolTest, InitialChunkCountsPerClass) {
  struct Case { unsigned int size; unsigned int count; };
  const Case cases[] = {{4, 1024}, {8, 512}, {12, 320}, {44, 64}, {100, 32}, {128, 32}};
  for (const Case& c : cases) {
    bp::PoolView v = bp::View(bp::PoolIndex(c.size));
    EXPECT_EQ(v.block_size, c.size);
    EXPECT_EQ(v.initial_chunk_count, c.count) << c.size;
    EXPECT_EQ(v.next_chunk_count, c.count) << c.size;
    EXPECT_GE(v.stride, sizeof(void*));
  }
}

// 5 and 8 both map to index 1, so the two allocations share one 512-block chunk.
TEST_F(BlockPoolTest, FiveAndEightShareAPool) {
  void* a = Tessel::Malloc(5);
  void* b = Tessel::Malloc(8);
  bp::PoolView v = bp::View(1);
  EXPECT_EQ(v.outstanding, 2);
  EXPECT_EQ(v.chunks, std::vector<unsigned int>{512});
  Tessel::Free(a, 5);
  Tessel::Free(b, 8);
}

// 129 is past the largest class, so its allocation leaves pool 31's outstanding count at 1.
TEST_F(BlockPoolTest, LargestPooledSizeAndBeyond) {
  void* pooled = Tessel::Malloc(128);
  EXPECT_EQ(bp::View(31).outstanding, 1);
  void* heap = Tessel::Malloc(129);
  EXPECT_EQ(bp::View(31).outstanding, 1);
  ASSERT_NE(heap, nullptr);
  std::memset(heap, 1, 129);
  Tessel::Free(heap, 129);
  Tessel::Free(pooled, 128);
}

// The first 1024 blocks fill the initial chunk, and the 1025th needs a second chunk of 2048,
// listed first. The next count doubles again to 4096, and free blocks are 1024 + 2048 - 1025 =
// 2047.
TEST_F(BlockPoolTest, ChunksDoubleAsThePoolGrows) {
  std::vector<void*> blocks = Take(4, 1025);
  bp::PoolView v = bp::View(0);
  EXPECT_EQ(v.chunks, (std::vector<unsigned int>{2048, 1024}));
  EXPECT_EQ(v.next_chunk_count, 4096u);
  EXPECT_EQ(v.outstanding, 1025);
  EXPECT_EQ(v.free_blocks, 2047u);
  std::set<void*> distinct(blocks.begin(), blocks.end());
  EXPECT_EQ(distinct.size(), blocks.size());
  Give(blocks, 4);
}

// After two of the three blocks are freed, 319 of the one 320-block chunk are free. The third free
// drops outstanding to zero, which releases the chunk and leaves no free blocks.
TEST_F(BlockPoolTest, LastFreeReleasesChunksAndGrowthRestarts) {
  std::vector<void*> blocks = Take(12, 3);
  EXPECT_EQ(bp::View(2).chunks, std::vector<unsigned int>{320});
  Tessel::Free(blocks[0], 12);
  Tessel::Free(blocks[1], 12);
  EXPECT_EQ(bp::View(2).free_blocks, 319u);
  Tessel::Free(blocks[2], 12);
  bp::PoolView released = bp::View(2);
  EXPECT_TRUE(released.chunks.empty());
  EXPECT_EQ(released.free_blocks, 0u);

  blocks = Take(12, 321);  // two chunks, next count doubled twice
  Give(blocks, 12);
  // The 321 blocks needed chunks of 320 and 640, which left a next count of 1280. Once they are
  // released, taking one block starts over with a 320-block chunk and a next count of 640.
  blocks = Take(12, 1);
  bp::PoolView again = bp::View(2);
  EXPECT_EQ(again.chunks, std::vector<unsigned int>{320});
  EXPECT_EQ(again.next_chunk_count, 640u);
  Give(blocks, 12);
}

// keep holds one block so the pool is not released between freeing a and the next Malloc. The
// block just freed must be handed out first.
TEST_F(BlockPoolTest, FreedBlocksAreReusedFirst) {
  std::vector<void*> keep = Take(16, 1);
  void* a = Tessel::Malloc(16);
  Tessel::Free(a, 16);
  void* b = Tessel::Malloc(16);
  EXPECT_EQ(a, b);
  Tessel::Free(b, 16);
  Give(keep, 16);
}

// While exhaustion is simulated, both a pooled size (20, index 4) and an unpooled one (1000)
// return nullptr. The failed pooled request must not count as outstanding.
TEST_F(BlockPoolTest, ExhaustedHeapYieldsNullAndKeepsAccounting) {
  bp::SimulateHeapExhaustion(true);
  EXPECT_EQ(Tessel::Malloc(20), nullptr);
  EXPECT_EQ(Tessel::Malloc(1000), nullptr);
  bp::SimulateHeapExhaustion(false);
  EXPECT_EQ(bp::View(4).outstanding, 0);  // a later release still empties the pool

  // Once the simulation is off, the class allocates and empties normally again.
  std::vector<void*> blocks = Take(20, 2);
  Give(blocks, 20);
}

// Size zero is served as a real block from pool 0. Freeing nullptr with a nonzero size must leave
// every pool as it was, which TearDown then checks.
TEST_F(BlockPoolTest, ZeroSizeAndNullAreHandled) {
  void* z = Tessel::Malloc(0);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(bp::View(0).outstanding, 1);
  Tessel::Free(z, 0);
  Tessel::Free(nullptr, 16);
}

// Runs one function on a thread of its own and waits for the thread to end.
class OnThread : public ACE_Task_Base {
 public:
  // The constructor starts one joinable thread and blocks in wait until svc has run fn_. Both
  // calls are expected to return 0, and fn_ has finished once construction ends.
  explicit OnThread(std::function<void()> fn) : fn_(std::move(fn)) {
    EXPECT_EQ(activate(THR_NEW_LWP | THR_JOINABLE, 1), 0);
    EXPECT_EQ(wait(), 0);
  }
  int svc() override {
    fn_();
    return 0;
  }

 private:
  std::function<void()> fn_;
};

// The blocks are taken here and freed on another thread, yet outstanding must still reach zero and
// the chunk be released.
TEST_F(BlockPoolTest, BlocksFreedOnAnotherThreadStillEmptyThePool) {
  std::vector<void*> blocks = Take(24, 3);
  OnThread([&] { Give(blocks, 24); });
  bp::PoolView v = bp::View(5);
  EXPECT_EQ(v.outstanding, 0);
  EXPECT_TRUE(v.chunks.empty());
}

// keep holds one block so pool 7 is not released when the thread frees its ten. After the thread
// ends, 127 of the 128-block chunk must be free in the shared pool.
TEST_F(BlockPoolTest, AnEndingThreadGivesItsFreeBlocksBack) {
  std::vector<void*> keep = Take(32, 1);
  OnThread([] { Give(Take(32, 10), 32); });
  bp::PoolView v = bp::View(7);
  EXPECT_EQ(v.outstanding, 1);
  EXPECT_EQ(v.chunks, std::vector<unsigned int>{128});
  EXPECT_EQ(v.free_blocks, 127u);  // none left behind in the thread's cache
  Give(keep, 32);
}

TEST_F(BlockPoolTest, AReleaseForgetsBlocksCachedBeforeIt) {
  std::vector<void*> first = Take(36, 2);
  Give(first, 36);  // released; this thread's cached blocks belong to freed chunks
  // The second Take must build one new 96-block chunk and must not hand out blocks cached from the
  // released chunk.
  std::vector<void*> again = Take(36, 2);
  EXPECT_EQ(bp::View(8).chunks, std::vector<unsigned int>{96});
  Give(again, 36);
}

// Each round allocates 16, 64, 128 and 7 bytes and writes each block. Once more than 64 blocks are
// held, all of them are freed, each with the size matching its position (i % 4 follows the order
// of sizes).
class Churn : public ACE_Task_Base {
 public:
  int svc() override {
    const unsigned int sizes[] = {16, 64, 128, 7};
    std::vector<void*> held;
    for (int round = 0; round < 2000; ++round) {
      for (unsigned int s : sizes) {
        void* b = Tessel::Malloc(s);
        // A null block ends this thread early with -1.
        if (b == nullptr) return -1;
        std::memset(b, round & 0xFF, s);
        held.push_back(b);
      }
      if (held.size() > 64) {
        for (size_t i = 0; i < held.size(); ++i) Tessel::Free(held[i], sizes[i % 4]);
        held.clear();
      }
    }
    for (size_t i = 0; i < held.size(); ++i) Tessel::Free(held[i], sizes[i % 4]);
    return 0;
  }
};

// Four threads run the same Churn loop at once on shared pools, and TearDown then requires every
// pool to be empty.
TEST_F(BlockPoolTest, ConcurrentUseEndsWithEveryPoolEmpty) {
  Churn churn;
  ASSERT_EQ(churn.activate(THR_NEW_LWP | THR_JOINABLE, 4), 0);
  EXPECT_EQ(churn.wait(), 0);
}

}  // namespace
