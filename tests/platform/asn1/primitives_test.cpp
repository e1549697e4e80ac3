/*
 * Checks each primitive value type against exact BER octets: values are encoded and compared with
 * hex text, decoded back with the consumed length checked, and fed malformed input that must raise
 * a CSM_Exception with a given code and message. The last tests cover the exception's accessors
 * and the PDU wrappers, which turn exceptions and limits into return values.
 */
#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>

#include <tessel/platform/asn1/asn1.h>
#include "support/ber_hex.h"

namespace {

using tessel_test::DecodeError;
using tessel_test::Encode;
using tessel_test::Hex;
using tessel_test::Octets;

// ---- INTEGER -------------------------------------------------------------------

struct IntCase {
  AsnIntType value;
  const char* octets;
};

// Each case is checked both ways, so the octets must be the minimal form the encoder writes.
class IntegerEncoding : public ::testing::TestWithParam<IntCase> {};

TEST_P(IntegerEncoding, TwosComplementInFewestOctets) {
  AsnInt v(GetParam().value);
  EXPECT_EQ(Encode(v), GetParam().octets);

  // Starting at 12345 shows decoding overwrites the old value.
  AsnInt back(12345);
  AsnLen used = 0;
  EXPECT_EQ(DecodeError(back, GetParam().octets, &used), nullptr);
  EXPECT_EQ(back.Value(), GetParam().value);
  EXPECT_EQ(used, Octets(GetParam().octets).size());
}

// 128 needs a leading 00 because 80 alone has the sign bit set and reads as -128; 0xFFFFFFFF
// likewise takes 5 octets.
INSTANTIATE_TEST_SUITE_P(
    Values, IntegerEncoding,
    ::testing::Values(IntCase{0, "02 01 00"}, IntCase{5, "02 01 05"}, IntCase{127, "02 01 7F"},
                      IntCase{128, "02 02 00 80"}, IntCase{256, "02 02 01 00"},
                      IntCase{-1, "02 01 FF"}, IntCase{-128, "02 01 80"},
                      IntCase{-129, "02 02 FF 7F"}, IntCase{0xFFFFFFFFLL, "02 05 00 FF FF FF FF"},
                      IntCase{LLONG_MAX, "02 08 7F FF FF FF FF FF FF FF"},
                      IntCase{LLONG_MIN, "02 08 80 00 00 00 00 00 00 00"}));

TEST(IntegerDecoding, AcceptsRedundantSignOctetsWithinRange) {
  // Octets that only repeat the sign are accepted, even past 8, while the value fits 64 bits: FF
  // 80 00 ... in 9 octets is LLONG_MIN.
  AsnInt v;
  EXPECT_EQ(DecodeError(v, "02 02 00 05"), nullptr);
  EXPECT_EQ(v.Value(), 5);
  EXPECT_EQ(DecodeError(v, "02 09 FF 80 00 00 00 00 00 00 00"), nullptr);
  EXPECT_EQ(v.Value(), LLONG_MIN);
  EXPECT_EQ(DecodeError(v, "02 0A 00 00 7F FF FF FF FF FF FF FF"), nullptr);
  EXPECT_EQ(v.Value(), LLONG_MAX);
}

struct BadCase {
  const char* octets;
  long code;
  const char* message;
};

// Decodes into a fresh T and requires exactly c's code and message.
template <class T>
void ExpectDecodeFails(const BadCase& c) {
  T v;
  std::unique_ptr<CSM_Exception> e = DecodeError(v, c.octets);
  ASSERT_NE(e, nullptr) << c.octets;
  EXPECT_EQ(e->GetCode(), c.code) << c.octets;
  EXPECT_EQ(e->GetMessage(), c.message) << c.octets;
}

TEST(IntegerDecoding, RejectsMalformedContents) {
  // Nine-octet values that do not fit 64 signed bits fail: 01 00 ... is 2^64 and 00 FF ... is 2^64
  // - 1.
  const BadCase cases[] = {
      {"02 00", ASN_ERR_INT, "AsnInt::BDecContent: ERROR - INTEGER with no contents octets"},
      {"02 09 01 00 00 00 00 00 00 00 00", ASN_ERR_INT,
       "AsnInt::BDecContent: ERROR - INTEGER too large for 64 bits"},
      {"02 09 00 FF FF FF FF FF FF FF FF", ASN_ERR_INT,
       "AsnInt::BDecContent: ERROR - INTEGER too large for 64 bits"},
      {"02 80 01 00 00", ASN_ERR_INT, "AsnInt::BDecContent: ERROR - indefinite length on INTEGER"},
      {"02 02 01", ASN_ERR_LEN, "BDecLen: ERROR - length exceeds the octets present"},
      {"04 01 01", ASN_ERR_WRONG_TAG, "AsnInt::BDec: ERROR - wrong tag"},
  };
  for (const BadCase& c : cases) ExpectDecodeFails<AsnInt>(c);
}

TEST(IntegerValue, ConvertsAndPrints) {
  AsnInt v = 42;
  AsnIntType x = v;
  EXPECT_EQ(x, 42);
  v = -7;
  std::ostringstream os;
  v.Print(os);
  v.PrintXML(os, "iVal");
  v.PrintXML(os);
  // Without a name, PrintXML uses the type name as the tag.
  EXPECT_EQ(os.str(), "-7<iVal>-7</iVal>\n<AsnInt>-7</AsnInt>\n");
  std::unique_ptr<AsnType> c(v.Clone());
  EXPECT_EQ(static_cast<AsnInt&>(*c).Value(), -7);
}

// ---- OCTET STRING -------------------------------------------------------------------

TEST(OctetString, EncodesPrimitiveWithGeneralLength) {
  AsnOcts s("AB");
  EXPECT_EQ(Encode(s), "04 02 41 42");
  AsnOcts empty;
  EXPECT_EQ(Encode(empty), "04 00");
  AsnOcts big(std::string(200, 'x'));
  AsnBuf b;
  // 200 exceeds 127, so the length takes the long form 81 C8: 1 tag + 2 length + 200 content =
  // 203.
  EXPECT_EQ(big.BEnc(b), 203u);
  EXPECT_EQ(Hex(b.Data(), 3), "04 81 C8");
}

TEST(OctetString, KeepsEmbeddedZeroOctets) {
  AsnOcts s(std::string("a\0b", 3));
  EXPECT_EQ(Encode(s), "04 03 61 00 62");
  AsnOcts back;
  EXPECT_EQ(DecodeError(back, "04 03 61 00 62"), nullptr);
  EXPECT_EQ(back.Len(), 3u);
  // The embedded 00 is kept as content both ways and counted in Len.
  EXPECT_EQ(back, s);
}

struct OctsCase {
  const char* octets;
  const char* text;
};

class OctetStringForms : public ::testing::TestWithParam<OctsCase> {};

TEST_P(OctetStringForms, DecodeJoinsSegments) {
  // Starting from "old" shows decoding replaces the contents; constructed 24 forms, definite,
  // indefinite or nested, are joined in order.
  AsnOcts v("old");
  AsnLen used = 0;
  ASSERT_EQ(DecodeError(v, GetParam().octets, &used), nullptr);
  EXPECT_EQ(v.str(), GetParam().text);
  EXPECT_EQ(used, Octets(GetParam().octets).size());
}

INSTANTIATE_TEST_SUITE_P(
    Forms, OctetStringForms,
    ::testing::Values(OctsCase{"04 03 41 42 43", "ABC"}, OctsCase{"04 00", ""},
                      OctsCase{"04 81 03 41 42 43", "ABC"},
                      OctsCase{"24 08 04 02 41 42 04 02 43 44", "ABCD"},
                      OctsCase{"24 80 04 01 41 04 01 42 00 00", "AB"},
                      OctsCase{"24 80 24 80 04 01 41 00 00 24 03 04 01 42 00 00", "AB"},
                      OctsCase{"24 00", ""}, OctsCase{"24 80 00 00", ""}));

TEST(OctetString, RejectsMalformedSegments) {
  // In the overrun case 03 leaves room for the 04 02 header but not its 2 content octets.
  const BadCase cases[] = {
      {"24 03 02 01 00", ASN_ERR_OCTS,
       "AsnOcts::BDecContent: ERROR - segment of a constructed OCTET STRING is not an OCTET STRING"},
      {"24 03 04 02 41 42", ASN_ERR_OCTS,
       "AsnOcts::BDecContent: ERROR - segments overrun the constructed OCTET STRING"},
      {"04 80 41 00 00", ASN_ERR_OCTS,
       "AsnOcts::BDecContent: ERROR - indefinite length on a primitive OCTET STRING"},
      {"24 80 04 80 41 00 00 00 00", ASN_ERR_OCTS,
       "AsnOcts::BDecContent: ERROR - indefinite length on a primitive segment"},
      {"24 80 04 01 41", ASN_ERR_EOC, "BDecEoc: ERROR - end of data where end-of-contents was expected"},
      {"04 05 41", ASN_ERR_LEN, "BDecLen: ERROR - length exceeds the octets present"},
      {"02 01 00", ASN_ERR_WRONG_TAG, "AsnOcts::BDec: ERROR - wrong tag"},
  };
  for (const BadCase& c : cases) ExpectDecodeFails<AsnOcts>(c);
}

TEST(OctetString, BoundsNestingOfConstructedSegments) {
  std::string hex;
  // 70 nested indefinite constructed headers; the depth limit stops the descent before the data
  // runs out.
  for (int i = 0; i < 70; ++i) hex += "24 80 ";
  AsnOcts v;
  std::string octets = Octets(hex);
  AsnBuf b(octets.data(), octets.size());
  AsnLen used = 0;
  try {
    v.BDec(b, used);
    FAIL() << "no exception";
  } catch (CSM_Exception* e) {
    std::unique_ptr<CSM_Exception> owned(e);
    EXPECT_EQ(e->GetCode(), ASN_ERR_DEPTH);
    EXPECT_EQ(e->GetMessage(), "AsnBuf: ERROR - constructed values nested too deeply");
  }
  // The depth counter is back at 0 once the exception unwinds.
  EXPECT_EQ(b.Depth(), 0u);
}

TEST(OctetString, PrintsHexAndText) {
  AsnOcts v(std::string("Hi\x01<", 4));
  std::ostringstream os;
  v.Print(os);
  // Print shows every octet in hex, then the text with 01 as '.'; PrintXML escapes '<' but passes
  // 01 through.
  EXPECT_EQ(os.str(), "'4869013C'H -- \"Hi.<\" --");
  std::ostringstream xml;
  v.PrintXML(xml, "sVal");
  EXPECT_EQ(xml.str(), "<sVal>Hi\x01&lt;</sVal>\n");
}

// ---- BOOLEAN and NULL ------------------------------------------------------------

TEST(Boolean, TrueIsFF) {
  AsnBool t(true), f(false);
  EXPECT_EQ(Encode(t), "01 01 FF");
  EXPECT_EQ(Encode(f), "01 01 00");
  AsnBool v;
  // Any nonzero octet decodes as true, while true encodes as FF.
  EXPECT_EQ(DecodeError(v, "01 01 01"), nullptr);
  EXPECT_TRUE(v.Value());
  EXPECT_EQ(DecodeError(v, "01 01 00"), nullptr);
  EXPECT_FALSE(v.Value());
  const BadCase cases[] = {
      {"01 00", ASN_ERR_BOOL, "AsnBool::BDecContent: ERROR - BOOLEAN contents must be one octet"},
      {"01 02 FF FF", ASN_ERR_BOOL, "AsnBool::BDecContent: ERROR - BOOLEAN contents must be one octet"},
      {"01 80 FF 00 00", ASN_ERR_BOOL, "AsnBool::BDecContent: ERROR - BOOLEAN contents must be one octet"},
      {"02 01 FF", ASN_ERR_WRONG_TAG, "AsnBool::BDec: ERROR - wrong tag"},
  };
  for (const BadCase& c : cases) ExpectDecodeFails<AsnBool>(c);
  std::ostringstream os;
  t.Print(os);
  f.PrintXML(os, "bVal");
  EXPECT_EQ(os.str(), "TRUE<bVal>FALSE</bVal>\n");
}

TEST(Null, EmptyContents) {
  AsnNull n;
  EXPECT_EQ(Encode(n), "05 00");
  EXPECT_EQ(DecodeError(n, "05 00"), nullptr);
  ExpectDecodeFails<AsnNull>({"05 01 00", ASN_ERR_NULL, "AsnNull::BDecContent: ERROR - NULL with contents octets"});
  ExpectDecodeFails<AsnNull>({"04 00", ASN_ERR_WRONG_TAG, "AsnNull::BDec: ERROR - wrong tag"});
}

// ---- exception, PDU helpers ----------------------------------------------------------

TEST(CsmException, CarriesCodeSourceAndMessage) {
  CSM_Exception e(-105, "commasn", 77, "AsnValue::BDec: ERROR - wrong tag");
  EXPECT_EQ(e.GetCode(), -105);
  EXPECT_EQ(e.GetFile(), "commasn");
  EXPECT_EQ(e.GetLine(), 77);
  EXPECT_STREQ(e.what(), "AsnValue::BDec: ERROR - wrong tag");
  std::ostringstream os;
  e.Print(os);
  // Print appends code, file and line to the message.
  EXPECT_EQ(os.str(), "AsnValue::BDec: ERROR - wrong tag (code -105, commasn:77)");
}

TEST(Pdu, BEncPduAndBDecPduReportResults) {
  AsnInt v(300);
  AsnBuf b;
  AsnLen n = 0;
  // Returns 1 and sets n to the 4 octets of 02 02 01 2C.
  EXPECT_EQ(v.BEncPdu(b, n), 1);
  EXPECT_EQ(n, 4u);

  AsnBuf small;
  small.SetMaxSize(3);
  // A 3-byte limit cannot hold those 4 octets, so BEncPdu returns 0.
  EXPECT_EQ(v.BEncPdu(small, n), 0);
  EXPECT_TRUE(small.WriteError());

  b.ResetInReadMode();
  AsnInt back;
  EXPECT_EQ(back.BDecPdu(b, n), 1);
  EXPECT_EQ(back.Value(), 300);
  EXPECT_EQ(n, 4u);

  std::string bad = Octets("02 05 01");
  AsnBuf r(bad.data(), bad.size());
  // 02 05 announces 5 content octets but only 1 follows, so BDecPdu returns 0 instead of throwing.
  EXPECT_EQ(back.BDecPdu(r, n), 0);
}

TEST(Pdu, EncodeRespectsTheSizeLimit) {
  AsnOcts v(std::string(1000, 'a'));
  AsnBuf b;
  AsnLen len = 99;
  // 1000 is 0x03E8, so the length is 82 03 E8 and the total 1 + 3 + 1000 = 1004.
  ASSERT_TRUE(AsnEncode(&v, &b, len, 100000));
  EXPECT_EQ(len, 1004u);
  EXPECT_EQ(Hex(b.Data(), 4), "04 82 03 E8");
  // The limit is inclusive: 1004 passes, 1003 fails and sets len to 0.
  EXPECT_TRUE(AsnEncode(&v, &b, len, 1004));
  EXPECT_FALSE(AsnEncode(&v, &b, len, 1003));
  EXPECT_EQ(len, 0u);
  EXPECT_FALSE(AsnEncode(nullptr, &b, len, 100));
  EXPECT_FALSE(AsnEncode(&v, nullptr, len, 100));
}

TEST(Pdu, DecodeTurnsErrorsIntoFailures) {
  struct {
    const char* octets;
    AsnLen maxLen;
    bool ok;
    const char* error;
  } cases[] = {
      {"02 01 05", ASN_NO_LIMIT, true, ""},
      {"02 01 05 00", ASN_NO_LIMIT, false, "AsnDecode: ERROR - octets left after the PDU"},
      {"02 02 05", ASN_NO_LIMIT, false, "BDecLen: ERROR - length exceeds the octets present"},
      {"04 01 05", ASN_NO_LIMIT, false, "AsnInt::BDec: ERROR - wrong tag"},
      {"", ASN_NO_LIMIT, false, "BDecTag: ERROR - end of data where a tag was expected"},
      {"02 01 05", 2, false, "AsnDecode: ERROR - PDU longer than the limit"},
  };
  // Leftover octets or a PDU longer than maxLen fail; on failure error holds the message, on
  // success it stays empty.
  for (const auto& c : cases) {
    std::string in = Octets(c.octets);
    AsnInt v;
    std::string error;
    EXPECT_EQ(AsnDecode(&v, in.data(), static_cast<AsnLen>(in.size()), c.maxLen, &error), c.ok) << c.octets;
    EXPECT_EQ(error, c.error) << c.octets;
    if (c.ok) {
      EXPECT_EQ(v.Value(), 5);
    }
  }
  EXPECT_FALSE(AsnDecode(nullptr, "x", 1));
}

}  // namespace
