/*
 * Out-of-line parts of SeqReader: the end-of-contents check, the wrapper mismatch throw, and
 * Finish, which closes a SEQUENCE's contents and adds the octets consumed to the caller's count.
 */
#include "asn/ber_seq.h"

namespace Tessel {
namespace asnseq {

namespace {
const char kDiscrepancy[] = "ERROR - Length discrepancy on sequence";
}  // namespace

void Throw(long code, const char* file, int line, const char* text) {
  // Thrown as a heap pointer because DecPdu catches CSM_Exception* and deletes it.
  throw new CSM_Exception(code, file, line, text);
}

void SeqReader::EndOfContents() {
  if (b_.Remaining() == 0 || b_.GetByte() != 0) {
    Throw(0, file_, __LINE__, "Warning - second octet of EOC not zero");
  }
  ++used_;
  ended_ = true;
}

void SeqReader::WrapperMismatch() const {
  Throw(discrepancyCode_, file_, __LINE__, kDiscrepancy);
}

void SeqReader::Finish(int line, AsnLen& bytesDecoded) {
  if (waiting_) Throw(discrepancyCode_, file_, line, kDiscrepancy);
  if (len_ == INDEFINITE_LEN) {
    if (!ended_) BDecEoc(b_, used_);
  } else if (used_ != len_) {
    Throw(discrepancyCode_, file_, line, kDiscrepancy);
  }
  bytesDecoded += used_;
}

}  // namespace asnseq
}  // namespace Tessel
