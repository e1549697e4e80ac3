// Shared shape of the SEQUENCE classes of the platform modules: the TLV
// wrapper around BEncContent/BDecContent, owned optional fields, and the
// text and XML print forms.
#ifndef TESSEL_PLATFORM_ASNMODS_SEQ_SUPPORT_H_
#define TESSEL_PLATFORM_ASNMODS_SEQ_SUPPORT_H_

#include <ostream>
#include <string>

#include "platform/asn1/asn_print.h"
#include "platform/asn1/asn_seq.h"
#include "platform/asn1/asn_tag_len.h"
#include "platform/asn1/asn_type.h"
#include "platform/asn1/csm_exception.h"

// Text form:
//   { -- SEQUENCE -- <type>
//       name value,
//       name -- void --
//   }
class AsnSeqPrinter;
// XML form: <title> line, "<type> SEQUENCE" line, each field's PrintXML (an
// absent one as <name>-- void --</name>), </title> line.
class AsnSeqXmlPrinter;

// D supplies BEncContent, BDecContent, typeName, kModuleFile and
//   template <class P> void PrintFields(P& p) const;
// which hands every field in order to p.Field(name, pointer-or-null).
template <class D>
class AsnSeqBase : public AsnType {
 public:
  void Print(std::ostream& os) const override;
  void PrintXML(std::ostream& os, const char* title = nullptr) const;

  AsnType* Clone() const override { return new D(static_cast<const D&>(*this)); }

  AsnLen BEnc(AsnBuf& b) override {
    AsnLen len = static_cast<D*>(this)->BEncContent(b);
    len += BEncDefLen(b, len);
    return len + BEncTag1(b, ASN_TAG_SEQ);
  }

  // Throws ASN_ERR_WRONG_TAG "<type>::BDec: ERROR - wrong tag" unless 0x30.
  void BDec(AsnBuf& b, AsnLen& bytesDecoded) override {
    AsnTag tag = BDecTag(b, bytesDecoded);
    if (tag != ASN_TAG_SEQ) {
      throw new CSM_Exception(ASN_ERR_WRONG_TAG, D::kModuleFile, __LINE__,
                              std::string(typeName()) + "::BDec: ERROR - wrong tag");
    }
    AsnLen len = BDecLen(b, bytesDecoded);
    static_cast<D*>(this)->BDecContent(b, tag, len, bytesDecoded);
  }
};

// Owned optional fields.
template <class F>
void AsnCopyOptional(F*& dst, const F* src) {
  if (src) {
    if (!dst) dst = new F;
    *dst = *src;
  } else {
    delete dst;
    dst = nullptr;
  }
}
template <class F>
void AsnDeleteOptional(F*& field) {
  delete field;
  field = nullptr;
}

class AsnSeqPrinter {
 public:
  AsnSeqPrinter(std::ostream& os, const char* typeName) : os_(os) {
    threadLock();
    os_ << "{ -- SEQUENCE -- " << typeName << std::endl;
    indentG = static_cast<unsigned short>(indentG + stdIndentG);
  }
  ~AsnSeqPrinter() {
    if (fields_) os_ << std::endl;
    indentG = static_cast<unsigned short>(indentG - stdIndentG);
    Indent(os_, indentG);
    os_ << "}" << std::endl;
    threadUnlock();
  }
  AsnSeqPrinter(const AsnSeqPrinter&) = delete;
  AsnSeqPrinter& operator=(const AsnSeqPrinter&) = delete;

  template <class F>
  void Field(const char* name, const F* value) {
    if (fields_++) os_ << "," << std::endl;
    Indent(os_, indentG);
    os_ << name << " ";
    if (value) {
      value->Print(os_);
    } else {
      os_ << "-- void --";
    }
  }

 private:
  std::ostream& os_;
  int fields_ = 0;
};

class AsnSeqXmlPrinter {
 public:
  AsnSeqXmlPrinter(std::ostream& os, const char* title, const char* typeName)
      : os_(os), name_(title ? title : typeName) {
    if (title) {
      os_ << "<" << title << ">" << std::endl << typeName << " SEQUENCE" << std::endl;
    } else {
      os_ << "<" << typeName << "> SEQUENCE" << std::endl;
    }
  }
  ~AsnSeqXmlPrinter() { os_ << "</" << name_ << ">" << std::endl; }
  AsnSeqXmlPrinter(const AsnSeqXmlPrinter&) = delete;
  AsnSeqXmlPrinter& operator=(const AsnSeqXmlPrinter&) = delete;

  template <class F>
  void Field(const char* name, const F* value) {
    if (value) {
      value->PrintXML(os_, name);
    } else {
      os_ << "<" << name << ">-- void --</" << name << ">" << std::endl;
    }
  }

 private:
  std::ostream& os_;
  const char* name_;
};

template <class D>
void AsnSeqBase<D>::Print(std::ostream& os) const {
  AsnSeqPrinter p(os, typeName());
  static_cast<const D*>(this)->PrintFields(p);
}

template <class D>
void AsnSeqBase<D>::PrintXML(std::ostream& os, const char* title) const {
  AsnSeqXmlPrinter p(os, title, typeName());
  static_cast<const D*>(this)->PrintFields(p);
}

#endif  // TESSEL_PLATFORM_ASNMODS_SEQ_SUPPORT_H_
