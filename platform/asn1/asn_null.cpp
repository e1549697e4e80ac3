/*
 * Encodes, decodes and prints the ASN.1 NULL value, which has no contents octets. BEnc writes a
 * zero length and then the NULL tag, giving 05 00. BDec reads the tag and the length and hands
 * them to BDecContent, which accepts only a zero length. Both decoding errors throw a
 * CSM_Exception allocated with new.
 */
#include <tessel/platform/asn1/asn_null.h>

#include <ostream>

#include <tessel/platform/asn1/csm_exception.h>

AsnType* AsnNull::Clone() const { return new AsnNull(*this); }

AsnLen AsnNull::BEnc(AsnBuf& b) {
  // The length goes in before the tag because the buffer is filled from its end backward. A zero
  // length takes one octet, so with the tag the result is 2.
  AsnLen len = BEncDefLen(b, 0);
  return len + BEncTag1(b, ASN_TAG_NULL);
}

void AsnNull::BDec(AsnBuf& b, AsnLen& bytesDecoded) {
  AsnTag tag = BDecTag(b, bytesDecoded);
  if (tag != ASN_TAG_NULL) {
    throw new CSM_Exception(ASN_ERR_WRONG_TAG, "asn-null", __LINE__, "AsnNull::BDec: ERROR - wrong tag");
  }
  AsnLen len = BDecLen(b, bytesDecoded);
  BDecContent(b, tag, len, bytesDecoded);
}

void AsnNull::BDecContent(AsnBuf&, AsnTag, AsnLen len, AsnLen&) {
  // A nonzero length is rejected without reading or skipping the contents octets it announces.
  if (len != 0) {
    throw new CSM_Exception(ASN_ERR_NULL, "asn-null", __LINE__,
                            "AsnNull::BDecContent: ERROR - NULL with contents octets");
  }
}

void AsnNull::Print(std::ostream& os) const { os << "NULL"; }

void AsnNull::PrintXML(std::ostream& os, const char* title) const {
  // With no title the element is named after typeName, giving <AsnNull>NULL</AsnNull>.
  const char* name = title ? title : typeName();
  os << "<" << name << ">NULL</" << name << ">" << std::endl;
}
