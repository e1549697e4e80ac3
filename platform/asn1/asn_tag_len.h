// Identifier and length octets (X.690 8.1.2, 8.1.3).
//
// A tag is kept as its identifier octets read as one big-endian number, so
// the common one-octet tags compare directly: 0x30 SEQUENCE, 0xA1 [1]
// constructed, 0x80 [0] primitive.  Tags of up to four identifier octets are
// supported.
//
// Every decoder adds the octets it consumes to `bytesDecoded` and throws a
// CSM_Exception* on malformed or truncated input.
#ifndef TESSEL_PLATFORM_ASN1_ASN_TAG_LEN_H_
#define TESSEL_PLATFORM_ASN1_ASN_TAG_LEN_H_

#include <tessel/platform/asn1/asn_buf.h>

enum AsnTagClass { UNIV = 0x00, APPL = 0x40, CNTX = 0x80, PRIV = 0xC0 };
enum AsnTagForm { PRIM = 0x00, CONS = 0x20 };

enum AsnUnivTagCode {
  BOOLEAN_TAG_CODE = 1,
  INTEGER_TAG_CODE = 2,
  BITSTRING_TAG_CODE = 3,
  OCTETSTRING_TAG_CODE = 4,
  NULLTYPE_TAG_CODE = 5,
  OID_TAG_CODE = 6,
  REAL_TAG_CODE = 9,
  ENUM_TAG_CODE = 10,
  UTF8STRING_TAG_CODE = 12,
  SEQ_TAG_CODE = 16,
  SET_TAG_CODE = 17,
};

// The tags the runtime's own types use.
const AsnTag ASN_TAG_EOC = 0x00;
const AsnTag ASN_TAG_BOOLEAN = 0x01;
const AsnTag ASN_TAG_INTEGER = 0x02;
const AsnTag ASN_TAG_OCTETS = 0x04;
const AsnTag ASN_TAG_OCTETS_CONS = 0x24;
const AsnTag ASN_TAG_NULL = 0x05;
const AsnTag ASN_TAG_REAL = 0x09;
const AsnTag ASN_TAG_SEQ = 0x30;
const AsnTag ASN_TAG_SET = 0x31;

// The tag of class `cls`, form `form` and number `code` (code < 2^21).
constexpr AsnTag AsnMakeTag(AsnTagClass cls, AsnTagForm form, unsigned code) {
  return code < 31 ? static_cast<AsnTag>(cls | form | code)
         : code < 0x80 ? static_cast<AsnTag>(((cls | form | 0x1F) << 8) | code)
         : code < 0x4000
             ? static_cast<AsnTag>(((cls | form | 0x1F) << 16) | ((0x80 | (code >> 7)) << 8) |
                                   (code & 0x7F))
             : static_cast<AsnTag>(((cls | form | 0x1F) << 24) | ((0x80 | (code >> 14)) << 16) |
                                   ((0x80 | ((code >> 7) & 0x7F)) << 8) | (code & 0x7F));
}
// True when the tag's form bit says constructed.
inline bool AsnTagIsConstructed(AsnTag tag) {
  AsnTag first = tag;
  while (first > 0xFF) first >>= 8;
  return (first & CONS) != 0;
}

// ---- tags -----------------------------------------------------------------
// Reads one tag.  Throws at the end of the data or for a tag longer than four
// octets.
AsnTag BDecTagSlow(AsnBuf& b, AsnLen& bytesDecoded);
inline __attribute__((always_inline)) AsnTag BDecTag(AsnBuf& b, AsnLen& bytesDecoded) {
  if (b.Remaining() > 0 && (b.PeekByte() & 0x1F) != 0x1F) {
    ++bytesDecoded;
    return b.GetByte();
  }
  return BDecTagSlow(b, bytesDecoded);
}
// Prepends a one-octet tag; returns 1.
inline AsnLen BEncTag1(AsnBuf& b, unsigned char tag) {
  b.PutByteRvs(tag);
  return 1;
}
// Prepends the identifier octets of `tag`; returns their count.
AsnLen BEncTag(AsnBuf& b, AsnTag tag);

// ---- lengths --------------------------------------------------------------
// Reads a length: the definite value, or INDEFINITE_LEN for 0x80.  Throws for
// the reserved octet 0xFF, a value that does not fit 32 bits, or a definite
// length larger than the octets left in the buffer.
AsnLen BDecLenSlow(AsnBuf& b, AsnLen& bytesDecoded);
inline __attribute__((always_inline)) AsnLen BDecLen(AsnBuf& b, AsnLen& bytesDecoded) {
  unsigned char c = b.PeekByte();
  if (c < 0x80 && b.Remaining() > c) {
    b.GetByte();
    ++bytesDecoded;
    return c;
  }
  return BDecLenSlow(b, bytesDecoded);
}
// Prepends `len` in the definite form with the fewest octets; returns the
// count of length octets written.
inline AsnLen BEncDefLen(AsnBuf& b, AsnLen len) {
  if (len < 0x80) {
    b.PutByteRvs(static_cast<unsigned char>(len));
    return 1;
  }
  AsnLen n = 0;
  do {
    b.PutByteRvs(static_cast<unsigned char>(len));
    len >>= 8;
    ++n;
  } while (len);
  b.PutByteRvs(static_cast<unsigned char>(0x80 | n));
  return n + 1;
}
// Prepends the indefinite-length octet 0x80; returns 1.
inline AsnLen BEncIndefLen(AsnBuf& b) {
  b.PutByteRvs(0x80);
  return 1;
}

// ---- end-of-contents --------------------------------------------------------
// Reads the two end-of-contents octets 00 00; throws (ASN_ERR_EOC) otherwise.
void BDecEoc(AsnBuf& b, AsnLen& bytesDecoded);
// Prepends 00 00; returns 2.
inline AsnLen BEncEoc(AsnBuf& b) {
  b.PutByteRvs(0);
  b.PutByteRvs(0);
  return 2;
}

// Skips one whole TLV (any form, nested indefinite lengths included),
// bounded by the buffer's depth limit.
void BDecSkipTlv(AsnBuf& b, AsnLen& bytesDecoded);

#endif  // TESSEL_PLATFORM_ASN1_ASN_TAG_LEN_H_
