// Looks into every block the program frees while armed, to show that a
// secret was overwritten before its memory went back to the allocator.
//
// The probe replaces the global allocation functions (and, where no
// sanitizer owns it, free()) of the test program that links it.  Builds that
// cannot have them replaced (ThreadSanitizer) define
// TESSEL_FREE_PROBE_DISABLED: the probe then sees nothing, Enabled() is
// false and tests that need it skip.
#ifndef TESSEL_TESTS_SUPPORT_FREE_PROBE_H_
#define TESSEL_TESTS_SUPPORT_FREE_PROBE_H_

#include <cstddef>
#include <string>

namespace tessel_test {

class FreeProbe {
 public:
  // Whether blocks freed through operator delete are seen.
  static bool Enabled();
  // Whether blocks freed through free() are seen too (C libraries' buffers).
  static bool SeesMalloc();

  // Watches for `secret` in freed blocks from now until the probe ends.
  // One probe at a time.
  explicit FreeProbe(const std::string& secret);
  ~FreeProbe();
  FreeProbe(const FreeProbe&) = delete;
  FreeProbe& operator=(const FreeProbe&) = delete;

  // Blocks freed while armed that still held the secret.
  std::size_t BlocksWithSecret() const;
  // Blocks freed while armed that held a run of 0xCC as long as the secret.
  std::size_t BlocksWiped() const;
};

}  // namespace tessel_test

#endif  // TESSEL_TESTS_SUPPORT_FREE_PROBE_H_
