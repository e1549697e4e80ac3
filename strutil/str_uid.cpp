// Identifier parser and builder.
#include <tessel/strutil.h>

#include <cstring>
#include <new>
#include <utility>

#include "strutil/int_text.h"

namespace Tessel {

namespace {

// Bytes of decoded output one parse may hold, NULs included; longer input fails Decode.
const int kDecodedCapacity = 256;

}  // namespace

// ---------------------------------------------------------------------------
// StrUIDParser

struct StrUIDParser::Rep {
  char buffer[kDecodedCapacity];
  // (type, value), both pointing into `buffer`.
  std::vector<std::pair<const char*, const char*>> pairs;
  // -1 means before the first pair; Next moves it to pairs.size() at most.
  long cursor = -1;

  const char* CurrentValue() const {
    if (cursor < 0 || cursor >= static_cast<long>(pairs.size())) return nullptr;
    return pairs[cursor].second;
  }

  // Returns the value of the index-th pair, counted from 0, whose type equals type; with pairs
  // ne=1,slot=2,slot=3 the call ("slot", 1) gives "3".
  const char* FindValue(const char* type, unsigned int index) const {
    if (type == nullptr) return nullptr;
    for (const auto& pair : pairs) {
      if (std::strcmp(pair.first, type) != 0) continue;
      if (index == 0) return pair.second;
      --index;
    }
    return nullptr;
  }

  bool Decode(const char* text);
};

// Runs the pair/escape state machine over `text`, writing the decoded types
// and values into `buffer`.  REQUIRES: `text` is printable.
bool StrUIDParser::Rep::Decode(const char* text) {
  // Types run up to '=' and may hold no backslash or comma; values run to ',' or the end, must not
  // be empty, may hold no bare '=', and a doubled backslash, \c and \e stand for backslash, comma
  // and equals. So ne=1,s=a\cb decodes to (ne, 1) and (s, a,b).
  enum State { kPairStart, kInType, kValueStart, kEscape, kInValue };
  State state = kPairStart;
  int used = 0;
  const char* type = nullptr;
  const char* value = nullptr;
  auto put = [&](char c) {
    if (used >= kDecodedCapacity) return false;
    buffer[used++] = c;
    return true;
  };

  for (const char* p = text;; ++p) {
    const char c = *p;
    switch (state) {
      case kPairStart:
        // An empty text reaches here first and succeeds with no pairs.
        if (c == '\0') return pairs.empty();  // a trailing comma fails
        if (c == ',' || c == '=' || c == '\\') return false;
        type = buffer + used;
        if (!put(c)) return false;
        state = kInType;
        break;
      case kInType:
        if (c == '\0' || c == ',' || c == '\\') return false;
        if (c == '=') {
          if (!put('\0')) return false;
          state = kValueStart;
        } else if (!put(c)) {
          return false;
        }
        break;
      case kValueStart:
        if (c == '\0' || c == ',' || c == '=') return false;
        // The value starts here even when its first character is an escape, so the decoded
        // character lands at this position.
        value = buffer + used;
        if (c == '\\') {
          state = kEscape;
        } else {
          if (!put(c)) return false;
          state = kInValue;
        }
        break;
      case kEscape: {
        char decoded;
        if (c == '\\') {
          decoded = '\\';
        } else if (c == 'c') {
          decoded = ',';
        } else if (c == 'e') {
          decoded = '=';
        } else {
          return false;  // includes the end of the text
        }
        if (!put(decoded)) return false;
        state = kInValue;
        break;
      }
      case kInValue:
        // A comma or the end closes the pair with a NUL, and that NUL also counts against
        // kDecodedCapacity.
        if (c == '\0' || c == ',') {
          if (!put('\0')) return false;
          pairs.emplace_back(type, value);
          if (c == '\0') return true;
          state = kPairStart;
        } else if (c == '=') {
          return false;
        } else if (c == '\\') {
          state = kEscape;
        } else if (!put(c)) {
          return false;
        }
        break;
    }
  }
}

StrUIDParser::StrUIDParser() : rep_(new (std::nothrow) Rep) {}

StrUIDParser::StrUIDParser(const StrUIDParser&) : StrUIDParser() {}

StrUIDParser::~StrUIDParser() = default;

bool StrUIDParser::Parse(const char* text) {
  // A null or non-printable text is refused before the old pairs are cleared.
  if (!rep_ || text == nullptr || !strutil::IsPrintableText(text)) return false;
  rep_->pairs.clear();
  rep_->cursor = -1;
  // The cursor is back before the first pair, so Next must be called before Type or the value
  // getters see anything.
  return rep_->Decode(text);
}

bool StrUIDParser::Next() {
  if (!rep_) return false;
  const long count = static_cast<long>(rep_->pairs.size());
  // With two pairs Next returns true, true, then false on every later call, as the cursor stops at
  // 2.
  if (rep_->cursor < count) ++rep_->cursor;
  return rep_->cursor < count;
}

void StrUIDParser::SetCurToFirst() {
  if (rep_) rep_->cursor = -1;
}

std::string StrUIDParser::Type() const {
  if (!rep_ || rep_->CurrentValue() == nullptr) return std::string();
  return rep_->pairs[rep_->cursor].first;
}

std::string StrUIDParser::StrValue() const {
  const char* value = rep_ ? rep_->CurrentValue() : nullptr;
  return value ? std::string(value) : std::string();
}

long StrUIDParser::IntValue() {
  const char* value = rep_ ? rep_->CurrentValue() : nullptr;
  if (!strutil::IsIntegerText(value)) return 0;
  return strutil::TextToLong(value);
}

unsigned long StrUIDParser::UIntValue() {
  const char* value = rep_ ? rep_->CurrentValue() : nullptr;
  if (!strutil::IsIntegerText(value)) return 0;
  return strutil::TextToULong(value);
}

bool StrUIDParser::GetValue(std::string& out, const char* type, unsigned int index) const {
  if (!rep_) return false;
  const char* value = rep_->FindValue(type, index);
  if (value == nullptr) {
    out.clear();
    return false;
  }
  out = value;
  return true;
}

// Unlike the string overload, a missing or non-integer value leaves out untouched.
bool StrUIDParser::GetValue(long& out, const char* type, unsigned int index) const {
  if (!rep_) return false;
  const char* value = rep_->FindValue(type, index);
  if (!strutil::IsIntegerText(value)) return false;
  out = strutil::TextToLong(value);
  return true;
}

bool StrUIDParser::GetValue(unsigned long& out, const char* type, unsigned int index) const {
  if (!rep_) return false;
  const char* value = rep_->FindValue(type, index);
  if (!strutil::IsIntegerText(value)) return false;
  out = strutil::TextToULong(value);
  return true;
}

// The decoded value, escapes already resolved, is split with out's own separator.
bool StrUIDParser::GetValue(StrSpliter& out, const char* type, unsigned int index) const {
  if (!rep_) return false;
  const char* value = rep_->FindValue(type, index);
  if (value == nullptr) return false;
  return out.Parse(value);
}

// The type of the last pair, so for ne=1,slot=2 this is "slot".
std::string StrUIDParser::GetMOC() {
  if (!rep_ || rep_->pairs.empty()) return std::string();
  return rep_->pairs.back().first;
}

std::string StrUIDParser::GetMOC(const char* text) {
  StrUIDParser parser;
  if (!parser.Parse(text)) return std::string();
  return parser.GetMOC();
}

// Works on the raw text without parsing: everything before the last comma, so "ne=1,slot=2" gives
// "ne=1" and text without a comma gives an empty string. Escaped commas are written \c, so they do
// not count.
std::string StrUIDParser::GetParentFDN(const char* text) {
  if (text == nullptr) return std::string();
  const char* last_comma = std::strrchr(text, ',');
  if (last_comma == nullptr) return std::string();
  return std::string(text, last_comma);
}

// ---------------------------------------------------------------------------
// StrUIDFactory

struct StrUIDFactory::Rep {
  char separator = ',';
  std::string text;

  // Starts a pair "type=" unless `type` is unusable as a type.
  bool BeginPair(const char* type) {
    // Null, non-printable and integer-looking types such as "12" or "-" are refused, and the
    // caller then appends nothing.
    if (type == nullptr || !strutil::IsPrintableText(type) || strutil::IsIntegerText(type)) {
      return false;
    }
    if (!text.empty()) text += separator;
    text += type;
    text += '=';
    return true;
  }
};

StrUIDFactory::StrUIDFactory() : rep_(new (std::nothrow) Rep) {}

StrUIDFactory::StrUIDFactory(const StrUIDFactory&) : StrUIDFactory() {}

StrUIDFactory::~StrUIDFactory() = default;

// Escapes value the reverse of how Decode reads it: "a,b" is written as a\cb.
StrUIDFactory& StrUIDFactory::Append(const char* type, const char* value) {
  if (!rep_ || value == nullptr || !rep_->BeginPair(type)) return *this;
  std::string& text = rep_->text;
  for (const char* p = value; *p != '\0'; ++p) {
    switch (*p) {
      case ',': text += "\\c"; break;
      case '=': text += "\\e"; break;
      case '\\': text += "\\\\"; break;
      default: text += *p; break;
    }
  }
  return *this;
}

StrUIDFactory& StrUIDFactory::Append(const char* type, long value) {
  // Numbers go unescaped, since to_string emits only digits and a minus sign.
  if (rep_ && rep_->BeginPair(type)) rep_->text += std::to_string(value);
  return *this;
}

// fdn is appended as is, without escaping or checking; a comma is added only when both the current
// text and fdn are non-empty.
StrUIDFactory& StrUIDFactory::AppendFDN(const char* fdn) {
  if (!rep_ || fdn == nullptr) return *this;
  if (!rep_->text.empty() && *fdn != '\0') rep_->text += rep_->separator;
  rep_->text += fdn;
  return *this;
}

std::string StrUIDFactory::GetStr() {
  return rep_ ? rep_->text : std::string();
}

void StrUIDFactory::Clear() {
  if (rep_) rep_->text.clear();
}

}  // namespace Tessel
