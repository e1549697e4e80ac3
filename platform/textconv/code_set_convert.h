// Conversion of text between code sets, over glibc iconv.
//
// Names are those iconv knows: "UTF-8", "GBK" (glibc's table of it is code
// page 936, so 0x80 is the euro sign), "GB18030", "ISO-8859-1", ...  No name
// is ever rewritten into another: "GBK" stays GBK even where GB18030 could
// hold more.  What the target set cannot hold is an error, never dropped or
// replaced (no //IGNORE, no //TRANSLIT).
#ifndef TESSEL_PLATFORM_TEXTCONV_CODE_SET_CONVERT_H_
#define TESSEL_PLATFORM_TEXTCONV_CODE_SET_CONVERT_H_

#include <string>

namespace QUORVGlobalUtils {

// Results of QUORVCodeSetConvert.
enum CodeSetConvertResult {
  CONVERT_OK = 0,
  CONVERT_UNKNOWN_SET = 1,   // no conversion between the two names (a name with
                             // "//" options or an empty one is refused)
  CONVERT_UNMAPPABLE = 2,    // a character of the input has no form in the target set
  CONVERT_INVALID_INPUT = 3, // the input is not valid text of the source set
  CONVERT_INCOMPLETE = 4,    // the input ends inside a character
  CONVERT_FAILED = 5,        // any other failure of iconv
};

// Converts `in` from code set `from` to code set `to` into `out`.  Returns
// CONVERT_OK, or one of the codes above with `out` unchanged.  `in` and
// `out` may be the same string.  Conversion descriptors are kept per thread,
// so repeated conversions do not open them again.
int QUORVCodeSetConvert(const std::string& from, const std::string& to, const std::string& in,
                        std::string& out);

}  // namespace QUORVGlobalUtils

#endif  // TESSEL_PLATFORM_TEXTCONV_CODE_SET_CONVERT_H_
