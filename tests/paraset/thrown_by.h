// Test helper: the FRexception an operation throws.
#ifndef TESSEL_TESTS_PARASET_THROWN_BY_H_
#define TESSEL_TESTS_PARASET_THROWN_BY_H_

#include <tessel/paraset.h>

// Runs `op` and returns the FRexception it threw, or 0 when it threw none.
template <typename Op>
int ThrownBy(Op op) {
  try {
    op();
  } catch (Tessel::FRexception e) {
    return static_cast<int>(e);
  }
  return 0;
}

#endif  // TESSEL_TESTS_PARASET_THROWN_BY_H_
