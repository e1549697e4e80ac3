/*
 * Three logging wrappers for error, info and debug. Each asks LogProcess whether its level passes
 * isBackDate and only then forwards the text, with a location, to the matching LogProcess call.
 */
#include "node/node_internal.h"

#include <tessel/platform/log/log_process.h>

namespace Tessel {

// The location comes from __FILE__, __func__ and __LINE__ expanded here, so every entry names this
// wrapper rather than its caller.
void LogError(unsigned long code, const std::string& text) {
  if (LogProcess::isBackDate(LOG_LEVEL_ERROR)) {
    LogProcess::Error(code, text, LocationInfo(__FILE__, __func__, __LINE__));
  }
}

void LogInfo(const std::string& text) {
  if (LogProcess::isBackDate(LOG_LEVEL_INFO)) {
    LogProcess::Info(text, LocationInfo(__FILE__, __func__, __LINE__));
  }
}

void LogDebug(const std::string& text) {
  if (LogProcess::isBackDate(LOG_LEVEL_DEBUG)) {
    LogProcess::Debug(text, LocationInfo(__FILE__, __func__, __LINE__));
  }
}

}  // namespace Tessel
