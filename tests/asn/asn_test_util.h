// Helpers of the asn suites: hex octet strings, whole-message encode and
// decode, and the decoding error of a message.
#ifndef TESSEL_TESTS_ASN_ASN_TEST_UTIL_H_
#define TESSEL_TESTS_ASN_ASN_TEST_UTIL_H_

#include <cctype>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/asn1/asn_buf.h"
#include "platform/asn1/csm_exception.h"

namespace asn_test {

// "30 05 A1" -> the octets; blanks are ignored.
inline std::string Octets(const std::string& hex) {
  std::string out;
  int hi = -1;
  for (char c : hex) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                              : std::toupper(c) - 'A' + 10;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<char>(hi * 16 + v));
      hi = -1;
    }
  }
  return out;
}

// The octets as "30 05 A1".
inline std::string Hex(const std::string& octets) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : octets) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// The whole encoding of `v` through BEncPdu.
template <class T>
std::string Encode(T& v) {
  AsnBuf b;
  AsnLen len = 0;
  EXPECT_EQ(v.BEncPdu(b, len), 1);
  EXPECT_EQ(len, b.Length());
  return std::string(reinterpret_cast<const char*>(b.Data()), b.Length());
}

// Decodes `octets` through BDecPdu; true when it succeeded and took them all.
template <class T>
bool Decode(T& v, const std::string& octets) {
  AsnBuf b(octets.data(), octets.size());
  AsnLen len = 0;
  return v.BDecPdu(b, len) == 1 && len == octets.size();
}

// What a decoder threw.
struct Thrown {
  bool thrown = false;
  long code = 0;
  std::string file;
  std::string message;
};

// Decodes `octets` through BDec and reports the exception, if any.
template <class T>
Thrown DecodeError(T& v, const std::string& octets) {
  Thrown t;
  AsnBuf b(octets.data(), octets.size());
  AsnLen len = 0;
  try {
    v.BDec(b, len);
  } catch (CSM_Exception* e) {
    std::unique_ptr<CSM_Exception> owned(e);
    t.thrown = true;
    t.code = e->GetCode();
    t.file = e->GetFile();
    t.message = e->GetMessage();
  }
  return t;
}

template <class T>
std::string PrintText(const T& v) {
  std::ostringstream os;
  v.Print(os);
  return os.str();
}

template <class T>
std::string XmlText(const T& v, const char* title) {
  std::ostringstream os;
  v.PrintXML(os, title);
  return os.str();
}

}  // namespace asn_test

#endif  // TESSEL_TESTS_ASN_ASN_TEST_UTIL_H_
