/*
 * Caches the configured language in a function-local static instance. The mutex guards both the
 * lazy read and reload(), which only clears the flag so that the next getLanguage() reads the file
 * again.
 */
#include <tessel/platform/textconv/quorv_msg.h>

#include <tessel/platform/config/config_adapter.h>
#include <tessel/platform/config/sys_configure.h>

namespace QUORVcommon {

const char QUORVMsg::kDefaultLanguage[] = "en_US";

QUORVMsg* QUORVMsg::instance() {
  static QUORVMsg msg;
  return &msg;
}

std::string QUORVMsg::getLanguage() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!loaded_) {
    ConfigAdapter cfg;
    std::string language;
    // A failed init leaves the language empty, so the default is used.
    if (cfg.init(SysConfigure::configFilePath()) == 0) {
      cfg.getSysParam("/sysconfigure/", "language", language);
    }
    language_ = language.empty() ? kDefaultLanguage : language;
    loaded_ = true;
  }
  return language_;
}

void QUORVMsg::reload() {
  std::lock_guard<std::mutex> lock(mutex_);
  loaded_ = false;
}

}  // namespace QUORVcommon
