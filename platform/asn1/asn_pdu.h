// Whole-PDU encoding and decoding, the form in which messages travel.
#ifndef TESSEL_PLATFORM_ASN1_ASN_PDU_H_
#define TESSEL_PLATFORM_ASN1_ASN_PDU_H_

#include <string>

#include <tessel/platform/asn1/asn_buf.h>
#include <tessel/platform/asn1/asn_type.h>

// No size limit.
const AsnLen ASN_NO_LIMIT = ~0u;

// Encodes `obj` into `buf` (reset first).  On success the encoding is the
// `len` octets at buf->Data() and the result is true.  False when `obj` or
// `buf` is null or the encoding would exceed `maxLen` octets (`len` is 0).
bool AsnEncode(AsnType* obj, AsnBuf* buf, AsnLen& len, AsnLen maxLen);

// The same into a byte string: `octets` holds the encoding on success and is
// empty on failure.
bool AsnEncode(AsnType* obj, std::string& octets, AsnLen maxLen = ASN_NO_LIMIT);

// Decodes `obj` from exactly the `len` octets at `data`.  False when `obj` is
// null, `len` exceeds `maxLen`, decoding throws, or octets are left over; the
// decoder's message then goes to `error` when given.  The exception never
// escapes.  After a failure `obj` holds whatever was decoded before the error.
bool AsnDecode(AsnType* obj, const void* data, AsnLen len, AsnLen maxLen = ASN_NO_LIMIT,
               std::string* error = nullptr);

#endif  // TESSEL_PLATFORM_ASN1_ASN_PDU_H_
