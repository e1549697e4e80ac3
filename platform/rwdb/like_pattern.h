// LIKE as the exec-family servers read it: besides '%' and '_', a bracket
// holds a set of characters ("[abc]", "[a-f]", "[^0-9]"), so "[_]", "[%]"
// and "[[]" stand for the character itself.  Internal to drivers.
#ifndef TESSEL_PLATFORM_RWDB_LIKE_PATTERN_H_
#define TESSEL_PLATFORM_RWDB_LIKE_PATTERN_H_

#include <string>

namespace rwdb {

// True when `text` matches `pattern`.  Characters are UTF-8 code points (an
// octet that starts no valid sequence counts as one character); ASCII
// letters match regardless of case.  `escape` (a code point, or -1 for
// none) makes the character after it literal.  A '[' without its closing
// ']' is a literal '['; the first character of a set is taken as a member
// even when it is ']', so "[]]" matches "]".
bool BracketLike(const std::string& pattern, const std::string& text, long escape = -1);

}  // namespace rwdb

#endif  // TESSEL_PLATFORM_RWDB_LIKE_PATTERN_H_
