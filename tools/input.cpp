/*
 * Turns command input into BER octets, and octets back into hex text. ReadInput opens a file or
 * takes standard input, and ReadStream reads it whole, refusing anything past kMaxInput. ToOctets
 * then treats input made only of printable ASCII and white space as hex text for ParseHex, and
 * anything else as the octets themselves. FormatHex is the reverse view, used for display.
 */
#include "tools/input.h"

#include <cerrno>
#include <cstring>

namespace tesseltool {
namespace {

bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsPrintable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool LooksLikeText(const std::string& raw) {
  // Empty input counts as text, so it reaches ParseHex and is refused there as no input; binary
  // that happens to be all printable is also read as hex.
  for (unsigned char c : raw) {
    if (!IsPrintable(c) && !IsSpace(c)) return false;
  }
  return true;
}

// "line 2, column 5" of the byte at `pos`.
std::string Where(const std::string& raw, std::size_t pos) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < pos; ++i) {
    if (raw[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

bool ParseHex(const std::string& raw, std::string* octets, std::string* error) {
  std::string out;
  std::size_t i = 0;
  const std::size_t n = raw.size();
  while (i < n) {
    const unsigned char c = raw[i];
    if (IsSpace(c)) {
      ++i;
      continue;
    }
    // A group: optional 0x, then pairs of hex digits up to white space.
    if (c == '0' && i + 1 < n && (raw[i + 1] == 'x' || raw[i + 1] == 'X')) i += 2;
    const std::size_t start = i;
    while (i < n && !IsSpace(raw[i])) {
      if (HexValue(raw[i]) < 0) {
        *error = "hex input: unexpected character '" + std::string(1, raw[i]) + "' at " +
                 Where(raw, i) + " (expected hex digits and white space)";
        return false;
      }
      ++i;
    }
    // An empty group, such as a lone "0x", is refused with the same message as an odd count.
    if ((i - start) % 2 != 0 || i == start) {
      *error = "hex input: the group at " + Where(raw, start) +
               " has an odd number of hex digits (octets are two digits each)";
      return false;
    }
    for (std::size_t k = start; k < i; k += 2) {
      // Each pair gives the high digit times 16 plus the low digit; "3a" makes 3*16+10 = 58.
      out.push_back(static_cast<char>(HexValue(raw[k]) * 16 + HexValue(raw[k + 1])));
    }
  }
  if (out.empty()) {
    *error = "no input: expected BER octets, binary or as hex text";
    return false;
  }
  // octets changes only on success.
  octets->swap(out);
  return true;
}

}  // namespace

bool ReadStream(std::FILE* in, const std::string& name, std::string* raw, std::string* error) {
  std::string data;
  char chunk[65536];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, in);
    if (got > 0) {
      // The size is checked before appending, so data never grows past kMaxInput.
      if (data.size() + got > kMaxInput) {
        *error = name + ": input larger than " + std::to_string(kMaxInput >> 20) + " MiB";
        return false;
      }
      data.append(chunk, got);
    }
    // A short read means end of file or an error; ferror tells which.
    if (got < sizeof chunk) {
      if (std::ferror(in)) {
        *error = name + ": read failed: " + std::strerror(errno);
        return false;
      }
      break;
    }
  }
  // raw is replaced only on success.
  raw->swap(data);
  return true;
}

bool ReadInput(const std::string& path, std::string* raw, std::string* error) {
  if (path == "-") return ReadStream(stdin, "standard input", raw, error);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  const bool ok = ReadStream(f, path, raw, error);
  // The file is closed whether or not reading succeeded; standard input is left open.
  std::fclose(f);
  return ok;
}

bool ToOctets(const std::string& raw, std::string* octets, std::string* error, bool* was_hex) {
  const bool text = LooksLikeText(raw);
  // was_hex may be null when the caller does not need it.
  if (was_hex != nullptr) *was_hex = text;
  if (text) return ParseHex(raw, octets, error);
  *octets = raw;
  return true;
}

std::string FormatHex(const std::string& octets, std::size_t per_line, const std::string& indent) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(octets.size() * 3);
  for (std::size_t i = 0; i < octets.size(); ++i) {
    if (i > 0) {
      // A per_line of 0 keeps all octets on one line; otherwise, with per_line 2 and indent "  ",
      // the octets ab cd ef give "ab cd\n  ef".
      if (per_line != 0 && i % per_line == 0) {
        out += '\n';
        out += indent;
      } else {
        out += ' ';
      }
    }
    const unsigned char c = octets[i];
    // Each octet becomes two lower-case digits, high nibble first.
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
  }
  return out;
}

}  // namespace tesseltool
