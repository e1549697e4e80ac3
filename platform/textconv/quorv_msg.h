// The client language of the server.
//
// Read from the system configuration (<language> directly under
// <sysconfigure>, e.g. "zh_CN"); "en_US" when the file or the item is
// missing or empty.  Read once, on first use; reload() reads it again.
#ifndef TESSEL_PLATFORM_TEXTCONV_QUORV_MSG_H_
#define TESSEL_PLATFORM_TEXTCONV_QUORV_MSG_H_

#include <mutex>
#include <string>

namespace QUORVcommon {

class QUORVMsg {
 public:
  // The process's instance; never null.
  static QUORVMsg* instance();

  // The language, e.g. "en_US" or "zh_CN".
  std::string getLanguage();
  // Reads the configuration again.
  void reload();

  static const char kDefaultLanguage[];  // "en_US"

 private:
  QUORVMsg() = default;
  std::mutex mutex_;
  bool loaded_ = false;
  std::string language_;
};

}  // namespace QUORVcommon

#endif  // TESSEL_PLATFORM_TEXTCONV_QUORV_MSG_H_
