/*
 * Checks the BER REAL codec from three directions: fixed encodings that the encoder must emit
 * exactly, contents octets in every binary, decimal and special form that the decoder must map to
 * one exact double, and round trips over edge values and random bit patterns. Expected and actual
 * doubles are compared by their bit patterns through Bits, so that -0.0 differs from 0.0. Contents
 * and DecodeContents test the contents octets alone. Encode and DecodeError go through the full
 * tag-length-value path. The malformed-input tests catch thrown CSM_Exception pointers and own
 * them so they are deleted.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include <tessel/platform/asn1/asn1.h>
#include "support/ber_hex.h"

namespace {

using tessel_test::DecodeError;
using tessel_test::Encode;
using tessel_test::Hex;
using tessel_test::Octets;

// memcpy reads the double's IEEE bits without breaking aliasing rules; equal bit patterns also
// separate -0.0 from 0.0, which operator== treats as equal.
uint64_t Bits(double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

// Inverse of Bits, used to build doubles from random or hand-made bit patterns.
double FromBits(uint64_t u) {
  double d;
  std::memcpy(&d, &u, sizeof d);
  return d;
}

// Decodes REAL contents octets given in hex.
double Contents(const std::string& hex) {
  // Octets turns the hex text into raw bytes; an empty string gives zero contents octets, which
  // decode as +0.
  std::string c = Octets(hex);
  return AsnReal::DecodeContents(reinterpret_cast<const unsigned char*>(c.data()), c.size());
}

// One value and its full encoding as spaced hex, tag 09 and length included.
struct RealCase {
  double value;
  const char* octets;
};

class RealEncoding : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealEncoding, BinaryBase2OddMantissaFewestOctets) {
  AsnReal v(GetParam().value);
  EXPECT_EQ(Encode(v), GetParam().octets);
  // back starts at a value no case uses, so a decode that never stores a result cannot pass by
  // accident.
  AsnReal back(123.0);
  ASSERT_EQ(DecodeError(back, GetParam().octets), nullptr);
  if (std::isnan(GetParam().value)) {
    EXPECT_TRUE(std::isnan(back.Value()));
  } else {
    // Comparing bits rather than values makes the -0.0 case fail if its sign is lost.
    EXPECT_EQ(Bits(back.Value()), Bits(GetParam().value));
  }
}

// Each finite case is odd mantissa M times 2^E, as in X.690: 80 marks binary base 2 with a
// one-octet exponent, and 81 or C1 a two-octet one. Examples: 1.5 = 3 x 2^-1 gives C0 FF 03; 2^128
// needs exponent 00 80 because 128 does not fit a signed octet; 2^-1074 has exponent FB CE, which
// is -1074. DBL_MAX is (2^53-1) x 2^971. Zero has no contents; the other non-finite values and
// -0.0 take a single special octet.
INSTANTIATE_TEST_SUITE_P(
    Values, RealEncoding,
    ::testing::Values(RealCase{0.0, "09 00"}, RealCase{-0.0, "09 01 43"},
                      RealCase{HUGE_VAL, "09 01 40"}, RealCase{-HUGE_VAL, "09 01 41"},
                      RealCase{std::nan(""), "09 01 42"}, RealCase{1.0, "09 03 80 00 01"},
                      RealCase{0.5, "09 03 80 FF 01"}, RealCase{-1.5, "09 03 C0 FF 03"},
                      RealCase{10.0, "09 03 80 01 05"}, RealCase{256.0, "09 03 80 08 01"},
                      RealCase{std::ldexp(1.0, 127), "09 03 80 7F 01"},
                      RealCase{std::ldexp(1.0, 128), "09 04 81 00 80 01"},
                      RealCase{std::ldexp(1.0, -128), "09 03 80 80 01"},
                      RealCase{std::ldexp(1.0, -129), "09 04 81 FF 7F 01"},
                      RealCase{std::ldexp(1.0, -1074), "09 04 81 FB CE 01"},
                      RealCase{DBL_MAX, "09 0A 81 03 CB 1F FF FF FF FF FF FF"},
                      RealCase{-DBL_MIN, "09 04 C1 FC 02 01"},
                      RealCase{12345.0, "09 04 80 00 30 39"}));

// Contents octets in hex, without tag and length, and the exact double they must decode to.
struct DecodeCase {
  const char* contents;
  double value;
};

class RealDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(RealDecoding, EveryForm) {
  double got = Contents(GetParam().contents);
  EXPECT_EQ(Bits(got), Bits(GetParam().value))
      << GetParam().contents << " gave " << got << " expected " << GetParam().value;
}

// The first octet gives the form. Bit 0x80 marks binary, 0x40 the sign, bits 5-4 the base (00 is
// 2, 01 is 8, 10 is 16) and bits 3-2 a scale factor F, so that value = M x 2^F x base^E. For
// example A0 FF 08 is 8 x 16^-1 = 0.5. Results beyond 53 bits or outside the double range must
// round to nearest, ties to even, down to subnormals or up to infinity.
INSTANTIATE_TEST_SUITE_P(
    Binary, RealDecoding,
    ::testing::Values(
        DecodeCase{"", 0.0}, DecodeCase{"90 01 01", 8.0},              // base 8
        DecodeCase{"A0 01 01", 16.0},                                   // base 16
        DecodeCase{"A0 FF 08", 0.5},                                    // 8 x 16^-1
        DecodeCase{"84 00 01", 2.0},                                    // scale factor 1
        DecodeCase{"AC FF 01", 0.5},                                    // 2^3 x 16^-1
        DecodeCase{"9C 01 05", 320.0},                                  // 5 x 2^3 x 8
        DecodeCase{"82 00 00 01 03", 6.0},                              // three exponent octets
        DecodeCase{"83 01 FE 03", 0.75},                                // long form exponent
        DecodeCase{"83 02 FF FE 03", 0.75}, DecodeCase{"C0 00 05", -5.0},
        DecodeCase{"80 00 00 00 05", 5.0},                              // leading zero octets
        DecodeCase{"80 05 00", 0.0}, DecodeCase{"C0 05 00 00", -0.0},   // zero mantissa
        DecodeCase{"80 00 01 00 00 00 00 00 00 00 01", 18446744073709551616.0},  // 2^64+1
        DecodeCase{"80 00 20 00 00 00 00 00 01", 9007199254740992.0},   // 2^53+1: tie to even
        DecodeCase{"80 00 20 00 00 00 00 00 03", 9007199254740996.0},   // 2^53+3: tie to even
        DecodeCase{"80 00 20 00 00 00 00 00 01 01", 2305843009213693952.0 + 512.0},  // 2^61+257: above the tie
        DecodeCase{"81 04 00 01", HUGE_VAL},                            // overflow
        DecodeCase{"81 03 CB 3F FF FF FF FF FF FF", HUGE_VAL},          // rounds past DBL_MAX
        DecodeCase{"81 F0 00 01", 0.0},                                 // underflow
        DecodeCase{"81 FB CD 01", 0.0},                                 // 2^-1075: tie to 0
        DecodeCase{"81 FB CD 03", 4.9406564584124654e-324 * 2},         // 1.5 x 2^-1074 -> 2
        DecodeCase{"81 FB CD 05", 4.9406564584124654e-324 * 2},         // 2.5 x 2^-1074 -> 2
        DecodeCase{"C1 FB CD 07", -4.9406564584124654e-324 * 4},        // 3.5 x 2^-1074 -> 4
        DecodeCase{"83 09 7F FF FF FF FF FF FF FF FF 01", HUGE_VAL},    // huge exponent
        DecodeCase{"83 09 80 00 00 00 00 00 00 00 00 01", 0.0}));

// A first octet of 01, 02 or 03 selects the NR1, NR2 or NR3 decimal form; the octets after it are
// ASCII text, and the decoded value must be the correctly rounded double, with overflow to
// infinity and underflow to zero.
INSTANTIATE_TEST_SUITE_P(
    Decimal, RealDecoding,
    ::testing::Values(DecodeCase{"01 31 32 33", 123.0}, DecodeCase{"01 20 20 2D 35", -5.0},
                      DecodeCase{"01 2B 30", 0.0}, DecodeCase{"01 2D 30", -0.0},
                      DecodeCase{"02 31 2E 35", 1.5}, DecodeCase{"02 31 2C 35", 1.5},
                      DecodeCase{"02 2E 35", 0.5}, DecodeCase{"02 31 2E", 1.0},
                      DecodeCase{"02 30 2E 31", 0.1},
                      DecodeCase{"03 31 2E 35 45 2D 32", 0.015},
                      DecodeCase{"03 2D 30 2E 45 2B 30", -0.0},
                      DecodeCase{"03 31 2E 65 33 30 38", 1e308},
                      DecodeCase{"03 31 2E 45 34 30 30", HUGE_VAL},
                      DecodeCase{"03 31 2E 45 2D 34 30 30", 0.0},
                      // 4.9406564584124654E-324, the smallest subnormal
                      DecodeCase{"03 34 2E 39 34 30 36 35 36 34 35 38 34 31 32 34 36 35 34 45 2D 33 32 34",
                                 4.9406564584124654e-324}));

// Single special octets: 40 plus infinity, 41 minus infinity, 43 minus zero.
INSTANTIATE_TEST_SUITE_P(Special, RealDecoding,
                         ::testing::Values(DecodeCase{"40", HUGE_VAL}, DecodeCase{"41", -HUGE_VAL},
                                           DecodeCase{"43", -0.0}));

// The short binary form (base 2, one- or two-octet exponent, mantissa of at
// most 53 bits, normal result) and the forms just outside it decode alike:
// exactly where the value fits, rounded to nearest-even where it does not.
TEST(RealDecoding, ShortBinaryFormAndItsNeighbours) {
  // mantissa x 2^exponent must decode to expected; the sign is added in the loop.
  struct {
    uint64_t mantissa;
    int exponent;
    double expected;
  } cases[] = {
      {1, 0, 1.0},
      {5, -200, std::ldexp(5.0, -200)},
      {(uint64_t(1) << 53) - 1, -52, 2.0 - DBL_EPSILON},       // 53 bits
      {(uint64_t(1) << 53) + 1, -53, 1.0},                     // 54 bits, tie to even
      {(uint64_t(1) << 53) + 3, -53, 1.0 + 2 * DBL_EPSILON},   // 54 bits, tie to even
      {1, -1022, DBL_MIN},
      {1, -1074, DBL_TRUE_MIN},
      {3, -1075, 2 * DBL_TRUE_MIN},                            // subnormal tie to even
      {1, 1023, std::ldexp(1.0, 1023)},
      {(uint64_t(1) << 53) - 1, 971, DBL_MAX},
      {1, 1024, HUGE_VAL},
  };
  // Each case is written with one, two and three exponent octets and both signs, so the short form
  // and its longer neighbours must agree bit for bit.
  for (const auto& c : cases) {
    for (int expOctets = 1; expOctets <= 3; ++expOctets) {
      // A one-octet exponent holds only -128 to 127, so larger exponents start at two octets.
      if (expOctets == 1 && (c.exponent < -128 || c.exponent > 127)) continue;
      for (bool negative : {false, true}) {
        unsigned char o[16];
        size_t k = 0;
        // 0x80 marks binary base 2 with F = 0, 0x40 the sign, and the low two bits give the
        // exponent octet count minus one.
        o[k++] = static_cast<unsigned char>(0x80 | (negative ? 0x40 : 0) | (expOctets - 1));
        // Arithmetic right shift writes the exponent as big-endian two's complement; for example
        // -200 in two octets becomes FF 38.
        for (int i = expOctets - 1; i >= 0; --i) o[k++] = static_cast<unsigned char>(c.exponent >> (8 * i));
        // The mantissa takes as few octets as hold it, up to eight, so the top octet is never
        // zero.
        int mantOctets = 1;
        while (mantOctets < 8 && (c.mantissa >> (8 * mantOctets)) != 0) ++mantOctets;
        for (int i = mantOctets - 1; i >= 0; --i) o[k++] = static_cast<unsigned char>(c.mantissa >> (8 * i));
        // Negative encodings must give the negated result, infinity included.
        const double want = negative ? -c.expected : c.expected;
        EXPECT_EQ(Bits(AsnReal::DecodeContents(o, k)), Bits(want))
            << std::hex << c.mantissa << std::dec << " * 2^" << c.exponent << ", exponent octets " << expOctets;
      }
    }
  }
}

// Only isnan is checked, since the special octet 42 carries no payload or sign.
TEST(RealDecoding, NotANumber) { EXPECT_TRUE(std::isnan(Contents("42"))); }

// The first octet chooses the branch, and each malformed input must fail with its own message; the
// code and file name are the same for all of them.
TEST(RealDecoding, RejectsMalformedContents) {
  struct {
    const char* contents;
    const char* message;
  } cases[] = {
      {"B0 00 01", "AsnReal::BDecContent: ERROR - reserved base in binary REAL"},
      {"80", "AsnReal::BDecContent: ERROR - REAL exponent truncated"},
      {"81 00", "AsnReal::BDecContent: ERROR - REAL exponent truncated"},
      {"80 00", "AsnReal::BDecContent: ERROR - REAL mantissa missing"},
      {"83", "AsnReal::BDecContent: ERROR - REAL exponent length missing"},
      {"83 00 01", "AsnReal::BDecContent: ERROR - REAL exponent of zero octets"},
      {"83 05 01 01", "AsnReal::BDecContent: ERROR - REAL exponent truncated"},
      {"40 00", "AsnReal::BDecContent: ERROR - special REAL value with extra octets"},
      {"44", "AsnReal::BDecContent: ERROR - reserved special REAL value"},
      {"04 31", "AsnReal::BDecContent: ERROR - unknown decimal REAL form"},
      {"00 31", "AsnReal::BDecContent: ERROR - unknown decimal REAL form"},
      {"01", "AsnReal::BDecContent: ERROR - decimal REAL without digits"},
      {"01 2D", "AsnReal::BDecContent: ERROR - decimal REAL without digits"},
      {"01 31 2E 35", "AsnReal::BDecContent: ERROR - unexpected character in decimal REAL"},
      {"01 31 41", "AsnReal::BDecContent: ERROR - unexpected character in decimal REAL"},
      {"01 31 20", "AsnReal::BDecContent: ERROR - unexpected character in decimal REAL"},
      {"02 31 35", "AsnReal::BDecContent: ERROR - NR2 REAL without decimal mark"},
      {"02 2E", "AsnReal::BDecContent: ERROR - decimal REAL without digits"},
      {"03 31 2E 35", "AsnReal::BDecContent: ERROR - NR3 REAL without exponent"},
      {"03 31 45", "AsnReal::BDecContent: ERROR - NR3 REAL exponent without digits"},
      {"03 69 6E 66", "AsnReal::BDecContent: ERROR - decimal REAL without digits"},
      {"02 30 78 31 2E 30", "AsnReal::BDecContent: ERROR - NR2 REAL without decimal mark"},
  };
  // Contents must throw; reaching ADD_FAILURE means the input was accepted.
  for (const auto& c : cases) {
    try {
      Contents(c.contents);
      ADD_FAILURE() << c.contents;
    } catch (CSM_Exception* e) {
      // Exceptions are thrown as pointers; owning it here deletes it after the checks.
      std::unique_ptr<CSM_Exception> owned(e);
      EXPECT_EQ(e->GetCode(), ASN_ERR_REAL) << c.contents;
      EXPECT_EQ(e->GetMessage(), c.message) << c.contents;
      EXPECT_EQ(e->GetFile(), "asn-real");
    }
  }
}

// 02 is the INTEGER tag rather than REAL; 09 80 asks for an indefinite length, which REAL rejects
// even with end-of-contents octets present.
TEST(RealDecoding, RejectsBadTagAndLength) {
  AsnReal v;
  std::unique_ptr<CSM_Exception> e = DecodeError(v, "02 01 00");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetMessage(), "AsnReal::BDec: ERROR - wrong tag");
  e = DecodeError(v, "09 80 80 00 01 00 00");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetMessage(), "AsnReal::BDecContent: ERROR - indefinite length on REAL");
}

// The encoder's invariants on one value: base 2, F = 0, odd mantissa without
// leading zero octets, exponent in the fewest octets.
void CheckCanonical(double d) {
  // Sixteen octets hold any double: one header, two exponent and at most seven mantissa octets.
  unsigned char c[16];
  size_t n = AsnReal::EncodeContents(d, c);
  // Zero and non-finite values use no binary form, so there is nothing to check.
  if (d == 0 || !std::isfinite(d)) return;
  ASSERT_GE(n, 3u);
  // The mask 0xBC keeps the binary flag, base bits and scale factor and drops the sign and
  // exponent-length bits.
  EXPECT_EQ(c[0] & 0xBC, 0x80) << d;  // binary, base 2, F = 0
  size_t expLen = (c[0] & 3) + 1;
  // No double's exponent needs more than two octets, so a three-octet form is not canonical.
  ASSERT_LE(expLen, 2u);
  if (expLen == 2) {
    // int16_t sign-extends the big-endian pair; a value that fits -128 to 127 should have used one
    // octet.
    int e = static_cast<int16_t>((c[1] << 8) | c[2]);
    EXPECT_TRUE(e < -128 || e > 127) << d;
  }
  // The first mantissa octet follows the expLen exponent octets and must not be a leading zero.
  EXPECT_NE(c[1 + expLen], 0) << d;
  // An odd last octet means all trailing zero bits have moved into the exponent.
  EXPECT_EQ(c[n - 1] & 1, 1) << d;
}

void CheckRoundTrip(double d) {
  AsnReal v(d);
  AsnBuf b;
  AsnLen len = v.BEnc(b);
  // BEnc fills the buffer for writing; it must be switched to reading before BDec can consume it.
  b.ResetInReadMode();
  AsnReal back;
  AsnLen used = 0;
  back.BDec(b, used);
  // The decoder must consume exactly the octets the encoder produced, tag and length included.
  ASSERT_EQ(used, len);
  ASSERT_EQ(Bits(back.Value()), Bits(d)) << std::hexfloat << d;
}

TEST(RealRoundTrip, EdgeValues) {
  const double values[] = {DBL_MIN, DBL_MAX, -DBL_MAX, DBL_TRUE_MIN, -DBL_TRUE_MIN,
                           DBL_MIN - DBL_TRUE_MIN, std::nextafter(DBL_MIN, 1.0), DBL_EPSILON,
                           1.0 + DBL_EPSILON, 0.1, 1.0 / 3.0, 1e-300, 1e300, 123456789.125};
  for (double d : values) {
    CheckRoundTrip(d);
    CheckCanonical(d);
  }
  // Every power of two, from the smallest subnormal to the largest normal exponent.
  for (int e = -1074; e <= 1023; ++e) CheckRoundTrip(std::ldexp(1.0, e));
}

TEST(RealRoundTrip, RandomBitPatterns) {
  // A fixed seed makes any failing pattern repeat on every run.
  std::mt19937_64 rng(20261212);
  for (int i = 0; i < 200000; ++i) {
    double d = FromBits(rng());
    // NaN is skipped because its single special octet cannot bring back the payload or sign bits.
    if (std::isnan(d)) continue;
    CheckRoundTrip(d);
    // The canonical check runs on one value in sixteen to keep the test fast.
    if (i % 16 == 0) CheckCanonical(d);
  }
  // Subnormals specifically.
  for (int i = 0; i < 20000; ++i) {
    // A zero exponent field with a random 52-bit fraction gives a subnormal (or zero); bit 63 adds
    // a random sign.
    uint64_t frac = rng() & ((uint64_t(1) << 52) - 1);
    CheckRoundTrip(FromBits(frac | (rng() & (uint64_t(1) << 63))));
  }
}

// Other encoders may pick base 8 or 16, a scale factor, or decimal text: each
// must give the same double back.
TEST(RealRoundTrip, OtherBasesAndDecimalGiveTheSameValue) {
  // Each finite nonzero double is written by hand in base 8 and base 16 with a scale factor, and
  // as NR3 text, and all must decode to the original bits.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    double d = FromBits(rng());
    if (!std::isfinite(d) || d == 0) continue;
    int e2;
    // frexp splits the magnitude into a fraction in [0.5, 1) and a power of two.
    double m = std::frexp(std::fabs(d), &e2);             // d = m * 2^e2, 0.5 <= m < 1
    uint64_t n = static_cast<uint64_t>(std::ldexp(m, 53));  // exact: 53-bit mantissa
    // Now |d| = n x 2^e, with n an integer of at most 53 bits.
    int e = e2 - 53;
    for (int baseBits : {3, 4}) {
      // q is e divided by baseBits, rounded toward minus infinity, so that f stays non-negative;
      // for e = -5 and base 8, q = -2 and f = 1, since -5 = 1 + 3 x -2.
      int q = e >= 0 ? e / baseBits : -((-e + baseBits - 1) / baseBits);
      int f = e - q * baseBits;  // 0 .. baseBits-1
      unsigned char c[16];
      size_t k = 0;
      // 0x10 selects base 8 and 0x20 base 16, F sits in bits 3-2, and 0x01 declares a two-octet
      // exponent.
      c[k++] = static_cast<unsigned char>(0x80 | (d < 0 ? 0x40 : 0) | (baseBits == 3 ? 0x10 : 0x20) |
                                          (f << 2) | 0x01);
      // q goes out as a big-endian 16-bit value, which is enough for e between -1074 and 971.
      c[k++] = static_cast<unsigned char>(q >> 8);
      c[k++] = static_cast<unsigned char>(q);
      // All eight mantissa octets are written, so the first is always a zero octet the decoder
      // must accept.
      for (int s = 56; s >= 0; s -= 8) c[k++] = static_cast<unsigned char>(n >> s);
      if (f > 3) continue;  // scale factor has two bits
      ASSERT_EQ(Bits(AsnReal::DecodeContents(c, k)), Bits(d)) << std::hexfloat << d;
    }
    char text[40];
    // "\x03" is the NR3 form octet; the text that follows carries 17 digits after the point,
    // enough to pin down any double.
    int len = std::snprintf(text, sizeof text, "\x03%.17E", d);
    ASSERT_EQ(Bits(AsnReal::DecodeContents(reinterpret_cast<unsigned char*>(text), len)), Bits(d));
  }
}

// Print writes the shortest decimal text that reads back the same, or an ASN.1 value name for
// infinities and NaN; PrintXML wraps the same text in the given element name and ends the line.
TEST(RealPrint, ShortestTextAndSpecialNames) {
  struct {
    double v;
    const char* text;
  } cases[] = {{0.1, "0.1"}, {-0.0, "-0"}, {1e300, "1e+300"}, {2.5, "2.5"},
               {HUGE_VAL, "PLUS-INFINITY"}, {-HUGE_VAL, "MINUS-INFINITY"},
               {std::nan(""), "NOT-A-NUMBER"}};
  for (const auto& c : cases) {
    std::ostringstream os;
    AsnReal(c.v).Print(os);
    EXPECT_EQ(os.str(), c.text);
  }
  std::ostringstream xml;
  AsnReal(2.5).PrintXML(xml, "dVal");
  EXPECT_EQ(xml.str(), "<dVal>2.5</dVal>\n");
}

}  // namespace
