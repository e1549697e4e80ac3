// Hex helpers of the BER tests: "30 03 02 01 00" <-> octets, and single
// values through BEnc and BDec.
#ifndef TESSEL_TESTS_SUPPORT_BER_HEX_H_
#define TESSEL_TESTS_SUPPORT_BER_HEX_H_

#include <cctype>
#include <cstddef>
#include <memory>
#include <string>

#include <tessel/platform/asn1/asn_buf.h>
#include <tessel/platform/asn1/csm_exception.h>

namespace tessel_test {

inline std::string Octets(const std::string& hex) {
  std::string out;
  int nibble = -1;
  for (char c : hex) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) continue;
    int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10);
    if (nibble < 0) {
      nibble = v;
    } else {
      out += static_cast<char>(nibble * 16 + v);
      nibble = -1;
    }
  }
  return out;
}

inline std::string Hex(const void* data, size_t n) {
  static const char kHex[] = "0123456789ABCDEF";
  const unsigned char* p = static_cast<const unsigned char*>(data);
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += kHex[p[i] >> 4];
    s += kHex[p[i] & 0xF];
  }
  return s;
}

inline std::string Hex(const std::string& octets) { return Hex(octets.data(), octets.size()); }
inline std::string Hex(const AsnBuf& b) { return Hex(b.Data(), b.Length()); }

// Encodes `v` with its BEnc and returns the octets in hex.
template <class T>
std::string Encode(T& v) {
  AsnBuf b;
  AsnLen len = v.BEnc(b);
  if (len != b.Length()) return "length mismatch";
  return Hex(b);
}

// Decodes `octets` (hex) into `v` with its BDec; returns the exception thrown,
// or null when decoding succeeded.  `used` receives the octets consumed.
template <class T>
std::unique_ptr<CSM_Exception> DecodeError(T& v, const std::string& hex, AsnLen* used = nullptr) {
  std::string octets = Octets(hex);
  AsnBuf b(octets.data(), octets.size());
  AsnLen n = 0;
  try {
    v.BDec(b, n);
  } catch (CSM_Exception* e) {
    return std::unique_ptr<CSM_Exception>(e);
  }
  if (used) *used = n;
  return nullptr;
}

}  // namespace tessel_test

#endif  // TESSEL_TESTS_SUPPORT_BER_HEX_H_
