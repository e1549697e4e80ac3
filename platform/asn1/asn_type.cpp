/*
 * Implements the whole-PDU encode and decode wrappers over the virtual BEnc and BDec, and stream
 * output through Print.
 */
#include <tessel/platform/asn1/asn_type.h>

#include <memory>
#include <ostream>

#include <tessel/platform/asn1/csm_exception.h>

int AsnType::BEncPdu(AsnBuf& b, AsnLen& bytesEncoded) {
  bytesEncoded = BEnc(b);
  return b.WriteError() ? 0 : 1;
}

int AsnType::BDecPdu(AsnBuf& b, AsnLen& bytesDecoded) {
  // Reset first, because BDec adds to the count rather than setting it.
  bytesDecoded = 0;
  try {
    BDec(b, bytesDecoded);
  } catch (CSM_Exception* e) {
    delete e;
    return 0;
  }
  return b.ReadError() ? 0 : 1;
}

std::ostream& operator<<(std::ostream& os, const AsnType& v) {
  v.Print(os);
  return os;
}
