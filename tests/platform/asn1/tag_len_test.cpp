/*
 * Checks the BER tag, length and end-of-contents helpers directly on an AsnBuf. BEncDefLen and
 * BEncTag must write the fewest octets and return how many they wrote. BDecLen, BDecTag and
 * BDecEoc must give the value back and add exactly the octets they read to the running count.
 * Malformed or truncated input must throw a CSM_Exception pointer with a fixed code and message.
 * BDecSkipTlv must skip whole values, nested indefinite ones included, up to a depth limit.
 */
#include <gtest/gtest.h>

#include <string>

#include <tessel/platform/asn1/asn1.h>
#include "support/ber_hex.h"

namespace {

using tessel_test::Hex;
using tessel_test::Octets;

// A length and its definite-length encoding as spaced hex.
struct LenCase {
  AsnLen len;
  const char* octets;
};

class DefiniteLength : public ::testing::TestWithParam<LenCase> {};

TEST_P(DefiniteLength, EncodesInFewestOctetsAndDecodesBack) {
  AsnBuf b;
  // The return value is the number of octets written and must match the buffer's length.
  AsnLen n = BEncDefLen(b, GetParam().len);
  EXPECT_EQ(Hex(b), GetParam().octets);
  EXPECT_EQ(n, b.Length());

  // Decoding needs the contents to be present.
  std::string in = Octets(GetParam().octets) + std::string(GetParam().len, '\0');
  // The length octets are followed by len zero octets; used counts only the length octets.
  AsnBuf r(in.data(), in.size());
  AsnLen used = 0;
  EXPECT_EQ(BDecLen(r, used), GetParam().len);
  EXPECT_EQ(used, n);
}

// Up to 127 the short form is one octet; above that, 0x80 plus a count comes first, then the
// length in big-endian octets, so 256 becomes 82 01 00.
INSTANTIATE_TEST_SUITE_P(Lengths, DefiniteLength,
                         ::testing::Values(LenCase{0, "00"}, LenCase{1, "01"}, LenCase{127, "7F"},
                                           LenCase{128, "81 80"}, LenCase{255, "81 FF"},
                                           LenCase{256, "82 01 00"}, LenCase{65535, "82 FF FF"},
                                           LenCase{65536, "83 01 00 00"},
                                           LenCase{0x1000000, "84 01 00 00 00"}));

// 80 alone means indefinite length and uses one octet.
TEST(BDecLen, IndefiniteAndNonMinimalForms) {
  std::string in = Octets("80");
  AsnBuf b(in.data(), in.size());
  AsnLen used = 0;
  EXPECT_EQ(BDecLen(b, used), INDEFINITE_LEN);
  EXPECT_EQ(used, 1u);

  in = Octets("82 00 03 AA BB CC");  // long form with a leading zero octet
  AsnBuf c(in.data(), in.size());
  used = 0;
  // A non-minimal long form is still accepted: the value is 3, and three octets (82 00 03) are
  // counted.
  EXPECT_EQ(BDecLen(c, used), 3u);
  EXPECT_EQ(used, 3u);
}

struct BadInput {
  const char* octets;
  long code;
  const char* message;
};

class BadLength : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadLength, Throws) {
  std::string in = Octets(GetParam().octets);
  AsnBuf b(in.data(), in.size());
  AsnLen used = 0;
  try {
    BDecLen(b, used);
    FAIL() << "no exception";
  } catch (CSM_Exception* e) {
    // Owning the thrown pointer deletes it when the checks finish.
    std::unique_ptr<CSM_Exception> owned(e);
    EXPECT_EQ(e->GetCode(), GetParam().code);
    EXPECT_EQ(e->GetMessage(), GetParam().message);
  }
}

// Each input fails in its own way: no octets, the reserved FF, a length longer than the rest of
// the data, too few length octets, five length octets, and a four-octet length that is still
// rejected as too large.
INSTANTIATE_TEST_SUITE_P(
    Lengths, BadLength,
    ::testing::Values(
        BadInput{"", ASN_ERR_LEN, "BDecLen: ERROR - end of data where a length was expected"},
        BadInput{"FF", ASN_ERR_LEN, "BDecLen: ERROR - reserved length octet 0xFF"},
        BadInput{"05 01 02", ASN_ERR_LEN, "BDecLen: ERROR - length exceeds the octets present"},
        BadInput{"82 01", ASN_ERR_LEN, "BDecLen: ERROR - length octets truncated"},
        BadInput{"81 80", ASN_ERR_LEN, "BDecLen: ERROR - length exceeds the octets present"},
        BadInput{"85 01 00 00 00 00", ASN_ERR_LEN, "BDecLen: ERROR - length too large"},
        BadInput{"84 FF FF FF FF", ASN_ERR_LEN, "BDecLen: ERROR - length too large"}));

struct TagCase {
  const char* octets;
  AsnTag tag;
};

class Tags : public ::testing::TestWithParam<TagCase> {};

// Decoding and then re-encoding must reproduce the input octets, and both directions must count
// every octet.
TEST_P(Tags, DecodeAndEncode) {
  std::string in = Octets(GetParam().octets);
  AsnBuf b(in.data(), in.size());
  AsnLen used = 0;
  EXPECT_EQ(BDecTag(b, used), GetParam().tag);
  EXPECT_EQ(used, in.size());

  AsnBuf out;
  EXPECT_EQ(BEncTag(out, GetParam().tag), in.size());
  EXPECT_EQ(Hex(out), GetParam().octets);
}

// Tag numbers of 31 and up use a first octet with low bits 1F, then base-128 digits with the top
// bit set on every digit but the last: 128 becomes 81 00 and 16385 (1 x 16384 + 0 x 128 + 1)
// becomes 81 80 01.
INSTANTIATE_TEST_SUITE_P(
    Identifiers, Tags,
    ::testing::Values(TagCase{"30", AsnMakeTag(UNIV, CONS, SEQ_TAG_CODE)},
                      TagCase{"02", AsnMakeTag(UNIV, PRIM, INTEGER_TAG_CODE)},
                      TagCase{"A1", AsnMakeTag(CNTX, CONS, 1)},
                      TagCase{"80", AsnMakeTag(CNTX, PRIM, 0)},
                      TagCase{"9F 1F", AsnMakeTag(CNTX, PRIM, 31)},
                      TagCase{"5F 81 00", AsnMakeTag(APPL, PRIM, 128)},
                      TagCase{"7F 81 80 01", AsnMakeTag(APPL, CONS, 16385)}));

// A 1F first octet promises more tag octets; those cases run out of data before the final octet
// without a continuation bit, and the last case needs five octets in all.
TEST(BDecTag, RejectsTruncatedAndOverlongTags) {
  const BadInput cases[] = {
      {"", ASN_ERR_TAG, "BDecTag: ERROR - end of data where a tag was expected"},
      {"1F", ASN_ERR_TAG, "BDecTag: ERROR - tag truncated"},
      {"1F 81", ASN_ERR_TAG, "BDecTag: ERROR - tag truncated"},
      {"1F 81 81 81 01", ASN_ERR_TAG, "BDecTag: ERROR - tag longer than 4 octets"},
  };
  for (const BadInput& c : cases) {
    std::string in = Octets(c.octets);
    AsnBuf b(in.data(), in.size());
    AsnLen used = 0;
    try {
      BDecTag(b, used);
      ADD_FAILURE() << c.octets;
    } catch (CSM_Exception* e) {
      std::unique_ptr<CSM_Exception> owned(e);
      EXPECT_EQ(e->GetCode(), c.code) << c.octets;
      EXPECT_EQ(e->GetMessage(), c.message) << c.octets;
      EXPECT_EQ(e->GetFile(), "asn-tag-len");
    }
  }
}

// Bit 0x20 of the first identifier octet marks a constructed form, for multi-octet tags made with
// AsnMakeTag as well.
TEST(TagForm, ConstructedBitOfFirstOctet) {
  EXPECT_TRUE(AsnTagIsConstructed(0x24));
  EXPECT_FALSE(AsnTagIsConstructed(0x04));
  EXPECT_TRUE(AsnTagIsConstructed(AsnMakeTag(APPL, CONS, 200)));
  EXPECT_FALSE(AsnTagIsConstructed(AsnMakeTag(APPL, PRIM, 200)));
}

// Only two zero octets are accepted; a single octet or empty input throws instead of reading past
// the end.
TEST(BDecEoc, NeedsTwoZeroOctets) {
  struct {
    const char* octets;
    bool ok;
  } cases[] = {{"00 00", true}, {"00 01", false}, {"01 00", false}, {"00", false}, {"", false}};
  for (const auto& c : cases) {
    std::string in = Octets(c.octets);
    AsnBuf b(in.data(), in.size());
    AsnLen used = 0;
    try {
      BDecEoc(b, used);
      EXPECT_TRUE(c.ok) << c.octets;
      EXPECT_EQ(used, 2u);
    } catch (CSM_Exception* e) {
      std::unique_ptr<CSM_Exception> owned(e);
      EXPECT_FALSE(c.ok) << c.octets;
      EXPECT_EQ(e->GetCode(), ASN_ERR_EOC);
    }
  }
  AsnBuf out;
  // BEncEoc writes the two zero octets and returns 2.
  EXPECT_EQ(BEncEoc(out), 2u);
  EXPECT_EQ(Hex(out), "00 00");
}

// The first value is an indefinite SEQUENCE that holds an indefinite [0] wrapper and an OCTET
// STRING; skipping it uses all but the two-octet NULL at the end, which the second skip consumes.
TEST(BDecSkipTlv, SkipsDefiniteAndNestedIndefiniteValues) {
  std::string in = Octets("30 80 A0 80 02 01 05 00 00 04 02 41 42 00 00 05 00");
  AsnBuf b(in.data(), in.size());
  AsnLen used = 0;
  BDecSkipTlv(b, used);
  EXPECT_EQ(used, in.size() - 2);
  BDecSkipTlv(b, used);
  EXPECT_EQ(b.Remaining(), 0u);
}

// One hundred nested indefinite headers with nothing inside must hit the depth limit rather than
// recurse until the data runs out.
TEST(BDecSkipTlv, BoundsNesting) {
  std::string in;
  for (int i = 0; i < 100; ++i) in += Octets("30 80");
  AsnBuf b(in.data(), in.size());
  AsnLen used = 0;
  try {
    BDecSkipTlv(b, used);
    FAIL() << "no exception";
  } catch (CSM_Exception* e) {
    std::unique_ptr<CSM_Exception> owned(e);
    EXPECT_EQ(e->GetCode(), ASN_ERR_DEPTH);
  }
  // The nesting depth is back at zero after the exception, so the buffer is not left in a nested
  // state.
  EXPECT_EQ(b.Depth(), 0u);
}

}  // namespace
