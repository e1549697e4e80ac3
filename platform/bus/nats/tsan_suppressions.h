// For programs built with ThreadSanitizer that use the bus: the NATS client
// library is not instrumented, so its hand-over of messages between its
// threads is invisible and the buffers we then read look like races.
// Accesses made inside libnats, and races whose stack passes through it (its
// callbacks), are not reported; the same for OpenSSL, which libnats drives
// for TLS on its own threads.  Include in one file only.
#ifndef TESSEL_PLATFORM_BUS_NATS_TSAN_SUPPRESSIONS_H_
#define TESSEL_PLATFORM_BUS_NATS_TSAN_SUPPRESSIONS_H_

#if defined(TESSEL_TSAN)
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libnats.so\nrace:libnats.so\n"
         "called_from_lib:libssl.so\nrace:libssl.so\n"
         "called_from_lib:libcrypto.so\nrace:libcrypto.so\n";
}
#endif

#endif  // TESSEL_PLATFORM_BUS_NATS_TSAN_SUPPRESSIONS_H_
