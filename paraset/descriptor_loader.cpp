#include "paraset/descriptor_loader.h"

#include <atomic>

namespace Tessel {

namespace {
// Constant-initialised, so a loader set from another file's static
// initialiser is never overwritten.
std::atomic<DescriptorLoader> g_loader{nullptr};
}  // namespace

void SetDescriptorLoader(DescriptorLoader loader) {
  g_loader.store(loader, std::memory_order_release);
}

DescriptorLoader GetDescriptorLoader() { return g_loader.load(std::memory_order_acquire); }

}  // namespace Tessel
