/*
 * Encodes and decodes the BER BOOLEAN. BEnc writes the contents octet, then a definite length,
 * then tag 0x01 into the backwards buffer. BDec checks that tag and reads the length before
 * BDecContent reads the single contents octet.
 */
#include <tessel/platform/asn1/asn_bool.h>

#include <ostream>

#include <tessel/platform/asn1/csm_exception.h>

AsnType* AsnBool::Clone() const { return new AsnBool(*this); }

AsnLen AsnBool::BEncContent(AsnBuf& b) const {
  // TRUE is always written as FF. The length and tag are written after it because the buffer fills
  // from the end.
  b.PutByteRvs(value_ ? 0xFF : 0x00);
  return 1;
}

AsnLen AsnBool::BEnc(AsnBuf& b) {
  AsnLen len = BEncContent(b);
  len += BEncDefLen(b, len);
  return len + BEncTag1(b, ASN_TAG_BOOLEAN);
}

void AsnBool::BDec(AsnBuf& b, AsnLen& bytesDecoded) {
  AsnTag tag = BDecTag(b, bytesDecoded);
  if (tag != ASN_TAG_BOOLEAN) {
    throw new CSM_Exception(ASN_ERR_WRONG_TAG, "asn-bool", __LINE__, "AsnBool::BDec: ERROR - wrong tag");
  }
  AsnLen len = BDecLen(b, bytesDecoded);
  BDecContent(b, tag, len, bytesDecoded);
}

void AsnBool::BDecContent(AsnBuf& b, AsnTag, AsnLen len, AsnLen& bytesDecoded) {
  // Any length but 1 is rejected, including the indefinite form, as is data with no octet left. So
  // GetByte never falls back to its 0 result here.
  if (len != 1 || b.Remaining() < 1) {
    throw new CSM_Exception(ASN_ERR_BOOL, "asn-bool", __LINE__,
                            "AsnBool::BDecContent: ERROR - BOOLEAN contents must be one octet");
  }
  // Any non-zero octet decodes as TRUE, not only FF.
  value_ = b.GetByte() != 0;
  bytesDecoded += 1;
}

void AsnBool::Print(std::ostream& os) const { os << (value_ ? "TRUE" : "FALSE"); }

void AsnBool::PrintXML(std::ostream& os, const char* title) const {
  const char* name = title ? title : typeName();
  os << "<" << name << ">" << (value_ ? "TRUE" : "FALSE") << "</" << name << ">" << std::endl;
}
