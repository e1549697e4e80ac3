// REAL (X.690 8.5), held in a double.
//
// Encoding: 0 as empty contents; -0 as 43; +inf 40; -inf 41; NaN 42; every
// other value in the binary form, base 2, scale factor 0, with an odd
// mantissa and both exponent and mantissa in the fewest octets.  Decoding
// takes every X.690 form: binary with base 2, 8 or 16, any scale factor and
// exponent format (long form included), rounded to nearest-even; decimal
// NR1, NR2 and NR3 (correctly rounded); the special values.  Every finite
// double, subnormals included, comes back exactly.
#ifndef TESSEL_PLATFORM_ASN1_ASN_REAL_H_
#define TESSEL_PLATFORM_ASN1_ASN_REAL_H_

#include <cstddef>
#include <iosfwd>

#include <tessel/platform/asn1/asn_pool.h>
#include <tessel/platform/asn1/asn_tag_len.h>
#include <tessel/platform/asn1/asn_type.h>

class AsnReal final : public AsnType {
 public:
  ASN_POOLED_ALLOCATION

  AsnReal(double v = 0.0) : value_(v) {}  // NOLINT: implicit by design
  AsnReal& operator=(double v) {
    value_ = v;
    return *this;
  }
  operator double() const { return value_; }
  double Value() const { return value_; }
  void Set(double v) { value_ = v; }

  AsnType* Clone() const override;
  void BDec(AsnBuf& b, AsnLen& bytesDecoded) override;  // tag 0x09
  AsnLen BEnc(AsnBuf& b) override;
  // Shortest text that reads back exactly ("0.1", "-0", "1e+300"), or
  // PLUS-INFINITY, MINUS-INFINITY, NOT-A-NUMBER.
  void Print(std::ostream& os) const override;
  const char* typeName() const override { return "AsnReal"; }

  AsnLen BEncContent(AsnBuf& b) const;
  void BDecContent(AsnBuf& b, AsnTag tag, AsnLen len, AsnLen& bytesDecoded);
  // <title>text</title> and a line end; title default "AsnReal".
  void PrintXML(std::ostream& os, const char* title = nullptr) const;

  // The contents octets of `v` (at most 11); returns their count.
  static size_t EncodeContents(double v, unsigned char out[16]);
  // Decodes REAL contents octets; throws CSM_Exception* (ASN_ERR_REAL).
  static double DecodeContents(const unsigned char* p, size_t len);

 private:
  double value_;
};

template <>
struct AsnElemTraits<AsnReal> {
  static constexpr unsigned char kTag = 0x09, kAltTag = 0x09;
  static bool AcceptsTag(unsigned char c) { return c == 0x09; }
  static const bool kPrintEndsLine = false;
};

#endif  // TESSEL_PLATFORM_ASN1_ASN_REAL_H_
