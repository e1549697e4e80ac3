// INTEGER.  Holds a signed 64-bit value; encodes it in two's complement in
// the fewest octets (X.690 8.3).  Decoding rejects contents that are empty or
// whose value does not fit 64 bits; redundant leading sign octets are accepted.
#ifndef TESSEL_PLATFORM_ASN1_ASN_INT_H_
#define TESSEL_PLATFORM_ASN1_ASN_INT_H_

#include <iosfwd>

#include <tessel/platform/asn1/asn_pool.h>
#include <tessel/platform/asn1/asn_tag_len.h>
#include <tessel/platform/asn1/asn_type.h>

typedef long long AsnIntType;

class AsnInt final : public AsnType {
 public:
  ASN_POOLED_ALLOCATION

  AsnInt(AsnIntType v = 0) : value_(v) {}  // NOLINT: implicit by design
  AsnInt& operator=(AsnIntType v) {
    value_ = v;
    return *this;
  }
  operator AsnIntType() const { return value_; }
  AsnIntType Value() const { return value_; }
  void Set(AsnIntType v) { value_ = v; }

  AsnType* Clone() const override;
  void BDec(AsnBuf& b, AsnLen& bytesDecoded) override;  // tag 0x02
  AsnLen BEnc(AsnBuf& b) override;
  void Print(std::ostream& os) const override;           // decimal
  const char* typeName() const override { return "AsnInt"; }

  AsnLen BEncContent(AsnBuf& b) const;
  void BDecContent(AsnBuf& b, AsnTag tag, AsnLen len, AsnLen& bytesDecoded);
  // <title>decimal</title> and a line end; the title defaults to "AsnInt".
  void PrintXML(std::ostream& os, const char* title = nullptr) const;

 private:
  AsnIntType value_;
};

template <>
struct AsnElemTraits<AsnInt> {
  static constexpr unsigned char kTag = 0x02, kAltTag = 0x02;
  static bool AcceptsTag(unsigned char c) { return c == 0x02; }
  static const bool kPrintEndsLine = false;
};

#endif  // TESSEL_PLATFORM_ASN1_ASN_INT_H_
