// Storage of the runtime's small value objects (AsnInt, AsnReal, AsnBool,
// AsnOcts) and list chunks, which a decoder allocates by the ten thousand
// and frees as many: one free list per 16-octet size class (up to 512
// octets) and thread, refilled from and spilled to shared lists a whole
// list at a time, blocks carved from 16 KiB slabs.  A thread keeps at most
// kMaxCachedBytes of blocks a class; past that its list goes to the shared
// lists, so a thread that frees what another allocates does not grow
// without end.
// Slabs stay with the process: the memory is that of the most small values
// ever alive at once.
//
// Builds with AddressSanitizer use plain operator new and delete, so that
// it sees every block; under ThreadSanitizer the pool stays on, so that its
// hand-over of blocks between threads is checked.
#ifndef TESSEL_PLATFORM_ASN1_ASN_POOL_H_
#define TESSEL_PLATFORM_ASN1_ASN_POOL_H_

#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define TESSEL_ASN_POOL_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define TESSEL_ASN_POOL_OFF 1
#endif
#endif

namespace asn_pool {

const std::size_t kClassSize = 16;
const std::size_t kClasses = 32;  // blocks of 16, 32, ... 512 octets
const std::size_t kMaxCachedBytes = 128 * 1024;
// Blocks of class `cls` a thread keeps.
inline std::size_t MaxCached(std::size_t cls) { return kMaxCachedBytes / (cls * kClassSize); }
// True when `count` blocks of class `cls` pass that limit (no division).
inline bool OverCached(std::size_t count, std::size_t cls) {
  return count * cls * kClassSize > kMaxCachedBytes;
}

struct FreeLists {
  void* head[kClasses + 1];
  std::size_t count[kClasses + 1];
};
// This thread's lists; zero until first used, and after the thread's
// exit handler gave them back (`gone` is then set).
// Plain (__thread) and initial-exec: no initialiser to run, and the runtime
// is linked, not loaded later, so the lists sit at a fixed offset from the
// thread pointer.
#define ASN_POOL_TLS __attribute__((tls_model("initial-exec")))
extern __thread FreeLists tFree ASN_POOL_TLS;
extern __thread bool tGone ASN_POOL_TLS;

void* Refill(std::size_t cls);
void FirstBlock();
void Spill(std::size_t cls);
void FreeShared(void* p, std::size_t cls);

// Both are always inlined, so that a constant size folds to its class.
#define ASN_POOL_INLINE inline __attribute__((always_inline))

// A block of at least `n` octets.
ASN_POOL_INLINE void* Alloc(std::size_t n) {
#ifndef TESSEL_ASN_POOL_OFF
  const std::size_t cls = (n + kClassSize - 1) / kClassSize;
  if (cls <= kClasses) {
    FreeLists& f = tFree;
    if (void* p = f.head[cls]) {
      f.head[cls] = *static_cast<void**>(p);
      --f.count[cls];
      return p;
    }
    return Refill(cls);
  }
#endif
  return ::operator new(n);
}

// Gives back a block that Alloc(n) returned.
ASN_POOL_INLINE void Free(void* p, std::size_t n) {
#ifndef TESSEL_ASN_POOL_OFF
  const std::size_t cls = (n + kClassSize - 1) / kClassSize;
  if (cls <= kClasses) {
    if (tGone) return FreeShared(p, cls);
    FreeLists& f = tFree;
    if (!f.head[cls]) FirstBlock();
    *static_cast<void**>(p) = f.head[cls];
    f.head[cls] = p;
    if (OverCached(++f.count[cls], cls)) Spill(cls);
    return;
  }
#else
  (void)n;
#endif
  ::operator delete(p);
}

}  // namespace asn_pool

// Class-wide operator new and delete of a pooled value type.
#define ASN_POOLED_ALLOCATION                                                       \
  static void* operator new(std::size_t n) { return asn_pool::Alloc(n); }           \
  static void operator delete(void* p, std::size_t n) { asn_pool::Free(p, n); }

#endif  // TESSEL_PLATFORM_ASN1_ASN_POOL_H_
