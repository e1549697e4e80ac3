// Octets given to the tessel program: read from a file or standard input,
// either as they are (binary BER) or as hex text.
#ifndef TESSEL_TOOLS_INPUT_H_
#define TESSEL_TOOLS_INPUT_H_

#include <cstddef>
#include <cstdio>
#include <string>

namespace tesseltool {

// More than this is refused rather than read into memory.
constexpr std::size_t kMaxInput = 64u << 20;

// Reads all of `path` ("-" is standard input) into *raw.  False with a
// message in *error when the file cannot be opened or read, or is larger
// than kMaxInput.
bool ReadInput(const std::string& path, std::string* raw, std::string* error);
// Same, from an open stream; `name` only labels the messages.
bool ReadStream(std::FILE* in, const std::string& name, std::string* raw, std::string* error);

// Turns what was read into message octets.  Input made only of printable
// characters and white space is taken as hex text: pairs of hex digits,
// white space anywhere between pairs, an optional 0x before a group.  Any
// other input is taken as binary octets, unchanged.  False with a message
// in *error for text that is not hex and for empty input.  *was_hex (when
// not null) tells which form it was.
bool ToOctets(const std::string& raw, std::string* octets, std::string* error, bool* was_hex);

// "30 03 02 01 00": the octets in hex, lower case, separated by blanks,
// `per_line` to a line (0: all on one line); each line after the first
// starts with `indent`.
std::string FormatHex(const std::string& octets, std::size_t per_line = 0,
                      const std::string& indent = std::string());

}  // namespace tesseltool

#endif  // TESSEL_TOOLS_INPUT_H_
