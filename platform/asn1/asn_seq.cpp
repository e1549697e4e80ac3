#include "platform/asn1/asn_seq.h"

#include <string>

namespace {
const char kMissingText[] = "ERROR - SEQUENCE is missing non-optional elmt";
const char kDiscrepancyText[] = "ERROR - Length discrepancy on sequence";
}  // namespace

bool AsnSeqReader::AtEnd() {
  if (len_ != INDEFINITE_LEN) return used_ >= len_;
  if (ended_) return true;
  if (b_.Remaining() >= 2 && b_.PeekByte() == 0) {
    BDecEoc(b_, used_);
    ended_ = true;
  }
  return ended_;
}

bool AsnSeqReader::ReadAhead(bool eocAllowed) {
  if (waiting_) return true;
  if (ended_) return false;
  if (len_ != INDEFINITE_LEN && used_ >= len_) {
    ended_ = true;
    return false;
  }
  tag_ = BDecTag(b_, used_);
  if (tag_ == ASN_TAG_EOC && len_ == INDEFINITE_LEN && eocAllowed) {
    // The first octet of the pair was read as a tag; the second must be 00.
    if (b_.Remaining() == 0 || b_.GetByte() != 0) Throw(0, "Warning - second octet of EOC not zero");
    ++used_;
    ended_ = true;
    return false;
  }
  waiting_ = true;
  return true;
}

void AsnSeqReader::Finish(AsnLen& bytesDecoded) {
  if (waiting_) Discrepancy();  // a tag no field took
  if (len_ != INDEFINITE_LEN) {
    if (used_ != len_) Discrepancy();
  } else if (peek_) {
    if (!AtEnd()) Discrepancy();
  } else if (!ended_) {
    BDecEoc(b_, used_);
  }
  bytesDecoded += used_;
}

void AsnSeqReader::Throw(long code, const char* text) const {
  if (!peek_) throw new CSM_Exception(code, errors_.file, __LINE__, text);
  throw new CSM_Exception(code, errors_.file, __LINE__,
                          std::string(typeName_) + "::BDecContent: " + text);
}

void AsnSeqReader::Missing(long code) const { Throw(code, kMissingText); }

void AsnSeqReader::UnexpectedTag(long code) const {
  throw new CSM_Exception(code, errors_.file, __LINE__, "Unexpected Tag");
}

void AsnSeqReader::Discrepancy() const { Throw(errors_.discrepancy, kDiscrepancyText); }
