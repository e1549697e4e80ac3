// For programs built with ThreadSanitizer that use the bus: libzmq is not
// instrumented, so the hand-over of a message between its I/O thread and the
// reading thread (lock-free queues) is invisible, and its socket reads into
// the buffers we then read look like races.  Accesses made inside libzmq are
// not tracked.  Include in exactly one source file of each such program.
#ifndef TESSEL_PLATFORM_BUS_ZMQ_TSAN_SUPPRESSIONS_H_
#define TESSEL_PLATFORM_BUS_ZMQ_TSAN_SUPPRESSIONS_H_

#if defined(TESSEL_TSAN)
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libzmq.so\n"; }
#endif

#endif  // TESSEL_PLATFORM_BUS_ZMQ_TSAN_SUPPRESSIONS_H_
