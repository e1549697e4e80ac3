// Shared body of the message fuzz targets: whatever the octets, decoding
// ends in an object or a failure result; a decoded object re-encodes, that
// encoding decodes again and encodes to the same octets, and a copy and the
// text forms of it work.
#ifndef TESSEL_FUZZ_ASN_ROUNDTRIP_H_
#define TESSEL_FUZZ_ASN_ROUNDTRIP_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include <tessel/platform/asn1/asn_buf.h>

namespace asn_fuzz {

template <class T>
std::string Encode(T& v) {
  AsnBuf b;
  AsnLen len = 0;
  if (v.BEncPdu(b, len) != 1 || len != b.Length()) std::abort();
  return b.str();
}

template <class T>
int RoundTrip(const uint8_t* data, size_t size) {
  AsnBuf in(data, size);
  AsnLen used = 0;
  T first;
  if (first.BDecPdu(in, used) != 1) return 0;
  if (used > size) std::abort();

  const std::string once = Encode(first);
  T second;
  AsnBuf again(once.data(), once.size());
  AsnLen usedAgain = 0;
  if (second.BDecPdu(again, usedAgain) != 1 || usedAgain != once.size()) std::abort();
  if (Encode(second) != once) std::abort();

  T copy(second);
  std::unique_ptr<AsnType> clone(second.Clone());
  if (Encode(copy) != once) std::abort();

  std::ostringstream text;
  clone->Print(text);
  copy.PrintXML(text, nullptr);
  return 0;
}

}  // namespace asn_fuzz

#endif  // TESSEL_FUZZ_ASN_ROUNDTRIP_H_
