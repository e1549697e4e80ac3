/*
 * Tests the small-block pool behind asn_pool::Alloc and Free and the value types allocated through
 * it, with or without TESSEL_ASN_POOL_OFF.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <tessel/platform/asn1/asn1.h>

namespace {

#ifdef TESSEL_ASN_POOL_OFF
const bool kPooled = false;
#else
const bool kPooled = true;
#endif

TEST(AsnPool, BlocksOfEachClassAreDistinctAndReused) {
  // Sizes straddle 16, 64 and 512; each block is fully overwritten and must differ from all
  // others.
  for (std::size_t size : {8u, 16u, 17u, 40u, 64u, 65u, 200u, 512u, 513u, 4096u}) {
    std::set<void*> seen;
    std::vector<void*> blocks;
    for (int i = 0; i < 1000; ++i) {
      void* p = asn_pool::Alloc(size);
      std::memset(p, 0xAB, size);
      EXPECT_TRUE(seen.insert(p).second) << size;
      blocks.push_back(p);
    }
    void* last = blocks.back();
    for (void* p : blocks) asn_pool::Free(p, size);
    void* again = asn_pool::Alloc(size);
    // Pooled blocks come back last-freed-first, so the next Alloc returns the block freed last;
    // sizes above kClasses * kClassSize are not checked.
    if (kPooled && size <= asn_pool::kClasses * asn_pool::kClassSize) {
      EXPECT_EQ(again, last) << size;
    }
    asn_pool::Free(again, size);
  }
}

// Values made in one thread and deleted in another: the deleting thread
// keeps a bounded number of blocks, the rest serve the making thread again.
TEST(AsnPool, ValuesCrossThreadsWithBoundedCaches) {
  // Three times the class-1 bound, so the deleting thread frees more blocks than it may keep.
  const int kCount = static_cast<int>(asn_pool::MaxCached(1)) * 3;
  std::vector<AsnInt*> ints;
  std::vector<AsnOcts*> octs;
  for (int round = 0; round < 3; ++round) {
    std::thread maker([&] {
      for (int i = 0; i < kCount; ++i) {
        ints.push_back(new AsnInt(i));
        octs.push_back(new AsnOcts(std::to_string(i)));
      }
    });
    maker.join();
    std::thread deleter([&] {
      for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(ints[i]->Value(), i);
        EXPECT_EQ(octs[i]->str(), std::to_string(i));
        delete ints[i];
        delete octs[i];
      }
      for (std::size_t cls = 1; cls <= asn_pool::kClasses; ++cls) {
        EXPECT_LE(asn_pool::tFree.count[cls], asn_pool::MaxCached(cls));
      }
    });
    deleter.join();
    ints.clear();
    octs.clear();
  }
  // A value outliving the thread that made it is still deleted normally.
  std::unique_ptr<AsnReal> r;
  std::thread([&] { r.reset(new AsnReal(2.5)); }).join();
  EXPECT_EQ(r->Value(), 2.5);
}

}  // namespace
