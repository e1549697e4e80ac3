#include "platform/asn1/asn_seq.h"

#include <string>

AsnSeqDecoder::AsnSeqDecoder(AsnBuf& b, AsnLen len, const char* file, const char* typeName)
    : b_(b), depth_(b), len_(len), file_(file), typeName_(typeName) {}

bool AsnSeqDecoder::AtEnd() {
  if (len_ != INDEFINITE_LEN) return used_ >= len_;
  if (ended_) return true;
  if (b_.Remaining() >= 2 && b_.PeekByte() == 0) {
    BDecEoc(b_, used_);
    ended_ = true;
  }
  return ended_;
}

void AsnSeqDecoder::Finish(AsnLen& bytesDecoded) {
  if (len_ == INDEFINITE_LEN ? !AtEnd() : used_ != len_) Discrepancy();
  bytesDecoded += used_;
}

void AsnSeqDecoder::Missing() const {
  throw new CSM_Exception(ASN_ERR_SEQ_MISSING, file_, __LINE__,
                          std::string(typeName_) + "::BDecContent: ERROR - SEQUENCE is missing non-optional elmt");
}

void AsnSeqDecoder::UnexpectedTag() const {
  throw new CSM_Exception(ASN_ERR_UNEXPECTED_TAG, file_, __LINE__, "Unexpected Tag");
}

void AsnSeqDecoder::Discrepancy() const {
  throw new CSM_Exception(ASN_ERR_SEQ_LENGTH, file_, __LINE__,
                          std::string(typeName_) + "::BDecContent: ERROR - Length discrepancy on sequence");
}
