// Helpers of the asn suites beyond the hex ones of the BER tests:
// whole-message encode and decode through the PDU functions, and the text
// forms as strings.
#ifndef TESSEL_TESTS_ASN_ASN_TEST_UTIL_H_
#define TESSEL_TESTS_ASN_ASN_TEST_UTIL_H_

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/asn1/asn_buf.h"
#include "tests/platform/asn1/test_hex.h"

namespace asn_test {

using asntest::DecodeError;
using asntest::Hex;
using asntest::Octets;

// The whole encoding of `v` through BEncPdu.
template <class T>
std::string Encode(T& v) {
  AsnBuf b;
  AsnLen len = 0;
  EXPECT_EQ(v.BEncPdu(b, len), 1);
  EXPECT_EQ(len, b.Length());
  return b.str();
}

// Decodes `octets` through BDecPdu; true when it succeeded and took them all.
template <class T>
bool Decode(T& v, const std::string& octets) {
  AsnBuf b(octets.data(), octets.size());
  AsnLen len = 0;
  return v.BDecPdu(b, len) == 1 && len == octets.size();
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
