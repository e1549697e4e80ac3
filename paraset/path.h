// Reading of positions in parameter paths.
#ifndef TESSEL_PARASET_PATH_H_
#define TESSEL_PARASET_PATH_H_

#include <cstdlib>
#include <string>
#include <string_view>

namespace Tessel {

// The position written in `text`, read as atoi reads it (0 when there is no
// number), without atoi's undefined overflow: glibc's atoi is (int) strtol.
inline int ReadPosition(std::string_view text) {
  std::string digits(text);
  return static_cast<int>(std::strtol(digits.c_str(), nullptr, 10));
}

}  // namespace Tessel

#endif  // TESSEL_PARASET_PATH_H_
