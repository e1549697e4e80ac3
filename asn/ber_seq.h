// Shared pieces of the SEQUENCE codecs of the asn/ modules: a reader that
// takes the fields of one SEQUENCE's contents in order, raising each type's
// own error codes, and the encoders of a tag and length in front of
// finished contents.
#ifndef TESSEL_ASN_BER_SEQ_H_
#define TESSEL_ASN_BER_SEQ_H_

#include "platform/asn1/asn_buf.h"
#include "platform/asn1/asn_tag_len.h"
#include "platform/asn1/asn_type.h"
#include "platform/asn1/csm_exception.h"

namespace Tessel {
namespace asnseq {

// Identifier octets used by the modules.
constexpr unsigned char kBool = 0x01;
constexpr unsigned char kInt = 0x02;
constexpr unsigned char kOcts = 0x04;
constexpr unsigned char kOctsCons = 0x24;
constexpr unsigned char kReal = 0x09;
constexpr unsigned char kSeq = 0x30;
constexpr unsigned char kCtxPrim0 = 0x80;
constexpr unsigned char kCtxCons0 = 0xA0;

// The message of a mandatory field that is not there.
constexpr char kMissing[] = "ERROR - SEQUENCE is missing non-optional elmt";

// Throws a heap CSM_Exception raised at file:line.
[[noreturn]] void Throw(long code, const char* file, int line, const char* text);

// Writes the definite length `len` and the one identifier octet in front
// of contents already in `b`; returns the length of the whole TLV.
inline AsnLen EncTL(AsnBuf& b, AsnLen len, unsigned char tag) {
  len += BEncDefLen(b, len);
  b.PutByteRvs(tag);
  return len + 1;
}

// Encodes a universal TLV of `value`.
template <class T>
AsnLen EncUniv(AsnBuf& b, T& value, unsigned char tag) {
  return EncTL(b, value.BEncContent(b), tag);
}

// Encodes `value` as its universal TLV inside the explicit tag `outer`.
template <class T>
AsnLen EncExplicit(AsnBuf& b, T& value, unsigned char inner, unsigned char outer) {
  return EncTL(b, EncUniv(b, value, inner), outer);
}

// Takes the fields of one SEQUENCE's contents in declaration order.
class SeqReader {
 public:
  // `discrepancyCode`: the code of the SEQUENCE's length discrepancy.
  SeqReader(AsnBuf& b, AsnLen elmtLen, const char* file, long discrepancyCode)
      : b_(b), depth_(b), len_(elmtLen), file_(file), discrepancyCode_(discrepancyCode) {}

  // True when the next field carries the identifier octet `tag`; reads
  // the next tag first when none is waiting.  False at the end of the
  // contents: a definite length used up, or - where `eocAllowed`, i.e.
  // only optional fields remain - an end-of-contents pair, consumed here.
  bool Next(unsigned char tag, bool eocAllowed) { return Peek(eocAllowed) && tag_ == tag; }
  // Same for a field that also accepts `alt`.
  bool Next2(unsigned char tag, unsigned char alt, bool eocAllowed) {
    return Peek(eocAllowed) && (tag_ == tag || tag_ == alt);
  }

  // Consumes the waiting tag and reads the length that follows.
  AsnLen TakeLen() {
    waiting_ = false;
    return BDecLen(b_, used_);
  }

  // Decodes an explicitly tagged field whose wrapper tag Next() matched:
  // the wrapper length, the inner tag (`inner` or `alt`, else "Unexpected
  // Tag" with `code`), the inner length, a new F in `field`, its
  // contents, and the wrapper's end-of-contents when its length was
  // indefinite.  A definite wrapper length must span the inner TLV
  // exactly, else it is the SEQUENCE's length discrepancy.
  template <class F>
  void Explicit(F*& field, unsigned char inner, unsigned char alt, long code, int line) {
    const AsnLen wrapLen = TakeLen();
    const AsnLen start = used_;
    const AsnTag tag = BDecTag(b_, used_);
    if (tag != inner && tag != alt) Throw(code, file_, line, "Unexpected Tag");
    const AsnLen len = BDecLen(b_, used_);
    field = new F;
    field->BDecContent(b_, tag, len, used_);
    if (wrapLen == INDEFINITE_LEN) {
      BDecEoc(b_, used_);
    } else if (used_ - start != wrapLen) {
      WrapperMismatch();
    }
  }

  // Decodes an untagged field whose tag Next() matched.
  template <class F>
  void Untagged(F& field) {
    const AsnTag tag = tag_;
    const AsnLen len = TakeLen();
    field.BDecContent(b_, tag, len, used_);
  }

  // Ends the contents: with an indefinite length the end-of-contents pair
  // (unless Next() consumed it), with a definite one the count must match;
  // a tag read but taken by no field is a discrepancy either way.  Adds
  // the octets consumed to `bytesDecoded`.
  void Finish(int line, AsnLen& bytesDecoded);

 private:
  bool Peek(bool eocAllowed) {
    if (waiting_) return true;
    if (ended_) return false;
    if (len_ != INDEFINITE_LEN && used_ >= len_) {
      ended_ = true;
      return false;
    }
    tag_ = BDecTag(b_, used_);
    if (tag_ == ASN_TAG_EOC && len_ == INDEFINITE_LEN && eocAllowed) {
      EndOfContents();
      return false;
    }
    waiting_ = true;
    return true;
  }
  // The first octet of an end-of-contents pair was read as a tag: takes
  // the second, which must be 00.
  void EndOfContents();
  [[noreturn]] void WrapperMismatch() const;

  AsnBuf& b_;
  AsnDepthGuard depth_;
  const AsnLen len_;
  const char* const file_;
  const long discrepancyCode_;
  AsnLen used_ = 0;
  AsnTag tag_ = 0;
  bool waiting_ = false;  // tag_ read, no field took it
  bool ended_ = false;
};

// The whole-message codecs shared by every type.
template <class T>
int EncPdu(T& value, AsnBuf& b, AsnLen& bytesEncoded) {
  bytesEncoded = value.BEnc(b);
  return b.WriteError() ? 0 : 1;
}
template <class T>
int DecPdu(T& value, AsnBuf& b, AsnLen& bytesDecoded) {
  bytesDecoded = 0;
  try {
    value.BDec(b, bytesDecoded);
  } catch (CSM_Exception* e) {
    delete e;
    return 0;
  }
  return b.ReadError() ? 0 : 1;
}

}  // namespace asnseq
}  // namespace Tessel

#endif  // TESSEL_ASN_BER_SEQ_H_
