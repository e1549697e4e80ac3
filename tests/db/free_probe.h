// Looks into every block the program frees while armed, to show that a
// secret was overwritten before its memory went back to the allocator.
#ifndef TESSEL_TESTS_DB_FREE_PROBE_H_
#define TESSEL_TESTS_DB_FREE_PROBE_H_

#include <cstddef>
#include <string>

namespace db_test {

class FreeProbe {
 public:
  // Watches for `secret` in blocks freed through operator delete from now
  // until the probe ends.  One probe at a time.
  explicit FreeProbe(const std::string& secret);
  ~FreeProbe();
  FreeProbe(const FreeProbe&) = delete;
  FreeProbe& operator=(const FreeProbe&) = delete;

  // Blocks freed while armed that still held the secret.
  std::size_t BlocksWithSecret() const;
  // Blocks freed while armed that held a run of 0xCC as long as the secret.
  std::size_t BlocksWiped() const;
};

}  // namespace db_test

#endif  // TESSEL_TESTS_DB_FREE_PROBE_H_
