// The SEQUENCE toolkit: what hand-written SEQUENCE and SEQUENCE OF types are
// made of.
//
// A SEQUENCE type D is a struct of its fields (optional ones as owned
// pointers, null when absent) and AsnSeq<D, Fields>, which owns them: copies
// are deep, destruction deletes the optional ones.  D's source lists the
// fields once, in asn_seq_def.h terms, and that list drives encoding,
// decoding, both print forms, copying and clearing.
//
//   struct AsnPointFields {
//     AsnInt x;
//     AsnInt* y = nullptr;  // [0] optional
//   };
//   class AsnPoint : public AsnSeq<AsnPoint, AsnPointFields> {};
//
// Two error dialects exist, one per module family; they agree on well-formed
// input and differ on malformed input only (see AsnSeqErrors).
#ifndef TESSEL_PLATFORM_ASN1_ASN_SEQ_H_
#define TESSEL_PLATFORM_ASN1_ASN_SEQ_H_

#include <ostream>

#include <tessel/platform/asn1/asn_buf.h>
#include <tessel/platform/asn1/asn_list.h>
#include <tessel/platform/asn1/asn_print.h>
#include <tessel/platform/asn1/asn_tag_len.h>
#include <tessel/platform/asn1/asn_type.h>
#include <tessel/platform/asn1/csm_exception.h>

// The reader's per-field steps run once per field of every value decoded;
// inlined they keep a field list as fast as hand-written decoders.
#define ASN_SEQ_HOT inline __attribute__((always_inline))

// ---- encoding -----------------------------------------------------------------

// Prepends a definite length and the one-octet `tag` to `len` contents octets
// already in `b`; returns the length of the whole TLV.
inline AsnLen AsnEncTL(AsnBuf& b, AsnLen len, unsigned char tag) {
  len += BEncDefLen(b, len);
  b.PutByteRvs(tag);
  return len + 1;
}

// Prepends `wrapperTag`, a definite length and the complete TLV of `field`.
template <class F>
AsnLen BEncExplicit(AsnBuf& b, unsigned char wrapperTag, F& field) {
  return AsnEncTL(b, field.BEnc(b), wrapperTag);
}

// ---- decoding -----------------------------------------------------------------

// How one SEQUENCE type reports what is wrong with its octets.
struct AsnSeqErrors {
  enum Dialect {
    // The platform modules: the next field is judged by its first octet,
    // an end-of-contents pair may stand wherever a field may start, and the
    // messages start with "<type>::BDecContent: ".
    kPeek,
    // The common messages: the next tag is read whole before it is judged,
    // an end-of-contents pair is taken only where the remaining fields are
    // all optional (a second octet that is not 00 raises code 0), and the
    // messages carry no type name.
    kReadAhead,
  };
  const char* file;  // raising file name
  long wrongTag;     // BDec: the tag is not SEQUENCE
  long discrepancy;  // the contents disagree with their length
  Dialect dialect;
};

// Takes the fields of one SEQUENCE's contents in order.
class AsnSeqReader {
 public:
  // `len` may be INDEFINITE_LEN.  Counts one nesting level of `b`.
  AsnSeqReader(AsnBuf& b, AsnLen len, const AsnSeqErrors& errors, const char* typeName)
      : b_(b),
        depth_(b),
        len_(len),
        errors_(errors),
        typeName_(typeName),
        peek_(errors.dialect == AsnSeqErrors::kPeek) {}
  AsnSeqReader(const AsnSeqReader&) = delete;
  AsnSeqReader& operator=(const AsnSeqReader&) = delete;

  // True when a field follows whose identifier octet is `tag` or `alt`.
  // False at the end of the contents; `eocAllowed` says whether an
  // end-of-contents pair may end them here (read-ahead dialect only).
  bool Next(unsigned char tag, unsigned char alt, bool eocAllowed) {
    return peek_ ? Next<true>(tag, alt, eocAllowed) : Next<false>(tag, alt, eocAllowed);
  }
  // The same where the dialect (kPeek) is known when compiling: the field
  // lists' decoders, kept small enough to inline.
  template <bool kPeek>
  ASN_SEQ_HOT bool Next(unsigned char tag, unsigned char alt, bool eocAllowed) {
    if constexpr (kPeek) {
      if (AtEnd()) return false;
      const unsigned char c = b_.PeekByte();
      return c == tag || c == alt;
    } else {
      return ReadAhead(eocAllowed) && (tag_ == tag || tag_ == alt);
    }
  }

  // Decodes the field that Next() accepted, untagged or implicitly tagged.
  template <class F>
  ASN_SEQ_HOT void Untagged(F& field) {
    const AsnTag tag = TakeTag();
    const AsnLen len = BDecLen(b_, used_);
    field.BDecContent(b_, tag, len, used_);
  }

  // Decodes the explicitly tagged field that Next() accepted: the wrapper
  // length, the inner tag (`tag` or `alt`, else "Unexpected Tag" with
  // `code`), the inner TLV into `field` (allocated when null) and, for an
  // indefinite wrapper, its end-of-contents.  A definite wrapper length must
  // span the inner TLV exactly, else it is the SEQUENCE's discrepancy.  The
  // peek dialect allocates the field before reading the wrapper.
  template <bool kPeek, class F>
  void Explicit(F*& field, unsigned char tag, unsigned char alt, long code) {
    if (kPeek && !field) field = new F;
    TakeTag();
    const AsnLen wrapLen = BDecLen(b_, used_);
    const AsnLen start = used_;
    const AsnTag inner = BDecTag(b_, used_);
    if (inner != tag && inner != alt) UnexpectedTag(code);
    const AsnLen len = BDecLen(b_, used_);
    if (!field) field = new F;
    field->BDecContent(b_, inner, len, used_);
    if (wrapLen == INDEFINITE_LEN) {
      BDecEoc(b_, used_);
    } else if (used_ - start != wrapLen) {
      Discrepancy();
    }
  }

  // Ends the contents: nothing may be left but (indefinite form) the
  // end-of-contents pair.  Adds the octets consumed to `bytesDecoded`.
  void Finish(AsnLen& bytesDecoded);

  [[noreturn]] void Missing(long code) const;
  [[noreturn]] void UnexpectedTag(long code) const;
  [[noreturn]] void Discrepancy() const;

 private:
  // Peek dialect: true at the end of the contents; takes an end-of-contents
  // pair that stands next.
  ASN_SEQ_HOT bool AtEnd() {
    if (len_ != INDEFINITE_LEN) return used_ >= len_;
    if (!ended_ && b_.Remaining() >= 2 && b_.PeekByte() == 0) TakeEoc();
    return ended_;
  }
  // Read-ahead dialect: reads the next tag unless one is waiting; false at
  // the end of the contents.
  ASN_SEQ_HOT bool ReadAhead(bool eocAllowed) {
    if (waiting_) return true;
    if (ended_) return false;
    if (len_ != INDEFINITE_LEN && used_ >= len_) {
      ended_ = true;
      return false;
    }
    tag_ = BDecTag(b_, used_);
    if (tag_ == ASN_TAG_EOC && len_ == INDEFINITE_LEN && eocAllowed) {
      TakeEocSecondOctet();
      return false;
    }
    waiting_ = true;
    return true;
  }
  void TakeEoc();
  void TakeEocSecondOctet();
  ASN_SEQ_HOT AsnTag TakeTag() {
    if (!waiting_) return BDecTag(b_, used_);
    waiting_ = false;
    return tag_;
  }
  [[noreturn]] void Throw(long code, const char* text) const;

  AsnBuf& b_;
  AsnDepthGuard depth_;
  const AsnLen len_;
  const AsnSeqErrors& errors_;
  const char* const typeName_;
  const bool peek_;
  AsnLen used_ = 0;
  AsnTag tag_ = 0;
  bool waiting_ = false;  // tag_ read ahead, no field took it yet
  bool ended_ = false;    // the end of the contents was seen
};

// ---- owned optional fields ------------------------------------------------------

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

// ---- print forms ----------------------------------------------------------------

// Text form:
//   { -- SEQUENCE -- <type>
//       name value,
//       name -- void --
//   }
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

// XML form: <title> line, "<type> SEQUENCE" line, each field's PrintXML (an
// absent one as <name>-- void --</name>), </title> line.  Without a title:
// "<type> SEQUENCE" opens and </type> closes.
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

// ---- the types ----------------------------------------------------------------

// Base of a SEQUENCE type D whose fields are the members of Fields.  The
// members are defined by asn_seq_def.h from D's field list, found as
// AsnSeqLayout(const D*); the source that defines D instantiates them
// (template class AsnSeq<D, DFields>;).
template <class D, class Fields>
class AsnSeq : public AsnType, public Fields {
 public:
  AsnSeq() = default;
  AsnSeq(const AsnSeq& that) : AsnType(), Fields() { Assign(that); }
  AsnSeq& operator=(const AsnSeq& that) {
    Assign(that);
    return *this;
  }
  // Fields is a base, so it is still whole here.
  ~AsnSeq() override { Clear(); }

  AsnType* Clone() const override;
  const char* typeName() const override;
  AsnLen BEnc(AsnBuf& b) override;
  // Throws the type's wrong-tag code "<type>::BDec: ERROR - wrong tag"
  // unless the tag is SEQUENCE.
  void BDec(AsnBuf& b, AsnLen& bytesDecoded) override;
  void Print(std::ostream& os) const override;

  // Prepends the contents octets; returns their length.
  AsnLen BEncContent(AsnBuf& b);
  // Decodes contents whose tag and length were read (optional fields are
  // cleared first); adds the octets consumed to `bytesDecoded`.  Throws
  // CSM_Exception*.
  void BDecContent(AsnBuf& b, AsnTag tag, AsnLen len, AsnLen& bytesDecoded);
  void PrintXML(std::ostream& os, const char* title = nullptr) const;

  // Sets every optional field to null (without deleting it).
  void Init();
  // Deletes every optional field; mandatory ones stay.
  void Clear();

 private:
  // Copies every field of `that` (a deep copy of the optional ones).
  void Assign(const AsnSeq& that);
};

// A named SEQUENCE OF T; D supplies `static constexpr char kTypeName[]`.
template <class D, class T>
class AsnSeqOfType : public AsnSeqOf<T> {
 public:
  AsnType* Clone() const override { return new D(static_cast<const D&>(*this)); }
  const char* typeName() const override { return D::kTypeName; }
};

#endif  // TESSEL_PLATFORM_ASN1_ASN_SEQ_H_
