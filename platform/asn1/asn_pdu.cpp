/*
 * Turns a value's BEnc and BDec into whole-PDU calls that report failure through a bool. Encoding
 * resets the buffer, caps its size and checks that the length the value reports matches what the
 * buffer holds. Decoding wraps the caller's octets in an AsnBuf, catches the decoder's
 * CSM_Exception pointer or bad_alloc, and requires the PDU to use every octet.
 */
#include <tessel/platform/asn1/asn_pdu.h>

#include <memory>
#include <new>

#include <tessel/platform/asn1/csm_exception.h>

bool AsnEncode(AsnType* obj, AsnBuf* buf, AsnLen& len, AsnLen maxLen) {
  len = 0;
  if (!obj || !buf) return false;
  buf->Reset();
  // The cap is the smaller of maxLen and the buffer's default maximum, so ASN_NO_LIMIT still
  // leaves the default in force.
  buf->SetMaxSize(maxLen < AsnBuf::kDefaultMaxSize ? maxLen : AsnBuf::kDefaultMaxSize);
  AsnLen encoded = 0;
  try {
    encoded = obj->BEnc(*buf);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // A buffer write error or a returned length that differs from the buffer's length fails the
  // call, and len stays 0.
  if (buf->WriteError() || encoded != buf->Length()) return false;
  len = encoded;
  return true;
}

bool AsnEncode(AsnType* obj, std::string& octets, AsnLen maxLen) {
  AsnBuf buf;
  AsnLen len = 0;
  const bool ok = AsnEncode(obj, &buf, len, maxLen);
  octets = ok ? buf.str() : std::string();
  return ok;
}

bool AsnDecode(AsnType* obj, const void* data, AsnLen len, AsnLen maxLen, std::string* error) {
  if (!obj) {
    if (error) *error = "AsnDecode: no object to decode into";
    return false;
  }
  if (len > maxLen) {
    if (error) *error = "AsnDecode: ERROR - PDU longer than the limit";
    return false;
  }
  // A null data pointer is read as zero octets whatever len says, so a nonzero len then fails the
  // used check below.
  AsnBuf b(data, data ? len : 0);
  AsnLen used = 0;
  try {
    obj->BDec(b, used);
  } catch (CSM_Exception* e) {
    // The decoder's exception is allocated with new; the unique_ptr deletes it once its message
    // has been copied.
    std::unique_ptr<CSM_Exception> owned(e);
    if (error) *error = e->GetMessage();
    return false;
  } catch (const std::bad_alloc&) {
    if (error) *error = "AsnDecode: ERROR - out of memory";
    return false;
  }
  // used or Remaining disagreeing with len means the value ended before the data did.
  if (b.ReadError() || used != len || b.Remaining() != 0) {
    if (error) *error = "AsnDecode: ERROR - octets left after the PDU";
    return false;
  }
  return true;
}
