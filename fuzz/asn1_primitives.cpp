// Fuzzes the BER runtime's decoders.  The first octet picks the decoder, the
// rest is its input.  Whatever the octets: a value or a CSM_Exception, never
// a crash or overread; a decoded value re-encodes to octets that decode to the
// same value and re-encode identically.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include <tessel/platform/asn1/asn1.h>

namespace {

template <class T>
std::string Encode(T& v) {
  AsnBuf b;
  AsnLen len = v.BEnc(b);
  if (len != b.Length() || b.WriteError()) std::abort();
  return b.str();
}

template <class T>
void RoundTrip(const uint8_t* data, size_t size) {
  T v;
  AsnBuf in(data, size);
  AsnLen used = 0;
  try {
    v.BDec(in, used);
  } catch (CSM_Exception* e) {
    delete e;
    return;
  }
  if (used > size || in.ReadError()) std::abort();
  std::string first = Encode(v);
  T again;
  std::string error;
  if (!AsnDecode(&again, first.data(), static_cast<AsnLen>(first.size()), ASN_NO_LIMIT, &error)) std::abort();
  if (Encode(again) != first) std::abort();
  std::ostringstream os;
  v.Print(os);
  v.PrintXML(os, "f");
}

// Tags, lengths and end-of-contents read in turn until an error.
void Primitives(const uint8_t* data, size_t size) {
  AsnBuf b(data, size);
  AsnLen used = 0;
  try {
    while (b.Remaining()) {
      size_t before = b.Remaining();
      AsnTag tag = BDecTag(b, used);
      AsnLen len = BDecLen(b, used);
      if (len != INDEFINITE_LEN) {
        if (len > b.Remaining()) std::abort();  // BDecLen must have refused it
        b.GetSeg(len);
        used += len;
      } else if (tag == 0) {
        break;
      }
      AsnBuf out;
      BEncDefLen(out, len == INDEFINITE_LEN ? 0 : len);
      BEncTag(out, tag);
      if (b.Remaining() >= before) std::abort();
    }
    BDecEoc(b, used);
  } catch (CSM_Exception* e) {
    delete e;
  }
  if (used > size) std::abort();
}

void Skip(const uint8_t* data, size_t size) {
  AsnBuf b(data, size);
  AsnLen used = 0;
  try {
    while (b.Remaining()) BDecSkipTlv(b, used);
  } catch (CSM_Exception* e) {
    delete e;
  }
  if (used > size || b.Depth() != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t* p = data + 1;
  size_t n = size - 1;
  switch (data[0] % 8) {
    case 0: RoundTrip<AsnInt>(p, n); break;
    case 1: RoundTrip<AsnOcts>(p, n); break;
    case 2: RoundTrip<AsnReal>(p, n); break;
    case 3: RoundTrip<AsnBool>(p, n); break;
    case 4: RoundTrip<AsnNull>(p, n); break;
    case 5: RoundTrip<AsnSeqOf<AsnOcts>>(p, n); break;
    case 6: Primitives(p, n); break;
    case 7: Skip(p, n); break;
  }
  return 0;
}
