/*
 * Builds exact decimals from a long with std::to_string, or from text normalized to
 * "[-]digits[.digits]". Text that does not parse leaves the object null. Example: " 007.10 " gives
 * "7.10", ".5" gives "0.5", and "5." gives "5".
 */
#include <tessel/platform/rwdb/decimal.h>

#include <cctype>
#include <string>

namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

RWDecimalPortable::RWDecimalPortable(long value)
    : null_(false), text_(std::to_string(value)) {}

RWDecimalPortable::RWDecimalPortable(const char* text) {
  if (text == nullptr) return;
  std::string s(text);
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  s = s.substr(b, e - b);
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::string whole, fraction;
  while (i < s.size() && IsDigit(s[i])) whole += s[i++];
  bool point = false;
  if (i < s.size() && s[i] == '.') {
    point = true;
    ++i;
    while (i < s.size() && IsDigit(s[i])) fraction += s[i++];
  }
  // Text with a sign or point but no digits, such as "-" or ".", is rejected here.
  if (i != s.size() || (whole.empty() && fraction.empty())) return;
  const std::size_t nz = whole.find_first_not_of('0');
  whole = nz == std::string::npos ? "0" : whole.substr(nz);
  std::string out = whole;
  if (point && !fraction.empty()) out += "." + fraction;
  // A sign is added only when some digit is non-zero, so "-0.00" gives "0.00".
  if (negative && out.find_first_not_of("0.") != std::string::npos) out = "-" + out;
  null_ = false;
  text_ = out;
}
