// Fuzzes REAL contents decoding in every form.  A decoded value must encode
// and decode back to the same bits (any NaN stays a NaN), and the encoding
// must be the canonical one: binary base 2, F = 0, odd mantissa.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <tessel/platform/asn1/asn1.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  double v;
  try {
    v = AsnReal::DecodeContents(data, size);
  } catch (CSM_Exception* e) {
    delete e;
    return 0;
  }
  unsigned char enc[16];
  size_t n = AsnReal::EncodeContents(v, enc);
  double back = AsnReal::DecodeContents(enc, n);  // must not throw
  if (std::isnan(v)) {
    if (!std::isnan(back)) std::abort();
    return 0;
  }
  if (std::memcmp(&v, &back, sizeof v) != 0) std::abort();
  if (std::isfinite(v) && v != 0) {
    if ((enc[0] & 0xBC) != 0x80 || (enc[n - 1] & 1) == 0) std::abort();
  }
  return 0;
}
