// BOOLEAN: TRUE encodes as FF, FALSE as 00; any non-zero octet decodes TRUE.
#ifndef TESSEL_PLATFORM_ASN1_ASN_BOOL_H_
#define TESSEL_PLATFORM_ASN1_ASN_BOOL_H_

#include <iosfwd>

#include <tessel/platform/asn1/asn_pool.h>
#include <tessel/platform/asn1/asn_tag_len.h>
#include <tessel/platform/asn1/asn_type.h>

// Holds one bool and converts implicitly to and from bool, so it can stand where a plain bool is
// expected.
class AsnBool final : public AsnType {
 public:
  ASN_POOLED_ALLOCATION

  AsnBool(bool v = false) : value_(v) {}  // NOLINT: implicit by design
  AsnBool& operator=(bool v) {
    value_ = v;
    return *this;
  }
  operator bool() const { return value_; }
  bool Value() const { return value_; }
  void Set(bool v) { value_ = v; }

  AsnType* Clone() const override;
  void BDec(AsnBuf& b, AsnLen& bytesDecoded) override;  // tag 0x01
  AsnLen BEnc(AsnBuf& b) override;
  void Print(std::ostream& os) const override;  // TRUE / FALSE
  const char* typeName() const override { return "AsnBool"; }

  // Writes only the one contents octet and returns 1. BEnc adds the length and tag around it.
  AsnLen BEncContent(AsnBuf& b) const;
  // The tag argument is ignored, and len must be exactly 1.
  void BDecContent(AsnBuf& b, AsnTag tag, AsnLen len, AsnLen& bytesDecoded);
  // Writes <title>TRUE</title> or FALSE and a line end; the title defaults to typeName().
  void PrintXML(std::ostream& os, const char* title = nullptr) const;

 private:
  bool value_;
};

// Tells AsnList which first octet may start a BOOLEAN element. kPrintEndsLine false makes
// AsnList::Print add the line end after each element.
template <>
struct AsnElemTraits<AsnBool> {
  static constexpr unsigned char kTag = 0x01, kAltTag = 0x01;
  static bool AcceptsTag(unsigned char c) { return c == 0x01; }
  static const bool kPrintEndsLine = false;
};

#endif  // TESSEL_PLATFORM_ASN1_ASN_BOOL_H_
