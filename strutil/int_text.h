// Integer syntax shared by the identifier parser and the list splitter.
#ifndef TESSEL_STRUTIL_INT_TEXT_H_
#define TESSEL_STRUTIL_INT_TEXT_H_

namespace Tessel {
namespace strutil {

// True for a non-empty text whose first character is a digit, "+" or "-"
// and whose other characters are digits.  A lone sign counts (value 0).
bool IsIntegerText(const char* text);

// Decimal value as atol reads it (saturating instead of undefined on overflow).
long TextToLong(const char* text);

// Value read by stream extraction into an unsigned long.
unsigned long TextToULong(const char* text);

// True when every octet of `text` is printable ASCII (32..126).
bool IsPrintableText(const char* text);

}  // namespace strutil
}  // namespace Tessel

#endif  // TESSEL_STRUTIL_INT_TEXT_H_
