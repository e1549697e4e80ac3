#include "asn/ber_seq.h"

namespace Tessel {
namespace asnseq {

namespace {
const char kDiscrepancy[] = "ERROR - Length discrepancy on sequence";
}  // namespace

void Throw(long code, const char* file, int line, const char* text) {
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

void PrintSeq(std::ostream& os, const char* type, std::initializer_list<PrintField> fields) {
  AsnPrintLock lock;
  os << "{ -- SEQUENCE -- " << type << std::endl;
  indentG += stdIndentG;
  std::size_t left = fields.size();
  for (const PrintField& f : fields) {
    Indent(os, indentG);
    os << f.name << ' ';
    if (f.value != nullptr) {
      f.value->Print(os);
    } else {
      os << "-- void --";
    }
    if (--left != 0) os << ',';
    os << std::endl;
  }
  indentG -= stdIndentG;
  Indent(os, indentG);
  os << '}' << std::endl;
}

void XmlOpen(std::ostream& os, const char* type, const char* title) {
  if (title != nullptr) {
    os << '<' << title << '>' << std::endl << type << " SEQUENCE" << std::endl;
  } else {
    os << '<' << type << "> SEQUENCE" << std::endl;
  }
}

void XmlClose(std::ostream& os, const char* type, const char* title) {
  os << "</" << (title != nullptr ? title : type) << '>' << std::endl;
}

void XmlVoid(std::ostream& os, const char* name) {
  os << '<' << name << ">-- void --</" << name << '>' << std::endl;
}

}  // namespace asnseq
}  // namespace Tessel
