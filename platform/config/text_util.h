// Small text helpers of the configuration stand-ins.
#ifndef TESSEL_PLATFORM_CONFIG_TEXT_UTIL_H_
#define TESSEL_PLATFORM_CONFIG_TEXT_UTIL_H_

#include <string>

namespace config_internal {

// `s` without leading and trailing blanks, tabs and line ends.
inline std::string TrimBlanks(const std::string& s) {
  const char* blanks = " \t\r\n";
  std::size_t b = s.find_first_not_of(blanks);
  if (b == std::string::npos) return std::string();
  std::size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

}  // namespace config_internal

#endif  // TESSEL_PLATFORM_CONFIG_TEXT_UTIL_H_
