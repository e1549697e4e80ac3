#include "support/free_probe.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

// A sanitizer's runtime owns free(); replacing it there would hand its
// blocks to glibc.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSEL_FREE_PROBE_NO_FREE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define TESSEL_FREE_PROBE_NO_FREE 1
#endif
#endif

#if !defined(TESSEL_FREE_PROBE_DISABLED) && !defined(TESSEL_FREE_PROBE_NO_FREE)
extern "C" void __libc_free(void* p);  // glibc's own free, under the replacement
#endif

namespace tessel_test {
namespace {

constexpr std::size_t kMaxSecret = 256;
std::atomic<bool> g_armed{false};
char g_secret[kMaxSecret];
char g_wiped[kMaxSecret];
std::size_t g_length = 0;
std::atomic<std::size_t> g_withSecret{0};
std::atomic<std::size_t> g_wipedBlocks{0};

bool Holds(const char* block, std::size_t size, const char* pattern, std::size_t length) {
  if (length == 0 || size < length) return false;
  for (std::size_t i = 0; i + length <= size; ++i) {
    if (std::memcmp(block + i, pattern, length) == 0) return true;
  }
  return false;
}

}  // namespace

// Called by the replacements below for every block freed.
void InspectFreedBlock(void* p) {
  if (p == nullptr) return;
  const std::size_t size = ::malloc_usable_size(p);
  char* block = static_cast<char*>(p);
  if (g_armed.load(std::memory_order_acquire)) {
    if (Holds(block, size, g_secret, g_length)) g_withSecret.fetch_add(1);
    if (Holds(block, size, g_wiped, g_length)) g_wipedBlocks.fetch_add(1);
  }
  // Every freed block is cleared, armed or not: a block given out again
  // shows only what was written into it since, never a secret some earlier
  // owner left there.
  std::memset(block, 0, size);
}

bool FreeProbe::Enabled() {
#if defined(TESSEL_FREE_PROBE_DISABLED)
  return false;
#else
  return true;
#endif
}

bool FreeProbe::SeesMalloc() {
#if defined(TESSEL_FREE_PROBE_DISABLED) || defined(TESSEL_FREE_PROBE_NO_FREE)
  return false;
#else
  return true;
#endif
}

FreeProbe::FreeProbe(const std::string& secret) {
  g_length = secret.size() < kMaxSecret ? secret.size() : kMaxSecret;
  std::memcpy(g_secret, secret.data(), g_length);
  std::memset(g_wiped, 0xCC, g_length);
  g_withSecret = 0;
  g_wipedBlocks = 0;
  g_armed.store(true, std::memory_order_release);
}

FreeProbe::~FreeProbe() { g_armed.store(false, std::memory_order_release); }

std::size_t FreeProbe::BlocksWithSecret() const { return g_withSecret.load(); }

std::size_t FreeProbe::BlocksWiped() const { return g_wipedBlocks.load(); }

}  // namespace tessel_test

#if !defined(TESSEL_FREE_PROBE_DISABLED)

namespace {

void* Allocate(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void Release(void* p) {
#if defined(TESSEL_FREE_PROBE_NO_FREE)
  tessel_test::InspectFreedBlock(p);
#endif
  std::free(p);  // the replacement below inspects when there is one
}

}  // namespace

// Replacements of the global allocation functions of the test program.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

#if !defined(TESSEL_FREE_PROBE_NO_FREE)
extern "C" void free(void* p) noexcept {
  tessel_test::InspectFreedBlock(p);
  __libc_free(p);
}
#endif

#endif  // !TESSEL_FREE_PROBE_DISABLED
