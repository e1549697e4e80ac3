/*
 * Checks that a SEQUENCE OF octet strings encodes its elements in append order and that BEnc
 * returns the buffer's byte count.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/asn1/asn1.h"

namespace {

std::string Hex(const unsigned char* p, size_t n) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += kHex[p[i] >> 4];
    s += kHex[p[i] & 0xF];
  }
  return s;
}

TEST(AsnList, EncodesElementsInOrder) {
  AsnSeqOf<AsnOcts> list;
  *list.Append() = "a";
  *list.Append() = "bc";
  AsnBuf b;
  AsnLen len = list.BEnc(b);
  EXPECT_EQ(len, b.Length());
  // 07 is the content length: 3 octets for 04 01 61 plus 4 for 04 02 62 63.
  EXPECT_EQ(Hex(b.Data(), b.Length()), "30 07 04 01 61 04 02 62 63");
}

}  // namespace
