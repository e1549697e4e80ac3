/*
 * Holds an OCTET STRING as a std::string and converts it to and from BER. Encoding always writes
 * the primitive form: the octets, a definite length, then tag 0x04. BDec accepts either tag, and
 * BDecContent chooses by the form bit. Primitive contents are copied in one piece. Constructed
 * contents go to DecodeSegments, which walks nested segments recursively and appends the octets of
 * each primitive segment to one string. Errors throw CSM_Exception pointers.
 */
#include <tessel/platform/asn1/asn_octs.h>

#include <ostream>

#include <tessel/platform/asn1/asn_print.h>
#include <tessel/platform/asn1/csm_exception.h>

namespace {

[[noreturn]] void ThrowOcts(long line, const char* message) {
  throw new CSM_Exception(ASN_ERR_OCTS, "asn-octs", line, message);
}

// Appends the segments of a constructed OCTET STRING's contents to `out`.
void DecodeSegments(AsnBuf& b, AsnLen len, std::string& out, AsnLen& bytesDecoded) {
  // Each constructed level holds a depth guard on the buffer, so recursion through nested
  // constructed segments stays within the buffer's limit.
  AsnDepthGuard depth(b);
  // used counts this level's contents octets, segment headers included. It is added to
  // bytesDecoded only at the end, so a nested call adds its whole span to its parent's count.
  AsnLen used = 0;
  for (;;) {
    // An indefinite length ends at an end-of-contents marker; a definite length ends once used
    // reaches len.
    if (len == INDEFINITE_LEN) {
      if (b.PeekByte() == 0) {  // also at the end of the data, where BDecEoc throws
        BDecEoc(b, used);
        break;
      }
    } else if (used >= len) {
      break;
    }
    AsnTag tag = BDecTag(b, used);
    AsnLen segLen = BDecLen(b, used);
    if (tag == ASN_TAG_OCTETS) {
      if (segLen == INDEFINITE_LEN) ThrowOcts(__LINE__, "AsnOcts::BDecContent: ERROR - indefinite length on a primitive segment");
      const unsigned char* p = b.GetSeg(segLen);  // BDecLen checked the octets are present
      out.append(reinterpret_cast<const char*>(p), segLen);
      used += segLen;
    } else if (tag == ASN_TAG_OCTETS_CONS) {
      // A nested constructed segment appends to the same string. Its tag and length octets were
      // already counted into used here.
      DecodeSegments(b, segLen, out, used);
    } else {
      ThrowOcts(__LINE__, "AsnOcts::BDecContent: ERROR - segment of a constructed OCTET STRING is not an OCTET STRING");
    }
  }
  // Example: with len 5 and one segment 04 04 followed by four octets, used becomes 2 + 4 = 6,
  // which is not 5, so the call throws.
  if (len != INDEFINITE_LEN && used != len) {
    ThrowOcts(__LINE__, "AsnOcts::BDecContent: ERROR - segments overrun the constructed OCTET STRING");
  }
  bytesDecoded += used;
}

}  // namespace

AsnType* AsnOcts::Clone() const { return new AsnOcts(*this); }

AsnLen AsnOcts::BEncContent(AsnBuf& b) const {
  b.PutSegRvs(octs_.data(), octs_.size());
  return static_cast<AsnLen>(octs_.size());
}

AsnLen AsnOcts::BEnc(AsnBuf& b) {
  AsnLen len = BEncContent(b);
  len += BEncDefLen(b, len);
  return len + BEncTag1(b, ASN_TAG_OCTETS);
}

void AsnOcts::BDec(AsnBuf& b, AsnLen& bytesDecoded) {
  AsnTag tag = BDecTag(b, bytesDecoded);
  if (tag != ASN_TAG_OCTETS && tag != ASN_TAG_OCTETS_CONS) {
    throw new CSM_Exception(ASN_ERR_WRONG_TAG, "asn-octs", __LINE__, "AsnOcts::BDec: ERROR - wrong tag");
  }
  AsnLen len = BDecLen(b, bytesDecoded);
  BDecContent(b, tag, len, bytesDecoded);
}

void AsnOcts::BDecContent(AsnBuf& b, AsnTag tag, AsnLen len, AsnLen& bytesDecoded) {
  if (AsnTagIsConstructed(tag)) {
    // Segments are collected in a local string that is swapped in only after every segment has
    // decoded, so octs_ keeps its old value when a segment throws.
    std::string joined;
    DecodeSegments(b, len, joined, bytesDecoded);
    octs_.swap(joined);
    return;
  }
  // An indefinite length is accepted only on the constructed form.
  if (len == INDEFINITE_LEN) ThrowOcts(__LINE__, "AsnOcts::BDecContent: ERROR - indefinite length on a primitive OCTET STRING");
  const unsigned char* p = b.GetSeg(len);
  // A null pointer from GetSeg means fewer than len octets remain.
  if (!p) ThrowOcts(__LINE__, "AsnOcts::BDecContent: ERROR - OCTET STRING longer than the data");
  // Into an empty string (a freshly decoded field) a new string is moved:
  // cheaper than assign's general replace.
  if (octs_.empty()) {
    octs_ = std::string(reinterpret_cast<const char*>(p), len);
  } else {
    octs_.assign(reinterpret_cast<const char*>(p), len);
  }
  bytesDecoded += len;
}

void AsnOcts::Print(std::ostream& os) const {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  // Two hex digits and one printable character per octet, plus the fixed quote and comment text,
  // so the string is allocated once.
  text.reserve(octs_.size() * 3 + 16);
  text += '\'';
  for (unsigned char c : octs_) {
    text += kHex[c >> 4];
    text += kHex[c & 0xF];
  }
  text += "'H -- \"";
  for (unsigned char c : octs_) text += (c >= 32 && c <= 126) ? static_cast<char>(c) : '.';
  text += "\" --";
  os << text;
}

void AsnOcts::PrintXML(std::ostream& os, const char* title) const {
  const char* name = title ? title : typeName();
  os << "<" << name << ">";
  // The explicit length writes every octet, including any NUL octets inside the value.
  AsnPrintXMLText(os, octs_.data(), octs_.size());
  os << "</" << name << ">" << std::endl;
}
