// Separator-joined lists: splitting and joining.
#include <cstring>
#include <new>
#include <tessel/strutil.h>

#include "strutil/int_text.h"

namespace Tessel {

// ---------------------------------------------------------------------------
// StrSpliter

struct StrSpliter::Rep {
  explicit Rep(char sep) : separator(sep) {}

  // Each points at one NUL-terminated field inside buffer and dies with the next Parse.
  std::vector<const char*> fields;  // into `buffer`
  std::unique_ptr<char[]> buffer;
  std::size_t read_index = 0;
  char separator;
  bool error = false;

  // The field under the read index, or null at the end.
  const char* Current() const {
    return read_index < fields.size() ? fields[read_index] : nullptr;
  }
};

StrSpliter::StrSpliter(char separator) : rep_(new (std::nothrow) Rep(separator)) {}

StrSpliter::StrSpliter(const char* text, char separator) : StrSpliter(separator) {
  Parse(text);
}

// A copy starts from the default constructor and takes none of the source's fields, so two
// splitters never point into one buffer.
StrSpliter::StrSpliter(const StrSpliter&) : StrSpliter() {}

StrSpliter::~StrSpliter() = default;

bool StrSpliter::Parse(const char* text) {
  if (!rep_) return false;
  rep_->fields.clear();
  rep_->read_index = 0;
  rep_->error = false;
  rep_->buffer.reset();
  if (text == nullptr) return false;

  const std::size_t length = std::strlen(text);
  // Unescaping never lengthens the text, so length + 1 bytes always hold every field and its
  // terminator.
  rep_->buffer.reset(new (std::nothrow) char[length + 1]);
  if (!rep_->buffer) return false;

  char* out = rep_->buffer.get();
  // The first field starts before any input is read, so empty text gives one empty field, and with
  // separator '|' the text "a|" gives "a" and "".
  rep_->fields.push_back(out);
  // Only \| loses its backslash; any other backslash keeps both characters and still stops the
  // next one from splitting. With '|', a\|b|c gives "a|b" and "c".
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == rep_->separator) {
      *out++ = '\0';
      rep_->fields.push_back(out);
    } else if (*p == '\\' && p[1] == '|') {
      *out++ = '|';
      ++p;
    } else if (*p == '\\' && p[1] != '\0') {
      *out++ = *p++;
      *out++ = *p;
    } else {
      *out++ = *p;
    }
  }
  *out = '\0';
  return true;
}

// out needs room for the field and its NUL; at the end nothing is copied.
StrSpliter& StrSpliter::operator>>(char* out) {
  const char* field = rep_ ? rep_->Current() : nullptr;
  if (field != nullptr) {
    std::strcpy(out, field);
    ++rep_->read_index;
  }
  return *this;
}

StrSpliter& StrSpliter::operator>>(long& out) {
  if (!rep_) return *this;
  const char* field = rep_->Current();
  // A missing or non-integer field reads as 0, but only a missing one leaves the index where it
  // is.
  out = strutil::IsIntegerText(field) ? strutil::TextToLong(field) : 0;
  if (field != nullptr) ++rep_->read_index;
  return *this;
}

StrSpliter& StrSpliter::operator>>(unsigned long& out) {
  if (!rep_) return *this;
  const char* field = rep_->Current();
  out = strutil::IsIntegerText(field) ? strutil::TextToULong(field) : 0;
  if (field != nullptr) ++rep_->read_index;
  return *this;
}

StrSpliter& StrSpliter::operator>>(std::string& out) {
  if (!rep_) return *this;
  const char* field = rep_->Current();
  out = field != nullptr ? field : "";
  // Reading past the end still moves on, so a later HasNext stays false.
  if (rep_->read_index <= rep_->fields.size()) ++rep_->read_index;
  return *this;
}

bool StrSpliter::HasNext() {
  return rep_ && rep_->read_index < rep_->fields.size();
}

// Bit i is set when field i is non-empty, for the first 32 fields only; "a||b" gives fields "a",
// "", "b" and mask 5.
unsigned int StrSpliter::GetValueMask() {
  if (!rep_) return 0;
  unsigned int mask = 0;
  for (std::size_t i = 0; i < rep_->fields.size() && i < 32; ++i) {
    if (rep_->fields[i][0] != '\0') mask |= 1u << i;
  }
  return mask;
}

bool StrSpliter::HasError() {
  return rep_ && rep_->error;
}

// ---------------------------------------------------------------------------
// StrLinker

struct StrLinker::Rep {
  explicit Rep(char sep) : separator(sep) {}

  std::string text;
  char separator;
  unsigned long count = 0;

  void BeginItem() {
    // Adds the separator before every item but the first and counts the item.
    if (count++ != 0) text += separator;
  }
};

StrLinker::StrLinker(char separator) : rep_(new (std::nothrow) Rep(separator)) {}

StrLinker::StrLinker(const StrLinker&) : StrLinker() {}

StrLinker::~StrLinker() = default;

// A null item adds nothing, not even a separator. A backslash goes before each separator in the
// item, so with '|' the items "a|b" and 5 join to a\|b|5.
StrLinker& StrLinker::operator<<(const char* item) {
  if (!rep_ || item == nullptr) return *this;
  rep_->BeginItem();
  for (const char* p = item; *p != '\0'; ++p) {
    if (*p == rep_->separator) rep_->text += '\\';
    rep_->text += *p;
  }
  return *this;
}

StrLinker& StrLinker::operator<<(unsigned long item) {
  if (!rep_) return *this;
  rep_->BeginItem();
  rep_->text += std::to_string(item);
  return *this;
}

StrLinker& StrLinker::operator<<(long item) {
  if (!rep_) return *this;
  rep_->BeginItem();
  rep_->text += std::to_string(item);
  return *this;
}

const char* StrLinker::operator()() const {
  return rep_ ? rep_->text.c_str() : "";
}

}  // namespace Tessel
