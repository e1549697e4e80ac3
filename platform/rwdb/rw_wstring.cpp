/*
 * Converts between UTF-8 text and a wide string that holds one code point in each wchar_t. Decode
 * reads one sequence at a time and moves the caller's position forward. Encode appends the one to
 * four octets of a code point. Any octet that starts no valid sequence, and any code point outside
 * the Unicode range or among the surrogates, becomes U+FFFD in either direction.
 */
#include <tessel/platform/rwdb/rw_wstring.h>

namespace {

const wchar_t kReplacement = 0xFFFD;

// Code point of the UTF-8 sequence at `pos`, advancing `pos`; U+FFFD for an
// octet that starts none (overlong forms and surrogates included).
wchar_t Decode(const std::string& s, std::size_t& pos) {
  const unsigned char c = static_cast<unsigned char>(s[pos++]);
  if (c < 0x80) return c;
  // The lead octet sets how many continuation octets follow. For example 0xE2 needs two. 0xC0,
  // 0xC1 and 0xF5 and above are refused, as are lone continuation octets.
  const int extra = c >= 0xF5 ? -1 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : -1;
  if (extra < 0 || pos + static_cast<std::size_t>(extra) > s.size()) return kReplacement;
  // Keeps the payload bits of the lead octet: 0x1F for a two-octet lead, 0x0F for three, 0x07 for
  // four.
  unsigned long cp = c & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    const unsigned char cc = static_cast<unsigned char>(s[pos + static_cast<std::size_t>(i)]);
    if ((cc & 0xC0) != 0x80) return kReplacement;
    cp = (cp << 6) | (cc & 0x3F);
  }
  static const unsigned long kMin[] = {0, 0x80, 0x800, 0x10000};
  // A sequence longer than its value needs is refused. For example E0 80 80 decodes to 0, which is
  // below 0x800.
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
  // The continuation octets are consumed only on success. On any refusal, decoding restarts at the
  // octet after the lead.
  pos += static_cast<std::size_t>(extra);
  return static_cast<wchar_t>(cp);
}

void Encode(unsigned long cp, std::string& out) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // For example U+20AC gives E2, then 0x80 | 0x02 = 82, then 0x80 | 0x2C = AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

RWWString::RWWString(const RWCString& text, multiByte_) {
  const std::string& s = text.std();
  // Each character takes at least one octet, so the octet count bounds the length.
  s_.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) s_ += Decode(s, pos);
}

RWCString RWWString::toMultiByte() const {
  std::string out;
  out.reserve(s_.size());
  for (wchar_t c : s_) Encode(static_cast<unsigned long>(c), out);
  return RWCString(std::move(out));
}
