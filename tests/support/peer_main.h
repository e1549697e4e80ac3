// The peer's side of PeerProcess: what a peer program does once it serves.
// Header-only, so that peers on the platform alone can use it too.
#ifndef TESSEL_TESTS_SUPPORT_PEER_MAIN_H_
#define TESSEL_TESTS_SUPPORT_PEER_MAIN_H_

#include <unistd.h>

#include <cstdio>

namespace tessel_test {

// Says "ready" (the line PeerProcess::WaitReady reads) and returns once the
// test closes this program's standard input.
inline void SayReadyAndServe() {
  std::printf("ready\n");
  std::fflush(stdout);
  char c;
  while (read(0, &c, 1) > 0) {
  }
}

}  // namespace tessel_test

#endif  // TESSEL_TESTS_SUPPORT_PEER_MAIN_H_
