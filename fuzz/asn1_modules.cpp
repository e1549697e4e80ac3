// Fuzzes the decoders of the platform module types.  The first octet picks
// the type; the rest is one PDU.  A decoded object re-encodes, decodes again
// and re-encodes to the same octets; copies and both print forms work.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include <tessel/platform/asn1/asn1.h>
#include <tessel/platform/asnmods/asnmods.h>

namespace {

std::string Encode(AsnType& v) {
  std::string octets;
  if (!AsnEncode(&v, octets)) std::abort();
  return octets;
}

template <class T>
void RoundTrip(const uint8_t* data, size_t size) {
  T v;
  if (!AsnDecode(&v, data, static_cast<AsnLen>(size))) return;
  std::string first = Encode(v);
  T again;
  if (!AsnDecode(&again, first.data(), static_cast<AsnLen>(first.size()))) std::abort();
  if (Encode(again) != first) std::abort();
  T copy(v);
  T assigned;
  assigned = v;
  if (Encode(copy) != first || Encode(assigned) != first) std::abort();
  std::ostringstream os;
  v.Print(os);
  v.PrintXML(os, nullptr);
  if (indentG != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t* p = data + 1;
  size_t n = size - 1;
  switch (data[0] % 9) {
    case 0: RoundTrip<AsnDistinguishedResource>(p, n); break;
    case 1: RoundTrip<asn_frame::AsnOctsList>(p, n); break;
    case 2: RoundTrip<asn_frame::AsnFrameGetNodeIPResponse>(p, n); break;
    case 3: RoundTrip<asn_frame::AsnLocateNameInfo>(p, n); break;
    case 4: RoundTrip<asn_frame::AsnDevCharsetList>(p, n); break;
    case 5: RoundTrip<AsnCltToSvrGetTrapServerReq>(p, n); break;
    case 6: RoundTrip<AsnCltToSvrGetTrapServerResp>(p, n); break;
    case 7: RoundTrip<AsnEmsIfUpdateDevReq>(p, n); break;
    case 8: RoundTrip<AsnTopoRespMsg>(p, n); break;
  }
  return 0;
}
