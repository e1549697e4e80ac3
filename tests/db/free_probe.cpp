/*
 * Replaces the program's global operator new and delete so that every block freed through delete
 * is inspected while a FreeProbe is armed. The probe copies the secret and a same-length run of
 * 0xCC into shared buffers, then arms. Release scans each freed block's whole usable size for
 * either pattern and counts the hits before calling free. Counts cover all threads, and one probe
 * at a time may be armed.
 */
#include "free_probe.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace db_test {
namespace {

// Longer secrets are cut to their first 256 bytes, and only that prefix is looked for.
constexpr std::size_t kMaxSecret = 256;
std::atomic<bool> g_armed{false};
char g_secret[kMaxSecret];
char g_wiped[kMaxSecret];
// Not atomic: it is written before the release store to g_armed and read only after an acquire
// load sees true.
std::size_t g_length = 0;
std::atomic<std::size_t> g_withSecret{0};
std::atomic<std::size_t> g_wipedBlocks{0};

// Tries every offset. A zero length or a block shorter than the pattern never matches, so an empty
// secret counts nothing.
bool Holds(const char* block, std::size_t size, const char* pattern, std::size_t length) {
  if (length == 0 || size < length) return false;
  for (std::size_t i = 0; i + length <= size; ++i) {
    if (std::memcmp(block + i, pattern, length) == 0) return true;
  }
  return false;
}

void Inspect(void* p) {
  if (p == nullptr || !g_armed.load(std::memory_order_acquire)) return;
  // The usable size may exceed the size requested, so bytes left in that slack are scanned too.
  const std::size_t size = ::malloc_usable_size(p);
  const char* block = static_cast<const char*>(p);
  // Nothing here allocates, which matters because it runs inside operator delete.
  if (Holds(block, size, g_secret, g_length)) g_withSecret.fetch_add(1);
  if (Holds(block, size, g_wiped, g_length)) g_wipedBlocks.fetch_add(1);
}

void* Allocate(std::size_t size) {
  // A zero-byte request gets one byte so operator new still returns a distinct non-null pointer.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void Release(void* p) {
  Inspect(p);
  std::free(p);
}

}  // namespace

FreeProbe::FreeProbe(const std::string& secret) {
  g_length = secret.size() < kMaxSecret ? secret.size() : kMaxSecret;
  std::memcpy(g_secret, secret.data(), g_length);
  // For an eight-byte secret, the wiped pattern is eight 0xCC bytes.
  std::memset(g_wiped, 0xCC, g_length);
  g_withSecret = 0;
  g_wipedBlocks = 0;
  // Arming last publishes the buffers and the reset counters to any thread whose acquire load sees
  // true.
  g_armed.store(true, std::memory_order_release);
}

FreeProbe::~FreeProbe() { g_armed.store(false, std::memory_order_release); }

std::size_t FreeProbe::BlocksWithSecret() const { return g_withSecret.load(); }

std::size_t FreeProbe::BlocksWiped() const { return g_wipedBlocks.load(); }

}  // namespace db_test

// Replacements of the global allocation functions of this test program.
void* operator new(std::size_t size) { return db_test::Allocate(size); }
void* operator new[](std::size_t size) { return db_test::Allocate(size); }
// The nothrow forms call malloc directly and return null on failure; their blocks are freed
// through the same delete, so they are inspected too.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { db_test::Release(p); }
void operator delete[](void* p) noexcept { db_test::Release(p); }
void operator delete(void* p, std::size_t) noexcept { db_test::Release(p); }
void operator delete[](void* p, std::size_t) noexcept { db_test::Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { db_test::Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { db_test::Release(p); }
