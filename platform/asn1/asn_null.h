// NULL: empty contents.  Also the empty body of a command without request or
// response.
#ifndef TESSEL_PLATFORM_ASN1_ASN_NULL_H_
#define TESSEL_PLATFORM_ASN1_ASN_NULL_H_

#include <iosfwd>

#include <tessel/platform/asn1/asn_tag_len.h>
#include <tessel/platform/asn1/asn_type.h>

class AsnNull final : public AsnType {
 public:
  AsnType* Clone() const override;
  void BDec(AsnBuf& b, AsnLen& bytesDecoded) override;  // tag 0x05
  AsnLen BEnc(AsnBuf& b) override;
  void Print(std::ostream& os) const override;  // NULL
  const char* typeName() const override { return "AsnNull"; }

  // NULL has no contents octets, so nothing is written and the contents length is 0.
  AsnLen BEncContent(AsnBuf&) const { return 0; }
  // Throws unless len is 0. The buffer and bytesDecoded are left untouched in either case.
  void BDecContent(AsnBuf& b, AsnTag tag, AsnLen len, AsnLen& bytesDecoded);
  void PrintXML(std::ostream& os, const char* title = nullptr) const;
};

template <>
struct AsnElemTraits<AsnNull> {
  // Both tags are 0x05 because NULL has no constructed form, so AcceptsTag takes that single
  // octet.
  static constexpr unsigned char kTag = 0x05, kAltTag = 0x05;
  static bool AcceptsTag(unsigned char c) { return c == 0x05; }
  static const bool kPrintEndsLine = false;
};

#endif  // TESSEL_PLATFORM_ASN1_ASN_NULL_H_
