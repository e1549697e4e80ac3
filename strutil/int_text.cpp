/*
 * Checks and converts the decimal text carried in identifier values and list fields; callers test
 * IsIntegerText before converting, since neither converter reports a bad or empty input.
 */
#include "strutil/int_text.h"

#include <cstdlib>
#include <sstream>

namespace Tessel {
namespace strutil {

bool IsIntegerText(const char* text) {
  if (text == nullptr || *text == '\0') return false;
  const char first = *text;
  if (first != '+' && first != '-' && (first < '0' || first > '9')) return false;
  for (const char* p = text + 1; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

long TextToLong(const char* text) {
  // atol is strtol without the defined overflow behaviour.
  return std::strtol(text, nullptr, 10);
}

unsigned long TextToULong(const char* text) {
  std::istringstream in(text);
  unsigned long value = 0;
  in >> value;
  return value;
}

bool IsPrintableText(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    // Octets are read as unsigned, so bytes above 127 fail instead of comparing as negative.
    if (*p < 32 || *p > 126) return false;
  }
  return true;
}

}  // namespace strutil
}  // namespace Tessel
