/*
 * Splits SQL script bytes into lines and then groups the lines into statements. Byte scripts are
 * split at '\n'. UTF-16LE scripts are split on two-octet unit boundaries, and each line is
 * converted to UTF-8 through one iconv descriptor. ScriptStatements then joins trimmed lines until
 * a separator line.
 */
#include "db/sql_script.h"

#include <iconv.h>

#include <tessel/errors.h>
#include <tessel/strutil.h>

namespace Tessel {

namespace {

// One conversion descriptor for all lines of a script.
class Utf16ToUtf8 {
 public:
  Utf16ToUtf8() : cd_(iconv_open("UTF-8", "UTF-16LE")) {}
  ~Utf16ToUtf8() {
    if (ok()) iconv_close(cd_);
  }
  Utf16ToUtf8(const Utf16ToUtf8&) = delete;
  Utf16ToUtf8& operator=(const Utf16ToUtf8&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts `count` octets at `in`; false when they are not valid UTF-16.
  bool Convert(const char* in, std::size_t count, std::string& out) {
    // Resets the conversion state so that a line does not inherit state left by the previous one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // A UTF-16 unit never gives more than 3 octets of UTF-8.
    out.assign(count / 2 * 3 + 4, '\0');
    char* src = const_cast<char*>(in);
    char* dst = &out[0];
    std::size_t left = count, room = out.size();
    if (iconv(cd_, &src, &left, &dst, &room) == static_cast<std::size_t>(-1)) return false;
    // Flushes any output the converter still holds.
    if (iconv(cd_, nullptr, nullptr, &dst, &room) == static_cast<std::size_t>(-1)) return false;
    // What is left of `room` is the unused tail, so this keeps only the written octets.
    out.resize(out.size() - room);
    return true;
  }

 private:
  iconv_t cd_;
};

bool IsLineEndUnit(const std::string& s, std::size_t i) {
  // The high octet at i+1 must be zero. Callers pass only even i below the even end, so i+1 is
  // always in range.
  return s[i + 1] == 0 && (s[i] == '\n' || s[i] == '\r');
}

}  // namespace

bool IsUtf16Script(const std::string& head) {
  return head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
         static_cast<unsigned char>(head[1]) == 0xFE;
}

unsigned long ByteScriptLines(const std::string& text, std::vector<std::string>& lines) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos) end = text.size();
    // A '\r' is dropped only when a '\n' was found; a last line with no '\n' keeps its trailing
    // '\r'.
    if (end > start && end < text.size() && text[end - 1] == '\r') --end;
    // The length is checked after the '\r' is dropped, so a 1022-character line ending in "\r\n"
    // is accepted.
    if (end - start > kSqlScriptLineMax) return ERR_FILE_IO;
    lines.emplace_back(text, start, end - start);
    start = next;
  }
  return 0;
}

unsigned long Utf16ScriptLines(const std::string& octets, std::vector<std::string>& lines) {
  Utf16ToUtf8 conv;
  if (!conv.ok()) return ERR_FILE_IO;
  // Rounds the size down to even, which drops a trailing odd octet.
  const std::size_t end = octets.size() & ~static_cast<std::size_t>(1);
  std::size_t start = 0;
  // The extra pass at i == end emits a last line that has no line end.
  for (std::size_t i = 0; i <= end; i += 2) {
    if (i < end && !IsLineEndUnit(octets, i)) continue;
    // Skips empty pieces, such as the gap between the '\r' and '\n' units of a CRLF.
    if (i > start) {
      std::string line;
      if (!conv.Convert(octets.data() + start, i - start, line)) return ERR_FILE_IO;
      lines.push_back(std::move(line));
    }
    start = i + 2;
  }
  return 0;
}

std::vector<std::string> ScriptStatements(const std::vector<std::string>& lines, bool oracle) {
  // Starts with one open statement. Separators open new ones, and empty ones are dropped
  // afterwards, so a leading "GO" or repeated separators produce no empty statements.
  std::vector<std::string> statements(1);
  for (const std::string& raw : lines) {
    const std::string line = Trim(raw);
    if (line.empty()) continue;
    // The test runs on the trimmed line, so " go " counts. "/" counts only for Oracle and only as
    // an exact match.
    if (StrToUpper(line) == "GO" || (oracle && line == "/")) {
      statements.emplace_back();
      continue;
    }
    statements.back().append(line).append("\n");
  }
  std::vector<std::string> out;
  for (std::string& s : statements) {
    if (!s.empty()) out.push_back(std::move(s));
  }
  return out;
}

}  // namespace Tessel
