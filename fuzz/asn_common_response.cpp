// AsnCommonResponse: decode any octets, re-encode what decodes, compare.
#include <cstddef>
#include <cstdint>

#include <tessel/commasn.h>

#include "fuzz/asn_roundtrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return asn_fuzz::RoundTrip<Tessel::AsnCommonResponse>(data, size);
}
