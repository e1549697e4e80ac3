// Trimming, upper-casing, splitting and address conversion.
#include <arpa/inet.h>

#include <tessel/strutil.h>

namespace Tessel {

namespace {

const char kBlanks[] = " \t\n\r";

}  // namespace

std::string LTrim(const std::string& text) {
  const std::string::size_type first = text.find_first_not_of(kBlanks);
  // Empty or all-blank text comes back empty.
  return first == std::string::npos ? std::string() : text.substr(first);
}

std::string RTrim(const std::string& text) {
  const std::string::size_type last = text.find_last_not_of(kBlanks);
  return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string Trim(const std::string& text) {
  return RTrim(LTrim(text));
}

std::string StrToUpper(std::string text) {
  for (char& c : text) {
    // Only ASCII a to z change; every other byte, including non-ASCII, passes through.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Any one character of separators cuts, so "a,,b" with "," gives "a", "", "b" and 3; empty text
// gives one empty field.
int Split(std::vector<std::string>& out, const std::string& text, const std::string& separators) {
  out.clear();
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type cut = text.find_first_of(separators, start);
    if (cut == std::string::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, cut - start));
    start = cut + 1;
  }
  return static_cast<int>(out.size());
}

// Cuts on the whole separator string; empty text gives an empty list and true.
bool toolcutstringby(std::list<std::string>& out, const std::string& text,
                     const std::string& separator) {
  out.clear();
  if (text.empty()) return true;
  // An empty separator returns the whole text as one piece instead of searching for it.
  if (separator.empty()) {
    out.push_back(text);
    return true;
  }
  std::string::size_type position = 0;
  for (;;) {
    const std::string::size_type found = text.find(separator, position);
    if (found == std::string::npos) {
      out.push_back(text.substr(position));
      return true;
    }
    out.push_back(text.substr(position, found - position));
    position = found + separator.size();
    // Pieces before a trailing separator stay in out: "a--b--" with "--" leaves "a", "b" and
    // returns false.
    if (position >= text.size()) return false;  // ends with the separator
  }
}

unsigned long TransIP2Int(const char* address) {
  if (address == nullptr) return 0;
  // inet_addr gives network order; INADDR_NONE is the same either way round.
  return ntohl(inet_addr(address));
}

}  // namespace Tessel
