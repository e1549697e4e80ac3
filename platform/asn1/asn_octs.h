// OCTET STRING, held in a std::string.  Encodes primitive (0x04); decodes the
// primitive form and the constructed form (0x24, segments joined, definite or
// indefinite lengths, nesting bounded by the buffer's depth limit).
#ifndef TESSEL_PLATFORM_ASN1_ASN_OCTS_H_
#define TESSEL_PLATFORM_ASN1_ASN_OCTS_H_

#include <cstddef>
#include <iosfwd>
#include <string>
#include <utility>

#include <tessel/platform/asn1/asn_pool.h>
#include <tessel/platform/asn1/asn_tag_len.h>
#include <tessel/platform/asn1/asn_type.h>

class AsnOcts final : public AsnType {
 public:
  ASN_POOLED_ALLOCATION

  AsnOcts() {}
  AsnOcts(const char* str) : octs_(str ? str : "") {}  // NOLINT: implicit by design
  AsnOcts(const char* data, size_t len) : octs_(data, len) {}
  AsnOcts(const std::string& s) : octs_(s) {}         // NOLINT
  AsnOcts(std::string&& s) : octs_(std::move(s)) {}   // NOLINT

  AsnOcts& operator=(const char* str) {
    octs_.assign(str ? str : "");
    return *this;
  }
  AsnOcts& operator=(const std::string& s) {
    octs_ = s;
    return *this;
  }
  AsnOcts& operator=(std::string&& s) {
    octs_ = std::move(s);
    return *this;
  }
  void Set(const char* data, size_t len) { octs_.assign(data, len); }
  void Set(const char* str) { octs_.assign(str ? str : ""); }

  size_t Len() const { return octs_.size(); }
  // The octets, always followed by a NUL (which is not part of them).
  const char* c_str() const { return octs_.c_str(); }
  const unsigned char* c_ustr() const {
    return reinterpret_cast<const unsigned char*>(octs_.c_str());
  }
  const std::string& str() const { return octs_; }
  std::string& str() { return octs_; }

  bool operator==(const AsnOcts& o) const { return octs_ == o.octs_; }
  bool operator!=(const AsnOcts& o) const { return octs_ != o.octs_; }
  bool operator<(const AsnOcts& o) const { return octs_ < o.octs_; }

  AsnType* Clone() const override;
  void BDec(AsnBuf& b, AsnLen& bytesDecoded) override;  // tag 0x04 or 0x24
  AsnLen BEnc(AsnBuf& b) override;
  // 'hex'H, then the printable form as a comment: '414243'H -- "ABC" --
  // (octets outside 32..126 shown as '.').
  void Print(std::ostream& os) const override;
  const char* typeName() const override { return "AsnOcts"; }

  AsnLen BEncContent(AsnBuf& b) const;
  // `tag` selects the form: constructed (0x24 or any tag with the form bit)
  // or primitive.
  void BDecContent(AsnBuf& b, AsnTag tag, AsnLen len, AsnLen& bytesDecoded);
  // <title>text</title> (XML-escaped) and a line end; title default "AsnOcts".
  void PrintXML(std::ostream& os, const char* title = nullptr) const;

 private:
  std::string octs_;
};

template <>
struct AsnElemTraits<AsnOcts> {
  static constexpr unsigned char kTag = 0x04, kAltTag = 0x24;
  static bool AcceptsTag(unsigned char c) { return c == 0x04 || c == 0x24; }
  static const bool kPrintEndsLine = false;
};

#endif  // TESSEL_PLATFORM_ASN1_ASN_OCTS_H_
