// AsnDistinguishedResource: the ASN.1 identifier of a managed object, a full
// distinguished name such as "NE=12,Board=3,Port=1": one (type, value) pair
// per level, the root first.  Definitions in modules.asn1 (EmfCommon).
//
// In text, "\" escapes itself, "\c" stands for a comma and "\e" for an equals
// sign inside a type or value.
#ifndef TESSEL_PLATFORM_ASNMODS_ASN_DISTINGUISHED_RESOURCE_H_
#define TESSEL_PLATFORM_ASNMODS_ASN_DISTINGUISHED_RESOURCE_H_

#include <iosfwd>
#include <string>

#include <tessel/platform/asn1/asn_list.h>
#include <tessel/platform/asn1/asn_octs.h>
#include <tessel/platform/asn1/asn_seq.h>

struct AsnRdnFields {
  AsnOcts type;
  AsnOcts value;
};

// One level: type=value.  The codec of AsnSeq; print forms of its own.
class AsnRdn : public AsnSeq<AsnRdn, AsnRdnFields> {
 public:
  AsnRdn() {}
  AsnRdn(const std::string& t, const std::string& v) {
    type = t;
    value = v;
  }

  void Print(std::ostream& os) const override;  // Type=value (escaped)
  void PrintXML(std::ostream& os, const char* title = nullptr) const;
};

class AsnRdnList : public AsnSeqOfType<AsnRdnList, AsnRdn> {
 public:
  static constexpr char kTypeName[] = "AsnRdnList";
};

struct AsnDistinguishedResourceFields {
  AsnRdnList rdns;
};

// The codec of AsnSeq (a SEQUENCE holding the list); print forms of its own.
class AsnDistinguishedResource
    : public AsnSeq<AsnDistinguishedResource, AsnDistinguishedResourceFields> {
 public:
  AsnDistinguishedResource() {}
  // From "Type=value,..." text; malformed text gives an empty identifier.
  explicit AsnDistinguishedResource(const std::string& text) { SetText(text); }

  void Init() {}
  void Clear() { rdns.Clear(); }

  // Replaces the pairs by those of `text`.  Returns false (and leaves the
  // identifier empty) when a pair has no "=" or an empty type, or an escape
  // is unknown.  An empty text is the empty identifier.
  bool SetText(const std::string& text);
  // The "Type=value,..." text, escaped so that SetText reads it back.
  std::string GetText() const;
  // Appends one level.
  void AddRdn(const std::string& type, const std::string& value);
  unsigned long RdnCount() const { return rdns.Count(); }
  // Value of the first level of type `type`; false when there is none.
  bool GetValue(const std::string& type, std::string& value) const;

  // Orders level by level (type, then value, octet-wise); a parent sorts
  // before its children.  <0, 0, >0.
  int Compare(const AsnDistinguishedResource& o) const;
  bool operator==(const AsnDistinguishedResource& o) const { return Compare(o) == 0; }
  bool operator!=(const AsnDistinguishedResource& o) const { return Compare(o) != 0; }
  bool operator<(const AsnDistinguishedResource& o) const { return Compare(o) < 0; }

  // The text in quotes: "NE=12,Board=3" (a quote inside doubled).
  void Print(std::ostream& os) const override;
  // <title>text</title> (XML-escaped) and a line end; title default is the type name.
  void PrintXML(std::ostream& os, const char* title = nullptr) const;
};

// Instantiated in the module's source.
extern template class AsnSeq<AsnRdn, AsnRdnFields>;
extern template class AsnSeq<AsnDistinguishedResource, AsnDistinguishedResourceFields>;

#endif  // TESSEL_PLATFORM_ASNMODS_ASN_DISTINGUISHED_RESOURCE_H_
