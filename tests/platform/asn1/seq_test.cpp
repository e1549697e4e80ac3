// The SEQUENCE toolkit on a type of its own: what one field list gives (both
// codecs, both print forms, deep copies), and where the two error dialects
// part on malformed input.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include <tessel/platform/asn1/asn1.h>
#include <tessel/platform/asn1/asn_seq_def.h>
#include "support/ber_hex.h"

namespace {

using tessel_test::DecodeError;
using tessel_test::Encode;

// x, an optional explicit [0] label, an optional implicit [1] tag.
struct PointFields {
  AsnInt x;
  AsnOcts* label = nullptr;
  AsnOcts* tag = nullptr;
};
class PeekPoint : public AsnSeq<PeekPoint, PointFields> {};
class ReadPoint : public AsnSeq<ReadPoint, PointFields> {};

template <class P>
constexpr auto PointLayout(const char* name, AsnSeqErrors errors) {
  return AsnSeqFields(name, errors, AsnMandatory(&P::x, "x", -7),
                      AsnExplicit(&P::label, "label", 0xA0, -8),
                      AsnImplicit(&P::tag, "tag", 0x81, 0xA1));
}
constexpr auto AsnSeqLayout(const PeekPoint*) {
  return PointLayout<PeekPoint>("PeekPoint", {"test-peek", -10, -9, AsnSeqErrors::kPeek});
}
constexpr auto AsnSeqLayout(const ReadPoint*) {
  return PointLayout<ReadPoint>("ReadPoint", {"test-read", -10, -9, AsnSeqErrors::kReadAhead});
}

TEST(AsnSeqToolkit, OneFieldListServesCodecPrintAndCopy) {
  ReadPoint p;
  p.x = 5;
  p.label = new AsnOcts(std::string("ab"));
  p.tag = new AsnOcts(std::string("c"));
  EXPECT_EQ(Encode(p), "30 0C 02 01 05 A0 04 04 02 61 62 81 01 63");

  ReadPoint back;
  ASSERT_EQ(
      DecodeError(back, "30 80 02 01 05 A0 80 24 80 04 01 61 00 00 00 00 A1 03 04 01 63 00 00"),
      nullptr);
  EXPECT_EQ(back.x, 5);
  ASSERT_NE(back.label, nullptr);
  EXPECT_EQ(back.label->str(), "a");
  ASSERT_NE(back.tag, nullptr);
  EXPECT_EQ(back.tag->str(), "c");

  ReadPoint copy(p);
  *p.label = std::string("zz");
  EXPECT_EQ(copy.label->str(), "ab");  // deep copy
  copy = back;
  EXPECT_EQ(copy.label->str(), "a");
  std::unique_ptr<AsnType> clone(copy.Clone());
  EXPECT_STREQ(clone->typeName(), "ReadPoint");

  copy.Clear();
  EXPECT_EQ(copy.label, nullptr);
  EXPECT_EQ(copy.tag, nullptr);
  EXPECT_EQ(copy.x, 5);  // mandatory fields stay
  EXPECT_EQ(Encode(copy), "30 03 02 01 05");

  std::ostringstream text;
  copy.Print(text);
  copy.PrintXML(text);
  EXPECT_EQ(text.str(),
            "{ -- SEQUENCE -- ReadPoint\n    x 5,\n    label -- void --,\n    tag -- void --\n}\n"
            "<ReadPoint> SEQUENCE\n<x>5</x>\n<label>-- void --</label>\n<tag>-- void --</tag>\n"
            "</ReadPoint>\n");
}

TEST(AsnSeqToolkit, DecodingReplacesOptionalFields) {
  PeekPoint p;
  p.label = new AsnOcts(std::string("old"));
  ASSERT_EQ(DecodeError(p, "30 03 02 01 01"), nullptr);
  EXPECT_EQ(p.label, nullptr);
}

struct DialectCase {
  const char* hex;
  long peekCode;
  const char* peekMessage;
  long readCode;
  const char* readMessage;
};

// The dialects agree on well-formed input; these inputs show where each
// keeps the codes its module's callers have always seen.
TEST(AsnSeqToolkit, DialectsPartOnMalformedInput) {
  const DialectCase cases[] = {
      // one octet of an end-of-contents pair
      {"30 80 02 01 05 00", -9, "PeekPoint::BDecContent: ERROR - Length discrepancy on sequence", 0,
       "Warning - second octet of EOC not zero"},
      {"30 80 02 01 05 00 01", ASN_ERR_EOC, "BDecEoc: ERROR - non-zero end-of-contents octets", 0,
       "Warning - second octet of EOC not zero"},
      // the contents end where a mandatory field belongs
      {"30 80 00 00", -7, "PeekPoint::BDecContent: ERROR - SEQUENCE is missing non-optional elmt",
       -7, "ERROR - SEQUENCE is missing non-optional elmt"},
      // the data ends inside an indefinite form
      {"30 80 02 01 05", -9, "PeekPoint::BDecContent: ERROR - Length discrepancy on sequence",
       ASN_ERR_TAG, "BDecTag: ERROR - end of data where a tag was expected"},
      // a field no one takes
      {"30 05 02 01 05 05 00", -9, "PeekPoint::BDecContent: ERROR - Length discrepancy on sequence",
       -9, "ERROR - Length discrepancy on sequence"},
      // an explicit wrapper around the wrong type
      {"30 08 02 01 05 A0 03 02 01 01", -8, "Unexpected Tag", -8, "Unexpected Tag"},
      // a definite wrapper longer than its contents
      {"30 09 02 01 05 A0 04 04 01 61 05", -9,
       "PeekPoint::BDecContent: ERROR - Length discrepancy on sequence", -9,
       "ERROR - Length discrepancy on sequence"},
      {"31 00", -10, "PeekPoint::BDec: ERROR - wrong tag", -10,
       "ReadPoint::BDec: ERROR - wrong tag"},
  };
  for (const DialectCase& c : cases) {
    PeekPoint peek;
    ReadPoint read;
    std::unique_ptr<CSM_Exception> peekError = DecodeError(peek, c.hex);
    std::unique_ptr<CSM_Exception> readError = DecodeError(read, c.hex);
    ASSERT_TRUE(peekError && readError) << c.hex;
    EXPECT_EQ(std::make_pair(peekError->GetCode(), peekError->GetMessage()),
              std::make_pair(c.peekCode, std::string(c.peekMessage)))
        << c.hex;
    EXPECT_EQ(std::make_pair(readError->GetCode(), readError->GetMessage()),
              std::make_pair(c.readCode, std::string(c.readMessage)))
        << c.hex;
  }
}

}  // namespace
