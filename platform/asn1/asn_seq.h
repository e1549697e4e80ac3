// Helpers for hand-written SEQUENCE types.
//
// Encoding an explicitly tagged field:
//   len += BEncExplicit(b, 0xA0, *field);
// Decoding (the contents of a SEQUENCE whose tag and length were read):
//   AsnSeqDecoder d(b, len, "my-module", "MyType");
//   d.Mandatory(name);              // universal field
//   d.Optional(desc, 0xA0);         // explicit [0] field, owned pointer
//   d.MandatoryExplicit(list, 0xA1);
//   d.Finish(bytesDecoded);
// Errors thrown (CSM_Exception*, file as given):
//   ASN_ERR_SEQ_MISSING  "<type>::BDecContent: ERROR - SEQUENCE is missing non-optional elmt"
//   ASN_ERR_UNEXPECTED_TAG "Unexpected Tag" (wrong tag inside an explicit wrapper)
//   ASN_ERR_SEQ_LENGTH   "<type>::BDecContent: ERROR - Length discrepancy on sequence"
#ifndef TESSEL_PLATFORM_ASN1_ASN_SEQ_H_
#define TESSEL_PLATFORM_ASN1_ASN_SEQ_H_

#include <string>

#include "platform/asn1/asn_buf.h"
#include "platform/asn1/asn_tag_len.h"
#include "platform/asn1/asn_type.h"
#include "platform/asn1/csm_exception.h"

// Prepends `wrapperTag`, a definite length and the complete TLV of `field`;
// returns the total length.
template <class F>
AsnLen BEncExplicit(AsnBuf& b, unsigned char wrapperTag, F& field) {
  AsnLen len = field.BEnc(b);
  len += BEncDefLen(b, len);
  return len + BEncTag1(b, wrapperTag);
}

class AsnSeqDecoder {
 public:
  // `len` may be INDEFINITE_LEN.  Counts one nesting level of `b`.
  AsnSeqDecoder(AsnBuf& b, AsnLen len, const char* file, const char* typeName);

  // True when the contents are used up: the length is consumed, or (indefinite
  // form) the next octets are the end-of-contents, which are then consumed.
  bool AtEnd();
  // First identifier octet of the next field (0 at the end of the data).
  unsigned char PeekTag() const { return b_.PeekByte(); }
  // True when a field follows and starts with `tag`.
  bool NextIs(unsigned char tag) { return !AtEnd() && PeekTag() == tag; }

  // A mandatory untagged field: throws ASN_ERR_SEQ_MISSING when the contents
  // ended or the next tag is not one F accepts.
  template <class F>
  void Mandatory(F& field) {
    if (AtEnd() || !AsnElemTraits<F>::AcceptsTag(PeekTag())) Missing();
    Take(field);
  }
  // A mandatory explicitly tagged field.
  template <class F>
  void MandatoryExplicit(F& field, unsigned char wrapperTag) {
    if (!NextIs(wrapperTag)) Missing();
    TakeExplicit(field);
  }
  // An optional explicitly tagged field held by an owned pointer: when the
  // next tag is `wrapperTag` the field is allocated (if null) and decoded.
  template <class F>
  bool Optional(F*& field, unsigned char wrapperTag) {
    if (!NextIs(wrapperTag)) return false;
    if (!field) field = new F;
    TakeExplicit(*field);
    return true;
  }
  // An optional untagged field whose tag differs from the following ones.
  template <class F>
  bool OptionalUntagged(F*& field) {
    if (AtEnd() || !AsnElemTraits<F>::AcceptsTag(PeekTag())) return false;
    if (!field) field = new F;
    Take(*field);
    return true;
  }

  // Decodes the next TLV into `field` (its tag is not checked here).
  template <class F>
  void Take(F& field) {
    AsnTag tag = BDecTag(b_, used_);
    AsnLen len = BDecLen(b_, used_);
    field.BDecContent(b_, tag, len, used_);
  }
  // Decodes an explicit wrapper around the TLV of `field`.
  template <class F>
  void TakeExplicit(F& field) {
    BDecTag(b_, used_);
    AsnLen wrapperLen = BDecLen(b_, used_);
    AsnLen start = used_;
    AsnTag inner = BDecTag(b_, used_);
    if (inner > 0xFF || !AsnElemTraits<F>::AcceptsTag(static_cast<unsigned char>(inner))) {
      UnexpectedTag();
    }
    AsnLen len = BDecLen(b_, used_);
    field.BDecContent(b_, inner, len, used_);
    if (wrapperLen == INDEFINITE_LEN) {
      BDecEoc(b_, used_);
    } else if (used_ - start != wrapperLen) {
      Discrepancy();
    }
  }
  // Checks that nothing but (indefinite form) the end-of-contents is left,
  // and adds the octets consumed to `bytesDecoded`.
  void Finish(AsnLen& bytesDecoded);

  [[noreturn]] void Missing() const;
  [[noreturn]] void UnexpectedTag() const;
  [[noreturn]] void Discrepancy() const;

 private:
  AsnBuf& b_;
  AsnDepthGuard depth_;
  AsnLen len_;
  AsnLen used_ = 0;
  bool ended_ = false;  // indefinite form: end-of-contents consumed
  const char* file_;
  const char* typeName_;
};

#endif  // TESSEL_PLATFORM_ASN1_ASN_SEQ_H_
