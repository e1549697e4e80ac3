// Decoding of BER octets into the common messages, for the tessel program.
#ifndef TESSEL_TOOLS_DECODE_H_
#define TESSEL_TOOLS_DECODE_H_

#include <ostream>
#include <string>
#include <vector>

namespace tesseltool {

enum class MessageKind { kRequest, kResponse, kNotify };

// "request", "response", "notify" -> kind; false for any other word.
bool ParseKind(const std::string& word, MessageKind* kind);
// The class name: "AsnCommonRequest", ...
const char* KindTypeName(MessageKind kind);

// Decodes `octets` as each of `kinds` in turn.  The first that takes all
// the octets is printed to `out` (text, or XML when `xml`); with more than
// one kind to try, a comment line first says which type fitted (and which
// others would have).  When none fits, each decoder's message, code and
// raising place go to `err`.  Returns the exit status: 0 or 1.
int DecodeMessage(const std::string& octets, const std::vector<MessageKind>& kinds, bool xml,
                  std::ostream& out, std::ostream& err);

}  // namespace tesseltool

#endif  // TESSEL_TOOLS_DECODE_H_
