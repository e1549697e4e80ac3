/*
 * Gives the distinguished-name types their SEQUENCE layouts for the generic AsnSeq codec, plus
 * their text forms. Text is built by escaping each type and value with AppendEscaped and joining
 * them with '=' and ','. SetText parses it back with ReadPart, which undoes the escapes and stops
 * at the next separator. Compare, GetValue and the print forms all walk the rdns list in order.
 */
#include <tessel/platform/asnmods/asn_distinguished_resource.h>

#include <ostream>

#include <tessel/platform/asn1/asn_print.h>
#include <tessel/platform/asn1/asn_seq_def.h>

namespace {

// Errors from both types carry the file "emf-common".
constexpr AsnSeqErrors kRdnErrors{"emf-common", ASN_ERR_WRONG_TAG, ASN_ERR_SEQ_LENGTH,
                               AsnSeqErrors::kPeek};

// After escaping, every ',' and '=' in the output is a real separator; for example a,b=c\d becomes
// a\cb\ec\\d.
void AppendEscaped(std::string& out, const std::string& s) {
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case ',': out += "\\c"; break;
      case '=': out += "\\e"; break;
      default: out += c;
    }
  }
}

// Reads an escaped run up to an unescaped `stop` (or the end); false on a
// bad escape or a stray "=" in a value.
bool ReadPart(const std::string& text, size_t& i, char stop, std::string& out) {
  // Stops at `stop` without consuming it, leaving i on the separator for the caller to skip; for
  // example "NE=12" with i=0 and stop '=' reads "NE" and leaves i at 2.
  while (i < text.size() && text[i] != stop) {
    char c = text[i++];
    if (c == '\\') {
      // A backslash as the last character has nothing to escape, so the part is rejected.
      if (i == text.size()) return false;
      char e = text[i++];
      if (e == '\\') out += '\\';
      else if (e == 'c') out += ',';
      else if (e == 'e') out += '=';
      else return false;
    } else if (c == '=' || c == ',') {
      return false;  // only the separator of this part may appear unescaped
    } else {
      out += c;
    }
  }
  return true;
}

}  // namespace

// Field list that AsnSeq<AsnRdn> uses to encode, decode and print: two mandatory octet strings,
// type before value.
static constexpr auto AsnSeqLayout(const AsnRdn*) {
  return AsnSeqFields("AsnRdn", kRdnErrors, AsnMandatory(&AsnRdn::type, "type"),
                      AsnMandatory(&AsnRdn::value, "value"));
}

static constexpr auto AsnSeqLayout(const AsnDistinguishedResource*) {
  return AsnSeqFields("AsnDistinguishedResource", kRdnErrors,
                      AsnMandatory(&AsnDistinguishedResource::rdns, "rdns"));
}

// Explicit instantiations that back the extern declarations in the header; without them the codec
// for these types is never emitted and linking fails.
template class AsnSeq<AsnRdn, AsnRdnFields>;
template class AsnSeq<AsnDistinguishedResource, AsnDistinguishedResourceFields>;

// ---- AsnRdn ------------------------------------------------------------------

void AsnRdn::Print(std::ostream& os) const {
  std::string text;
  AppendEscaped(text, type.str());
  text += '=';
  AppendEscaped(text, value.str());
  os << text;
}

void AsnRdn::PrintXML(std::ostream& os, const char* title) const {
  // A null title falls back to the type name, which then also closes the element.
  const char* name = title ? title : typeName();
  std::string text;
  AppendEscaped(text, type.str());
  text += '=';
  AppendEscaped(text, value.str());
  os << "<" << name << ">";
  AsnPrintXMLText(os, text.data(), text.size());
  os << "</" << name << ">" << std::endl;
}

// ---- AsnDistinguishedResource ----------------------------------------------------

bool AsnDistinguishedResource::SetText(const std::string& text) {
  // Cleared first so that no pair from an earlier text survives; each failure path clears again,
  // so no partial list is left.
  rdns.Clear();
  size_t i = 0;
  while (i < text.size()) {
    std::string type, value;
    // Rejects a bad escape, an empty type, or a type that runs to the end of the text with no '='
    // (e.g. "NE" leaves i equal to the size).
    if (!ReadPart(text, i, '=', type) || type.empty() || i == text.size()) {
      rdns.Clear();
      return false;
    }
    ++i;  // '='
    // The value may be empty: "NE=" yields one pair whose value is empty, while "NE==x" fails on
    // the stray '='.
    if (!ReadPart(text, i, ',', value)) {
      rdns.Clear();
      return false;
    }
    AddRdn(type, value);
    if (i < text.size()) {
      ++i;  // ','
      if (i == text.size()) {  // trailing comma
        rdns.Clear();
        return false;
      }
    }
  }
  return true;
}

std::string AsnDistinguishedResource::GetText() const {
  std::string text;
  for (const AsnRdn& r : rdns) {
    // Commas go only between pairs, so an empty list gives an empty string, which SetText reads
    // back as the empty identifier.
    if (!text.empty()) text += ',';
    AppendEscaped(text, r.type.str());
    text += '=';
    AppendEscaped(text, r.value.str());
  }
  return text;
}

void AsnDistinguishedResource::AddRdn(const std::string& type, const std::string& value) {
  AsnRdn* r = rdns.Append();
  r->type = type;
  r->value = value;
}

bool AsnDistinguishedResource::GetValue(const std::string& type, std::string& value) const {
  for (const AsnRdn& r : rdns) {
    // Linear scan; when a type repeats, the first match in list order wins.
    if (r.type.str() == type) {
      value = r.value.str();
      return true;
    }
  }
  return false;
}

// Compares pair by pair until one list runs out; the shorter list is then a prefix and sorts
// first. For example, NE=12 against NE=12,Board=3: the first pair is equal, a ends and b does not,
// so the result is -1.
int AsnDistinguishedResource::Compare(const AsnDistinguishedResource& o) const {
  AsnRdnList::const_iterator a = rdns.begin(), b = o.rdns.begin();
  for (; a != rdns.end() && b != o.rdns.end(); ++a, ++b) {
    int c = a->type.str().compare(b->type.str());
    if (c == 0) c = a->value.str().compare(b->value.str());
    // string::compare may return any magnitude; it is folded to -1 or 1 here.
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (a == rdns.end()) return b == o.rdns.end() ? 0 : -1;
  return 1;
}

void AsnDistinguishedResource::Print(std::ostream& os) const {
  std::string text = GetText();
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  for (char c : text) {
    // Each quote is doubled, so the value NE=a"b prints as "NE=a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  os << quoted;
}

void AsnDistinguishedResource::PrintXML(std::ostream& os, const char* title) const {
  const char* name = title ? title : typeName();
  std::string text = GetText();
  os << "<" << name << ">";
  AsnPrintXMLText(os, text.data(), text.size());
  os << "</" << name << ">" << std::endl;
}
