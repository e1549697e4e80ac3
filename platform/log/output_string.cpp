/*
 * Forwards text as one Info record without a location unless toLog is 0.
 */
#include <tessel/platform/log/output_string.h>

#include <tessel/platform/log/log_process.h>

void QuorvOutputString(const std::string& text, int toLog, int /*withTime*/) {
  if (toLog == 0) return;
  LogProcess::Info(text, LocationInfo::getLocationUnavailable());
}
