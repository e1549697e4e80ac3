// The field lists of SEQUENCE types, and the AsnSeq<D, Fields> members they drive.
// Included only by the source that defines a type:
//
//   static constexpr auto AsnSeqLayout(const AsnPoint*) {
//     return AsnSeqFields("AsnPoint", kErrors, AsnMandatory(&AsnPoint::x, "x"),
//                         AsnExplicit(&AsnPoint::y, "y", 0xA0));
//   }
//   template class AsnSeq<AsnPoint, AsnPointFields>;
//
// AsnSeqLayout must be found by argument-dependent lookup: declare it in D's
// namespace (static, so that it stays in the one source).
#ifndef TESSEL_PLATFORM_ASN1_ASN_SEQ_DEF_H_
#define TESSEL_PLATFORM_ASN1_ASN_SEQ_DEF_H_

#include <cstddef>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>

#include <tessel/platform/asn1/asn_seq.h>

// ---- fields -------------------------------------------------------------------

// A mandatory field held by value, untagged: its universal tag (`alt` is the
// constructed form where the type has one) is written and expected.  Absent
// or another tag: Missing(code).
template <class D, class F>
struct AsnMandatoryField {
  static constexpr bool kOptional = false;
  F D::*member;
  const char* name;
  unsigned char tag, alt;
  long code;

  AsnLen Encode(AsnBuf& b, D& d) const { return AsnEncTL(b, (d.*member).BEncContent(b), tag); }
  template <bool kPeek>
  ASN_SEQ_HOT void Decode(AsnSeqReader& r, D& d, bool eocAllowed) const {
    if (!r.Next<kPeek>(tag, alt, eocAllowed)) r.Missing(code);
    r.Untagged(d.*member);
  }
  const F* Get(const D& d) const { return &(d.*member); }
  void Copy(D& d, const D& from) const { d.*member = from.*member; }
  void Init(D&) const {}
  void Clear(D&) const {}
};

// An optional field held by an owned pointer.  With a `wrapper` tag it is
// explicitly tagged: the wrapper around the universal TLV, an inner tag other
// than `tag`/`alt` raises UnexpectedTag(code).  Without one (0) it is
// implicitly tagged: `tag` is written, `tag` or `alt` accepted.
template <class D, class F>
struct AsnOptionalField {
  static constexpr bool kOptional = true;
  F* D::*member;
  const char* name;
  unsigned char wrapper, tag, alt;
  long code;

  AsnLen Encode(AsnBuf& b, D& d) const {
    F* value = d.*member;
    if (value == nullptr) return 0;
    const AsnLen len = AsnEncTL(b, value->BEncContent(b), tag);
    return wrapper ? AsnEncTL(b, len, wrapper) : len;
  }
  template <bool kPeek>
  ASN_SEQ_HOT void Decode(AsnSeqReader& r, D& d, bool eocAllowed) const {
    if (wrapper) {
      if (r.Next<kPeek>(wrapper, wrapper, eocAllowed)) r.Explicit<kPeek>(d.*member, tag, alt, code);
    } else if (r.Next<kPeek>(tag, alt, eocAllowed)) {
      d.*member = new F;
      r.Untagged(*(d.*member));
    }
  }
  const F* Get(const D& d) const { return d.*member; }
  void Copy(D& d, const D& from) const { AsnCopyOptional(d.*member, from.*member); }
  void Init(D& d) const { d.*member = nullptr; }
  ASN_SEQ_HOT void Clear(D& d) const { AsnDeleteOptional(d.*member); }
};

// The universal tag of F and its constructed alternative.
template <class F>
struct AsnUnivTags {
  static constexpr unsigned char kTag = AsnElemTraits<F>::kTag;
  static constexpr unsigned char kAlt = AsnElemTraits<F>::kAltTag;
};

template <class D, class F>
constexpr AsnMandatoryField<D, F> AsnMandatory(F D::*member, const char* name,
                                               long code = ASN_ERR_SEQ_MISSING) {
  return {member, name, AsnUnivTags<F>::kTag, AsnUnivTags<F>::kAlt, code};
}
template <class D, class F>
constexpr AsnOptionalField<D, F> AsnExplicit(F* D::*member, const char* name, unsigned char wrapper,
                                             long code = ASN_ERR_UNEXPECTED_TAG) {
  return {member, name, wrapper, AsnUnivTags<F>::kTag, AsnUnivTags<F>::kAlt, code};
}
template <class D, class F>
constexpr AsnOptionalField<D, F> AsnImplicit(F* D::*member, const char* name, unsigned char tag,
                                             unsigned char alt) {
  return {member, name, 0, tag, alt, 0};
}

// ---- the list -------------------------------------------------------------------

template <class... Fields>
struct AsnSeqFieldList {
  const char* typeName;
  AsnSeqErrors errors;
  std::tuple<Fields...> fields;

  // True when the fields from `i` on are all optional: only there may the
  // contents end (read-ahead dialect).
  static constexpr bool OnlyOptionalFrom(std::size_t i) {
    constexpr bool optional[] = {Fields::kOptional...};
    for (; i < sizeof...(Fields); ++i) {
      if (!optional[i]) return false;
    }
    return true;
  }

  template <class Fn>
  void ForEach(Fn&& fn) const {
    std::apply([&](const auto&... f) { (fn(f), ...); }, fields);
  }
};

template <class... Fields>
constexpr AsnSeqFieldList<Fields...> AsnSeqFields(const char* typeName, AsnSeqErrors errors,
                                                  Fields... fields) {
  return {typeName, errors, std::tuple<Fields...>(fields...)};
}

// ---- AsnSeq<D, Fields> ---------------------------------------------------------------

// D's list as one constant object, so that the compiler folds the member
// offsets and tags into the code of each operation.
template <class D>
inline constexpr auto kAsnSeqLayoutOf = AsnSeqLayout(static_cast<const D*>(nullptr));

// Field by field over the constant list (no recursion, no list object
// passed around): the buffer fills backwards, so encoding takes the last
// field first.
template <class D, class Fs, std::size_t... I>
AsnLen AsnSeqEncodeFields(AsnBuf& b, Fs& d, std::index_sequence<I...>) {
  constexpr std::size_t n = sizeof...(I);
  AsnLen len = 0;
  ((len += std::get<n - 1 - I>(kAsnSeqLayoutOf<D>.fields).Encode(b, d)), ...);
  return len;
}
template <class D, class Fs, std::size_t... I>
void AsnSeqDecodeFields(AsnSeqReader& r, Fs& d, std::index_sequence<I...>) {
  constexpr const auto& layout = kAsnSeqLayoutOf<D>;
  constexpr bool peek = layout.errors.dialect == AsnSeqErrors::kPeek;
  (std::get<I>(layout.fields).template Decode<peek>(r, d, layout.OnlyOptionalFrom(I)), ...);
}

template <class D, class Fs>
AsnType* AsnSeq<D, Fs>::Clone() const {
  return new D(static_cast<const D&>(*this));
}

template <class D, class Fs>
const char* AsnSeq<D, Fs>::typeName() const {
  return kAsnSeqLayoutOf<D>.typeName;
}

template <class D, class Fs>
AsnLen AsnSeq<D, Fs>::BEncContent(AsnBuf& b) {
  constexpr std::size_t n = std::tuple_size_v<decltype(kAsnSeqLayoutOf<D>.fields)>;
  return AsnSeqEncodeFields<D>(b, static_cast<Fs&>(*this), std::make_index_sequence<n>());
}

// Kept out of line: inlined into the list loops it crowds out the buffer's
// own inline steps there.
template <class D, class Fs>
__attribute__((noinline)) AsnLen AsnSeq<D, Fs>::BEnc(AsnBuf& b) {
  return AsnEncTL(b, BEncContent(b), ASN_TAG_SEQ);
}

template <class D, class Fs>
void AsnSeq<D, Fs>::BDecContent(AsnBuf& b, AsnTag, AsnLen len, AsnLen& bytesDecoded) {
  constexpr const auto& layout = kAsnSeqLayoutOf<D>;
  AsnSeq<D, Fs>::Clear();
  AsnSeqReader r(b, len, layout.errors, layout.typeName);
  constexpr std::size_t n = std::tuple_size_v<decltype(layout.fields)>;
  AsnSeqDecodeFields<D>(r, static_cast<Fs&>(*this), std::make_index_sequence<n>());
  r.Finish(bytesDecoded);
}

template <class D, class Fs>
void AsnSeq<D, Fs>::BDec(AsnBuf& b, AsnLen& bytesDecoded) {
  constexpr const auto& layout = kAsnSeqLayoutOf<D>;
  const AsnTag tag = BDecTag(b, bytesDecoded);
  if (tag != ASN_TAG_SEQ) {
    throw new CSM_Exception(layout.errors.wrongTag, layout.errors.file, __LINE__,
                            std::string(layout.typeName) + "::BDec: ERROR - wrong tag");
  }
  const AsnLen len = BDecLen(b, bytesDecoded);
  static_cast<D*>(this)->BDecContent(b, tag, len, bytesDecoded);
}

template <class D, class Fs>
void AsnSeq<D, Fs>::Print(std::ostream& os) const {
  constexpr const auto& layout = kAsnSeqLayoutOf<D>;
  AsnSeqPrinter p(os, layout.typeName);
  layout.ForEach([&](const auto& f) { p.Field(f.name, f.Get(static_cast<const Fs&>(*this))); });
}

template <class D, class Fs>
void AsnSeq<D, Fs>::PrintXML(std::ostream& os, const char* title) const {
  constexpr const auto& layout = kAsnSeqLayoutOf<D>;
  AsnSeqXmlPrinter p(os, title, layout.typeName);
  layout.ForEach([&](const auto& f) { p.Field(f.name, f.Get(static_cast<const Fs&>(*this))); });
}

template <class D, class Fs>
void AsnSeq<D, Fs>::Init() {
  kAsnSeqLayoutOf<D>.ForEach([this](const auto& f) { f.Init(static_cast<Fs&>(*this)); });
}

template <class D, class Fs, std::size_t... I>
ASN_SEQ_HOT void AsnSeqClearFields(Fs& d, std::index_sequence<I...>) {
  (std::get<I>(kAsnSeqLayoutOf<D>.fields).Clear(d), ...);
}

// Folded over the constant list, so that a list of decoded elements frees
// each one's fields inline.
template <class D, class Fs>
void AsnSeq<D, Fs>::Clear() {
  constexpr std::size_t n = std::tuple_size_v<decltype(kAsnSeqLayoutOf<D>.fields)>;
  AsnSeqClearFields<D>(static_cast<Fs&>(*this), std::make_index_sequence<n>());
}

template <class D, class Fs>
void AsnSeq<D, Fs>::Assign(const AsnSeq& that) {
  if (this == &that) return;
  kAsnSeqLayoutOf<D>.ForEach(
      [&](const auto& f) { f.Copy(static_cast<Fs&>(*this), static_cast<const Fs&>(that)); });
}

#endif  // TESSEL_PLATFORM_ASN1_ASN_SEQ_DEF_H_
