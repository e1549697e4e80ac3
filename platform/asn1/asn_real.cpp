/*
 * Encodes and decodes ASN.1 REAL contents octets and prints the value. EncodeContents writes a
 * finite nonzero double in base 2 with an odd mantissa and a one- or two-octet exponent. It writes
 * infinities, NaN and minus zero as one-octet special forms and plus zero as no octets.
 * DecodeContents reads that form directly when the result is exact and normal. Otherwise it hands
 * binary contents to DecodeBinary, which rounds to nearest-even, and character contents to
 * DecodeDecimal, which parses NR1, NR2 or NR3 text in the C locale. BEnc, BDec and BDecContent add
 * the REAL tag and a definite length.
 */
#include <tessel/platform/asn1/asn_real.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <ostream>
#include <string>

#include <tessel/platform/asn1/csm_exception.h>

namespace {

[[noreturn]] void ThrowReal(long line, const char* message) {
  throw new CSM_Exception(ASN_ERR_REAL, "asn-real", line, message);
}

// Significant bits of c: 1 gives 1, 0x80 gives 8, 0 gives 0.
inline int BitLength8(unsigned char c) { return c ? 32 - __builtin_clz(c) : 0; }

// Binary form (X.690 8.5.7): S x N x 2^F x B^E, rounded to the nearest
// double (ties to even).
double DecodeBinary(const unsigned char* p, size_t len) {
  // First octet: bit 7 marks binary, bit 6 is the sign, bits 5-4 the base, bits 3-2 the scale F,
  // and bits 1-0 the exponent length.
  const unsigned char first = p[0];
  const bool negative = (first & 0x40) != 0;
  // Bits per exponent step: base 2, 8 and 16 give 1, 3 and 4; the fourth code is reserved.
  static const int kBaseBits[4] = {1, 3, 4, 0};
  const int baseBits = kBaseBits[(first >> 4) & 3];
  if (!baseBits) ThrowReal(__LINE__, "AsnReal::BDecContent: ERROR - reserved base in binary REAL");
  const int scale = (first >> 2) & 3;

  size_t i = 1;
  // Codes 0 to 2 mean one to three exponent octets; code 3 means the next octet holds the count.
  size_t expLen = (first & 3) + 1;
  if ((first & 3) == 3) {
    if (len < 2) ThrowReal(__LINE__, "AsnReal::BDecContent: ERROR - REAL exponent length missing");
    expLen = p[1];
    i = 2;
    if (expLen == 0) ThrowReal(__LINE__, "AsnReal::BDecContent: ERROR - REAL exponent of zero octets");
  }
  // DecodeContents never passes len 0. This check keeps every exponent octet inside the contents.
  if (expLen > len - i) ThrowReal(__LINE__, "AsnReal::BDecContent: ERROR - REAL exponent truncated");

  // Exponent in two's complement; beyond 2^40 in magnitude the result is
  // 0 or infinity whatever the mantissa, so it saturates there.
  const int64_t kClamp = int64_t(1) << 40;
  // Starting at -1 when the sign bit is set makes the loop build two's complement: a single octet
  // FF gives -1 * 256 + 255 = -1.
  int64_t exponent = (p[i] & 0x80) ? -1 : 0;
  for (size_t k = 0; k < expLen; ++k) {
    exponent = exponent * 256 + p[i + k];
    if (exponent > kClamp || exponent < -kClamp) {
      exponent = exponent > 0 ? kClamp : -kClamp;
      break;
    }
  }
  i += expLen;
  if (i >= len) ThrowReal(__LINE__, "AsnReal::BDecContent: ERROR - REAL mantissa missing");

  while (i < len && p[i] == 0) ++i;  // leading zero octets of N
  // An all-zero mantissa gives a zero carrying the sign bit.
  if (i == len) return negative ? -0.0 : 0.0;

  // N has `bits` significant bits; its top bit has weight 2^top.
  const int64_t bits = static_cast<int64_t>(len - i - 1) * 8 + BitLength8(p[i]);
  // The value is N * 2^F * 2^(E * baseBits). Example: base 8 (first octet 0x90), exponent 1, N 1
  // gives bits 1, top = 0 + 0 + 3 = 3, and a result of 8.
  const int64_t top = bits - 1 + scale + exponent * baseBits;
  double result;
  // From 2^1024 up the value overflows; below 2^-1075 it is under half the smallest subnormal, so
  // it rounds to zero.
  if (top > 1023) {
    result = HUGE_VAL;
  } else if (top < -1075) {
    result = 0.0;
  } else {
    // The first 64 significant bits of N, left-aligned, and whether any
    // bit below them is set.
    uint64_t window = 0;
    int filled = 0;
    bool sticky = false;
    for (size_t k = i; k < len; ++k) {
      // The first octet contributes only its significant bits, so the window starts at N's top
      // bit.
      int nb = (k == i) ? BitLength8(p[k]) : 8;
      unsigned octet = p[k] & ((1u << nb) - 1);
      if (filled + nb <= 64) {
        window = (window << nb) | octet;
        filled += nb;
      } else {
        // Only the bits that fit complete the window; any set bit left over makes the result
        // inexact.
        int take = 64 - filled;
        if (take > 0) {
          window = (window << take) | (octet >> (nb - take));
          filled = 64;
          if (octet & ((1u << (nb - take)) - 1)) sticky = true;
        } else if (octet) {
          sticky = true;
        }
      }
      // Once the window is full and a lower bit is known to be set, later octets cannot change the
      // rounding.
      if (filled == 64 && sticky) break;
    }
    if (filled < 64) window <<= (64 - filled);

    // Bits kept: 53 for a normal result, fewer for a subnormal one.
    const int keep = top >= -1022 ? 53 : static_cast<int>(top + 1075);
    uint64_t mant;
    bool roundBit, rest;
    // With nothing kept, N's top bit is the round bit. The result rounds up to the smallest
    // subnormal only when a lower bit is also set; an exact half goes to the even value, zero.
    if (keep == 0) {
      mant = 0;
      roundBit = true;  // the top bit of N
      rest = (window << 1) != 0 || sticky;
    } else {
      mant = window >> (64 - keep);
      uint64_t below = window << keep;
      roundBit = (below >> 63) != 0;
      rest = (below << 1) != 0 || sticky;
    }
    // Rounds to nearest with ties to even. A carry to 2^keep is simply scaled by ldexp into the
    // next power of two.
    if (roundBit && (rest || (mant & 1))) ++mant;
    // mant's top bit weighs 2^(keep - 1), so scaling by 2^(top - keep + 1) puts it at 2^top.
    result = std::ldexp(static_cast<double>(mant), static_cast<int>(top - keep + 1));
  }
  return negative ? -result : result;
}

// Decimal form (X.690 8.5.8): ISO 6093 NR1, NR2 or NR3 text.
double DecodeDecimal(const unsigned char* p, size_t len) {
  // The low six bits select NR1, NR2 or NR3.
  const int form = p[0] & 0x3F;
  if (form < 1 || form > 3) ThrowReal(__LINE__, "AsnReal::BDecContent: ERROR - unknown decimal REAL form");
  const char* s = reinterpret_cast<const char*>(p + 1);
  const char* end = reinterpret_cast<const char*>(p + len);

  // The text is rebuilt in a form strtod reads: leading blanks dropped, a comma mark turned into
  // '.', and E turned into 'e'.
  std::string text;  // the number as strtod reads it
  text.reserve(len + 1);
  while (s < end && *s == ' ') ++s;
  if (s < end && (*s == '+' || *s == '-')) text += *s++;
  size_t digits = 0;
  while (s < end && *s >= '0' && *s <= '9') {
    text += *s++;
    ++digits;
  }
  bool mark = false;
  // Only NR2 and NR3 take a decimal mark. In NR1 a mark is left unread and fails the end check.
  if (form >= 2 && s < end && (*s == '.' || *s == ',')) {
    mark = true;
    text += '.';
    ++s;
    while (s < end && *s >= '0' && *s <= '9') {
      text += *s++;
      ++digits;
    }
  }
  // digits counts both sides of the mark, so ".5" passes NR2 but "." alone throws.
  if (digits == 0) ThrowReal(__LINE__, "AsnReal::BDecContent: ERROR - decimal REAL without digits");
  if (form == 2 && !mark) ThrowReal(__LINE__, "AsnReal::BDecContent: ERROR - NR2 REAL without decimal mark");
  if (form == 3) {
    if (s == end || (*s != 'E' && *s != 'e')) ThrowReal(__LINE__, "AsnReal::BDecContent: ERROR - NR3 REAL without exponent");
    text += 'e';
    ++s;
    if (s < end && (*s == '+' || *s == '-')) text += *s++;
    size_t expDigits = 0;
    while (s < end && *s >= '0' && *s <= '9') {
      text += *s++;
      ++expDigits;
    }
    if (expDigits == 0) ThrowReal(__LINE__, "AsnReal::BDecContent: ERROR - NR3 REAL exponent without digits");
  }
  // Any trailing character, blanks included, is rejected.
  if (s != end) ThrowReal(__LINE__, "AsnReal::BDecContent: ERROR - unexpected character in decimal REAL");

  // The C locale keeps '.' as the decimal point whatever the process locale. The locale is created
  // once, on the first call.
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return strtod_l(text.c_str(), nullptr, cLocale);
}

}  // namespace

size_t AsnReal::EncodeContents(double v, unsigned char out[16]) {
  if (std::isnan(v)) {
    out[0] = 0x42;
    return 1;
  }
  if (std::isinf(v)) {
    out[0] = v > 0 ? 0x40 : 0x41;
    return 1;
  }
  if (v == 0) {
    if (!std::signbit(v)) return 0;
    out[0] = 0x43;
    return 1;
  }
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t mant = bits & ((uint64_t(1) << 52) - 1);
  int exponent;
  // A subnormal has no implicit bit. A normal double equals its 53-bit mantissa times 2^(biased -
  // 1075).
  if (biased == 0) {
    exponent = -1074;  // subnormal
  } else {
    mant |= uint64_t(1) << 52;
    exponent = biased - 1075;
  }
  // mant is nonzero here because v is not zero. Dropping trailing zeros gives the shortest
  // mantissa: for 1.0, mant 2^52 with exponent -52 becomes mant 1 with exponent 0.
  const int tz = __builtin_ctzll(mant);  // odd mantissa
  mant >>= tz;
  exponent += tz;

  // 0x80 means binary, base 2, scale 0; 0x40 is added for a negative value.
  unsigned char firstOctet = (bits >> 63) ? 0xC0 : 0x80;
  size_t n = 1;
  // Exponents from -128 to 127 take one octet. Others take two octets with bit 0 of the first
  // octet set. Double exponents here lie within -1074..1023, so two octets always suffice.
  if (exponent >= -128 && exponent <= 127) {
    out[n++] = static_cast<unsigned char>(exponent);
  } else {
    firstOctet |= 0x01;
    out[n++] = static_cast<unsigned char>(exponent >> 8);
    out[n++] = static_cast<unsigned char>(exponent);
  }
  out[0] = firstOctet;
  // The mantissa has at most 53 bits, so at most 7 octets, and out never holds more than 1 + 2 + 7
  // = 10. Example: 1.0 gives 80 00 01.
  const int mantOctets = (64 - __builtin_clzll(mant) + 7) / 8;
  for (int k = mantOctets - 1; k >= 0; --k) out[n++] = static_cast<unsigned char>(mant >> (8 * k));
  return n;
}

double AsnReal::DecodeContents(const unsigned char* p, size_t len) {
  // Empty contents mean plus zero.
  if (len == 0) return 0.0;
  const unsigned char first = p[0];
  // The form this runtime writes (base 2, scale 0, exponent of one or two
  // octets, mantissa of at most 53 bits) with a normal result is exact as
  // it stands: no rounding needed.
  if ((first & 0xBE) == 0x80) {
    const size_t expLen = (first & 1) + 1;
    // There must be at least one and at most seven mantissa octets.
    if (len > expLen + 1 && len - 1 - expLen <= 7) {
      // The first exponent octet is signed; a second octet is added unsigned.
      int exponent = static_cast<signed char>(p[1]);
      if (expLen == 2) exponent = exponent * 256 + p[2];
      uint64_t mantissa = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      if (len - 1 - expLen == 7) {
        // Seven octets, read as one word with the exponent's last octet before them.
        uint64_t word;
        // After the byte swap the exponent octet is the top byte, which the mask clears.
        std::memcpy(&word, p + expLen, sizeof word);
        mantissa = __builtin_bswap64(word) & 0x00FFFFFFFFFFFFFFull;
      } else
#endif
      {
        for (size_t k = 1 + expLen; k < len; ++k) mantissa = (mantissa << 8) | p[k];
      }
      // A zero mantissa, or one over 53 bits, goes to DecodeBinary for zero or rounding.
      if (mantissa != 0 && mantissa < (uint64_t(1) << 53)) {
        const int top = 63 - __builtin_clzll(mantissa) + exponent;
        // Only normal results take this path; subnormal and overflowing ones need rounding.
        if (top >= -1022 && top <= 1023) {
          // 2^exponent as a double where it is one; the product is exact.
          double v = static_cast<double>(mantissa);
          // Inside the normal exponent range the scale is built directly as 2^exponent; for 80 00
          // 01 the bits are 1023 << 52, which is 1.0.
          if (exponent >= -1022 && exponent <= 1023) {
            double scale;
            const uint64_t bits = static_cast<uint64_t>(exponent + 1023) << 52;
            std::memcpy(&scale, &bits, sizeof scale);
            v *= scale;
          } else {
            v = std::ldexp(v, exponent);
          }
          return (first & 0x40) ? -v : v;
        }
      }
    }
  }
  if (first & 0x80) return DecodeBinary(p, len);
  // Bits 7-6 equal to 01 mean a special value; 00 means decimal text.
  if (first & 0x40) {
    if (len != 1) ThrowReal(__LINE__, "AsnReal::BDecContent: ERROR - special REAL value with extra octets");
    switch (first) {
      case 0x40: return HUGE_VAL;
      case 0x41: return -HUGE_VAL;
      case 0x42: return std::nan("");
      case 0x43: return -0.0;
      default: ThrowReal(__LINE__, "AsnReal::BDecContent: ERROR - reserved special REAL value");
    }
  }
  return DecodeDecimal(p, len);
}

AsnType* AsnReal::Clone() const { return new AsnReal(*this); }

AsnLen AsnReal::BEncContent(AsnBuf& b) const {
  unsigned char octets[16];
  // At most 10 of the 16 octets are written.
  size_t n = EncodeContents(value_, octets);
  b.PutSegRvs(octets, n);
  return static_cast<AsnLen>(n);
}

AsnLen AsnReal::BEnc(AsnBuf& b) {
  AsnLen len = BEncContent(b);
  len += BEncDefLen(b, len);
  return len + BEncTag1(b, ASN_TAG_REAL);
}

void AsnReal::BDec(AsnBuf& b, AsnLen& bytesDecoded) {
  AsnTag tag = BDecTag(b, bytesDecoded);
  if (tag != ASN_TAG_REAL) {
    throw new CSM_Exception(ASN_ERR_WRONG_TAG, "asn-real", __LINE__, "AsnReal::BDec: ERROR - wrong tag");
  }
  AsnLen len = BDecLen(b, bytesDecoded);
  BDecContent(b, tag, len, bytesDecoded);
}

void AsnReal::BDecContent(AsnBuf& b, AsnTag, AsnLen len, AsnLen& bytesDecoded) {
  // REAL is primitive only, so an indefinite length is an error.
  if (len == INDEFINITE_LEN) ThrowReal(__LINE__, "AsnReal::BDecContent: ERROR - indefinite length on REAL");
  const unsigned char* p = b.GetSeg(len);
  if (!p) ThrowReal(__LINE__, "AsnReal::BDecContent: ERROR - REAL longer than the data");
  // DecodeContents throws before the assignment, so on an error value_ and bytesDecoded are
  // unchanged.
  value_ = DecodeContents(p, len);
  bytesDecoded += len;
}

namespace {

void WriteReal(std::ostream& os, double v) {
  if (std::isnan(v)) {
    os << "NOT-A-NUMBER";
  } else if (std::isinf(v)) {
    os << (v > 0 ? "PLUS-INFINITY" : "MINUS-INFINITY");
  } else {
    char text[32];
    // std::to_chars with no format writes the shortest text that reads back to the same double,
    // and any double fits in 32 characters.
    std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
    os.write(text, r.ptr - text);
  }
}

}  // namespace

void AsnReal::Print(std::ostream& os) const { WriteReal(os, value_); }

void AsnReal::PrintXML(std::ostream& os, const char* title) const {
  const char* name = title ? title : typeName();
  os << "<" << name << ">";
  WriteReal(os, value_);
  os << "</" << name << ">" << std::endl;
}
