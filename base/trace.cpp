/*
 * Formats printf-style messages into a bounded stack buffer, puts a fixed tag in front, and passes
 * the text to the process log at info, warn or error level with no source location. Each public
 * function opens its own va_list, hands it once to the shared formatter, and closes it before
 * logging.
 */
#include <tessel/trace.h>

#include <tessel/platform/log/log_process.h>

#include <cstdarg>
#include <cstdio>

namespace Tessel {
namespace {

const int kTraceBufferSize = 4096;
const int kTraceLimit = kTraceBufferSize - 1;  // characters the formatter may write
const int kTraceCut = kTraceLimit - 1;         // length kept when the limit is reached
const char kPrefix[] = "[Frame]";

std::string Format(const char* fmt, va_list args) {
  char buffer[kTraceBufferSize];
  int n = fmt != nullptr ? std::vsnprintf(buffer, sizeof(buffer), fmt, args) : 0;
  // A negative result from vsnprintf, which signals an encoding error, keeps only the prefix. A
  // null fmt has the same effect.
  if (n < 0) n = 0;
  // Example: text that would need 5000 characters gives n = 5000, which is at least 4095, so 4094
  // characters are kept after the prefix.
  if (n >= kTraceLimit) n = kTraceCut;
  std::string text;
  text.reserve(sizeof(kPrefix) - 1 + static_cast<std::size_t>(n));
  text.append(kPrefix).append(buffer, static_cast<std::size_t>(n));
  return text;
}

}  // namespace

// Logs at error level with code 0. TraceError is the variant that takes a code.
void Trace(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = Format(fmt, args);
  va_end(args);
  LogProcess::Error(0, text, LocationInfo::getLocationUnavailable());
}

void TraceInfo(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = Format(fmt, args);
  va_end(args);
  LogProcess::Info(text, LocationInfo::getLocationUnavailable());
}

void TraceWarn(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = Format(fmt, args);
  va_end(args);
  LogProcess::Warn(text, LocationInfo::getLocationUnavailable());
}

void TraceError(unsigned long code, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = Format(fmt, args);
  va_end(args);
  LogProcess::Error(code, text, LocationInfo::getLocationUnavailable());
}

std::string Itoa(int value) { return std::to_string(value); }

}  // namespace Tessel
