#include <tessel/platform/config/text_util.h>

#include <string.h>

namespace config_internal {

void Wipe(std::string& s) {
  s.resize(s.capacity());
  explicit_bzero(&s[0], s.size());  // not dropped as a dead store
  s.clear();
}

}  // namespace config_internal
