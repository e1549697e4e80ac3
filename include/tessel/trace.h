/// @file
/// Trace log and small-block allocator of the library.
#ifndef TESSEL_TRACE_H_
#define TESSEL_TRACE_H_

#include <string>

/// Lets the compiler check the arguments of a printf-style function.
#if defined(__GNUC__)
#define TESSEL_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define TESSEL_PRINTF(fmt_index, first_arg)
#endif

namespace Tessel {

/// printf-style traces.  The text written is "[Frame]" followed by the
/// formatted message, cut to 4094 characters when it reaches 4095.
/// Trace writes an error record with code 0; TraceError one with `code`.
///@{
void Trace(const char* fmt, ...) TESSEL_PRINTF(1, 2);
void TraceInfo(const char* fmt, ...) TESSEL_PRINTF(1, 2);
void TraceWarn(const char* fmt, ...) TESSEL_PRINTF(1, 2);
void TraceError(unsigned long code, const char* fmt, ...) TESSEL_PRINTF(2, 3);
///@}

/// Decimal text of `value`, with a leading minus sign when negative.
std::string Itoa(int value);

/// Returns a block of at least `size` octets, or null when memory is
/// exhausted.  Blocks up to 128 octets come from per-size pools.
void* Malloc(unsigned int size);

/// Returns a block.  REQUIRES: `size` is the size given to Malloc for it.
void Free(void* block, unsigned int size);

}  // namespace Tessel

#endif  // TESSEL_TRACE_H_
