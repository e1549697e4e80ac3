// AsnType: the base of every ASN.1 value.
//
// Virtual operations, in slot order: destructor, Clone, BDec, BEnc, Print,
// typeName.  Besides them every concrete type offers (non-virtually)
//   AsnLen BEncContent(AsnBuf& b);
//       prepends the contents octets; returns their count
//   void BDecContent(AsnBuf& b, AsnTag tag, AsnLen len, AsnLen& bytesDecoded);
//       decodes contents whose tag and length were already read; `len` may be
//       INDEFINITE_LEN (the end-of-contents octets are then consumed too)
//   void PrintXML(std::ostream& os, const char* title = nullptr) const;
#ifndef TESSEL_PLATFORM_ASN1_ASN_TYPE_H_
#define TESSEL_PLATFORM_ASN1_ASN_TYPE_H_

#include <iosfwd>

#include <tessel/platform/asn1/asn_buf.h>

class AsnType {
 public:
  virtual ~AsnType() = default;
  // A new copy of this value; the caller owns it.
  virtual AsnType* Clone() const = 0;
  // Decodes one whole TLV and adds the octets consumed to `bytesDecoded`.
  // Throws CSM_Exception* on malformed input.
  virtual void BDec(AsnBuf& b, AsnLen& bytesDecoded) = 0;
  // Prepends the whole TLV; returns its length.
  virtual AsnLen BEnc(AsnBuf& b) = 0;
  // ASN.1-like text form.
  virtual void Print(std::ostream& os) const = 0;
  virtual const char* typeName() const = 0;

  // Encodes the whole TLV: `bytesEncoded` = its length.  Returns 1, or 0 when
  // the buffer reports a write error.
  int BEncPdu(AsnBuf& b, AsnLen& bytesEncoded);
  // Decodes one whole TLV: `bytesDecoded` = octets consumed.  Returns 1, or 0
  // when decoding throws or the buffer reports a read error.
  int BDecPdu(AsnBuf& b, AsnLen& bytesDecoded);
};

std::ostream& operator<<(std::ostream& os, const AsnType& v);

// What a SEQUENCE OF or a SEQUENCE field needs to know of its type: the
// first identifier octets it accepts (kTag, and kAltTag the constructed form
// where there is one), and whether its Print ends the line.  The default
// suits SEQUENCE types; the runtime's primitive types specialise it.
template <class T>
struct AsnElemTraits {
  static constexpr unsigned char kTag = 0x30, kAltTag = 0x30;
  static bool AcceptsTag(unsigned char firstOctet) { return firstOctet == 0x30; }
  static const bool kPrintEndsLine = true;
};

#endif  // TESSEL_PLATFORM_ASN1_ASN_TYPE_H_
