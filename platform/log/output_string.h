// The platform's plain text output: one line into the levelled log.
#ifndef TESSEL_PLATFORM_LOG_OUTPUT_STRING_H_
#define TESSEL_PLATFORM_LOG_OUTPUT_STRING_H_

#include <string>

// Writes `text` as one information record.  `toLog` 0 drops the text;
// `withTime` is accepted for the interface (the logger stamps every record).
void QuorvOutputString(const std::string& text, int toLog, int withTime);

#endif  // TESSEL_PLATFORM_LOG_OUTPUT_STRING_H_
