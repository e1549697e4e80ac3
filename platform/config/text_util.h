// Small text helpers of the configuration stand-ins.
#ifndef TESSEL_PLATFORM_CONFIG_TEXT_UTIL_H_
#define TESSEL_PLATFORM_CONFIG_TEXT_UTIL_H_

#include <cstring>
#include <string>

namespace config_internal {

// `s` without leading and trailing blanks, tabs and line ends.  Copies only
// the trimmed text: configuration texts may be passwords, and no temporary
// copy of them is left in freed memory.
inline std::string TrimBlanks(const char* s) {
  const char* blanks = " \t\r\n";
  const char* b = s + std::strspn(s, blanks);
  const char* e = b + std::strlen(b);
  while (e > b && std::strchr(blanks, e[-1]) != nullptr) --e;
  return std::string(b, static_cast<std::size_t>(e - b));
}

// Overwrites every character `s` holds, up to its capacity, and empties it,
// so that its memory goes back to the allocator without the text.
void Wipe(std::string& s);

// Replaces `slot` with `value`, wiping what `slot` held before.
inline void AssignWiped(std::string& slot, std::string&& value) {
  Wipe(slot);
  slot = std::move(value);
}

}  // namespace config_internal

#endif  // TESSEL_PLATFORM_CONFIG_TEXT_UTIL_H_
