/*
 * Out-of-line steps of AsnSeqReader: taking the end-of-contents pair, the final length check and
 * the raising of errors. Each error throws a heap-allocated CSM_Exception. The peek dialect
 * prefixes the message with the type name and "::BDecContent: ".
 */
#include <tessel/platform/asn1/asn_seq.h>

#include <string>

namespace {
const char kMissingText[] = "ERROR - SEQUENCE is missing non-optional elmt";
const char kDiscrepancyText[] = "ERROR - Length discrepancy on sequence";
}  // namespace

void AsnSeqReader::TakeEoc() {
  BDecEoc(b_, used_);
  ended_ = true;
}

void AsnSeqReader::TakeEocSecondOctet() {
  // The first octet of the pair was read as a tag; the second must be 00.
  if (b_.Remaining() == 0 || b_.GetByte() != 0) Throw(0, "Warning - second octet of EOC not zero");
  ++used_;
  ended_ = true;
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

// Unlike Throw, this message never carries the type name, in either dialect.
void AsnSeqReader::UnexpectedTag(long code) const {
  throw new CSM_Exception(code, errors_.file, __LINE__, "Unexpected Tag");
}

void AsnSeqReader::Discrepancy() const { Throw(errors_.discrepancy, kDiscrepancyText); }
