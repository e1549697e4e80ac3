// Whole messages through their PDU members, and their text forms as strings.
#ifndef TESSEL_TESTS_SUPPORT_ASN_PDU_H_
#define TESSEL_TESTS_SUPPORT_ASN_PDU_H_

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <tessel/platform/asn1/asn_buf.h>
#include "support/ber_hex.h"

namespace tessel_test {

// The whole encoding of `v` through BEncPdu.
template <class T>
std::string EncodePdu(T& v) {
  AsnBuf b;
  AsnLen len = 0;
  EXPECT_EQ(v.BEncPdu(b, len), 1);
  EXPECT_EQ(len, b.Length());
  return b.str();
}

// Decodes `octets` through BDecPdu; true when it succeeded and took them all.
template <class T>
bool DecodePdu(T& v, const std::string& octets) {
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

}  // namespace tessel_test

#endif  // TESSEL_TESTS_SUPPORT_ASN_PDU_H_
