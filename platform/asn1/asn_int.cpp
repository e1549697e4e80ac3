/*
 * Encodes and decodes the BER INTEGER for a signed 64-bit value. BEncContent emits the fewest
 * two's-complement octets into the backwards buffer, and BEnc wraps them in a length and tag 0x02.
 * BDec checks that tag, then BDecContent skips redundant sign octets and sign-extends the rest.
 */
#include <tessel/platform/asn1/asn_int.h>

#include <ostream>

#include <tessel/platform/asn1/csm_exception.h>

AsnType* AsnInt::Clone() const { return new AsnInt(*this); }

AsnLen AsnInt::BEncContent(AsnBuf& b) const {
  // Two's complement, dropping leading octets that only repeat the sign.
  unsigned char octets[8];
  // The loop works on the bit pattern. Shifting back through long long is arithmetic, so a
  // negative value keeps filling with ones.
  unsigned long long u = static_cast<unsigned long long>(value_);
  AsnLen n = 0;
  // Stops once the remaining bits only repeat the top bit of the last octet taken. Example: 128
  // needs 00 80 because 80 alone would read as negative, while -1 is just FF.
  do {
    octets[7 - n] = static_cast<unsigned char>(u);
    u = static_cast<unsigned long long>(static_cast<long long>(u) >> 8);
    ++n;
  } while (n < 8 && !((u == 0 && !(octets[8 - n] & 0x80)) ||
                      (u == ~0ULL && (octets[8 - n] & 0x80))));
  b.PutSegRvs(octets + 8 - n, n);
  return n;
}

AsnLen AsnInt::BEnc(AsnBuf& b) {
  AsnLen len = BEncContent(b);
  len += BEncDefLen(b, len);
  return len + BEncTag1(b, ASN_TAG_INTEGER);
}

void AsnInt::BDec(AsnBuf& b, AsnLen& bytesDecoded) {
  AsnTag tag = BDecTag(b, bytesDecoded);
  if (tag != ASN_TAG_INTEGER) {
    throw new CSM_Exception(ASN_ERR_WRONG_TAG, "asn-int", __LINE__, "AsnInt::BDec: ERROR - wrong tag");
  }
  AsnLen len = BDecLen(b, bytesDecoded);
  BDecContent(b, tag, len, bytesDecoded);
}

void AsnInt::BDecContent(AsnBuf& b, AsnTag, AsnLen len, AsnLen& bytesDecoded) {
  // Zero octets and the indefinite form are both rejected before any contents are consumed.
  if (len == 0 || len == INDEFINITE_LEN) {
    throw new CSM_Exception(ASN_ERR_INT, "asn-int", __LINE__,
                            len ? "AsnInt::BDecContent: ERROR - indefinite length on INTEGER"
                                : "AsnInt::BDecContent: ERROR - INTEGER with no contents octets");
  }
  const unsigned char* p = b.GetSeg(len);
  if (!p) {
    throw new CSM_Exception(ASN_ERR_INT, "asn-int", __LINE__,
                            "AsnInt::BDecContent: ERROR - INTEGER longer than the data");
  }
  // Counts every contents octet, including the sign octets skipped below.
  bytesDecoded += len;
  // Skip octets that only repeat the sign of the next one.
  AsnLen i = 0;
  while (len - i > 1 && ((p[i] == 0x00 && !(p[i + 1] & 0x80)) || (p[i] == 0xFF && (p[i + 1] & 0x80)))) ++i;
  // Example: 00 FF FF FF FF FF FF FF FF keeps its 00, since the next octet has its top bit set.
  // That leaves 9 significant octets, so it throws.
  if (len - i > 8) {
    throw new CSM_Exception(ASN_ERR_INT, "asn-int", __LINE__,
                            "AsnInt::BDecContent: ERROR - INTEGER too large for 64 bits");
  }
  // Starting from all ones sign-extends a negative value. Example: FF 7F decodes to -129.
  unsigned long long u = (p[i] & 0x80) ? ~0ULL : 0;
  for (; i < len; ++i) u = (u << 8) | p[i];
  value_ = static_cast<AsnIntType>(u);
}

void AsnInt::Print(std::ostream& os) const { os << value_; }

void AsnInt::PrintXML(std::ostream& os, const char* title) const {
  const char* name = title ? title : typeName();
  os << "<" << name << ">" << value_ << "</" << name << ">" << std::endl;
}
