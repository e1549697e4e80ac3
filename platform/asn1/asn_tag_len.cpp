/*
 * Slow paths of tag and length decoding, tag encoding, end-of-contents reading and skipping a
 * whole TLV. Failures throw a heap-allocated CSM_Exception from "asn-tag-len". Running out of
 * octets also marks the buffer's read error first.
 */
#include <tessel/platform/asn1/asn_tag_len.h>

#include <tessel/platform/asn1/csm_exception.h>

namespace {

[[noreturn]] void Throw(long code, long line, const char* message) {
  throw new CSM_Exception(code, "asn-tag-len", line, message);
}

}  // namespace

AsnTag BDecTagSlow(AsnBuf& b, AsnLen& bytesDecoded) {
  if (b.Remaining() == 0) {
    b.SetReadError();
    Throw(ASN_ERR_TAG, __LINE__, "BDecTag: ERROR - end of data where a tag was expected");
  }
  AsnTag tag = b.GetByte();
  AsnLen n = 1;
  // When the low five bits are all set, more identifier octets follow while bit 8 is set. For
  // example, 9F 81 00 gives tag 0x9F8100 with n = 3.
  if ((tag & 0x1F) == 0x1F) {
    unsigned char c;
    do {
      if (b.Remaining() == 0) {
        b.SetReadError();
        Throw(ASN_ERR_TAG, __LINE__, "BDecTag: ERROR - tag truncated");
      }
      if (n == 4) Throw(ASN_ERR_TAG, __LINE__, "BDecTag: ERROR - tag longer than 4 octets");
      c = b.GetByte();
      tag = (tag << 8) | c;
      ++n;
    } while (c & 0x80);
  }
  bytesDecoded += n;
  return tag;
}

// The low octet is written first because the buffer fills backwards, so the octets land in
// big-endian order. A tag of 0 still writes one octet.
AsnLen BEncTag(AsnBuf& b, AsnTag tag) {
  AsnLen n = 0;
  do {
    b.PutByteRvs(static_cast<unsigned char>(tag));
    tag >>= 8;
    ++n;
  } while (tag);
  return n;
}

AsnLen BDecLenSlow(AsnBuf& b, AsnLen& bytesDecoded) {
  if (b.Remaining() == 0) {
    b.SetReadError();
    Throw(ASN_ERR_LEN, __LINE__, "BDecLen: ERROR - end of data where a length was expected");
  }
  unsigned char c = b.GetByte();
  AsnLen n = 1;
  unsigned long long len;
  if (c < 0x80) {
    len = c;
  } else if (c == 0x80) {
    bytesDecoded += 1;
    return INDEFINITE_LEN;
  } else if (c == 0xFF) {
    Throw(ASN_ERR_LEN, __LINE__, "BDecLen: ERROR - reserved length octet 0xFF");
  } else {
    // In the long form, the low seven bits count the length octets. For example, 82 01 2C gives
    // 300 with n = 3.
    unsigned count = c & 0x7F;
    if (b.Remaining() < count) {
      b.SetReadError();
      Throw(ASN_ERR_LEN, __LINE__, "BDecLen: ERROR - length octets truncated");
    }
    len = 0;
    for (unsigned i = 0; i < count; ++i) {
      len = (len << 8) | b.GetByte();
      // The check runs after each octet, so the value never reaches INDEFINITE_LEN, which is kept
      // for the indefinite form.
      if (len >= INDEFINITE_LEN) Throw(ASN_ERR_LEN, __LINE__, "BDecLen: ERROR - length too large");
    }
    n += count;
  }
  if (len > b.Remaining()) {
    b.SetReadError();
    Throw(ASN_ERR_LEN, __LINE__, "BDecLen: ERROR - length exceeds the octets present");
  }
  bytesDecoded += n;
  return static_cast<AsnLen>(len);
}

void BDecEoc(AsnBuf& b, AsnLen& bytesDecoded) {
  if (b.Remaining() < 2) {
    b.SetReadError();
    Throw(ASN_ERR_EOC, __LINE__, "BDecEoc: ERROR - end of data where end-of-contents was expected");
  }
  unsigned char c0 = b.GetByte();
  unsigned char c1 = b.GetByte();
  if (c0 != 0 || c1 != 0) Throw(ASN_ERR_EOC, __LINE__, "BDecEoc: ERROR - non-zero end-of-contents octets");
  bytesDecoded += 2;
}

void BDecSkipTlv(AsnBuf& b, AsnLen& bytesDecoded) {
  AsnTag tag = BDecTag(b, bytesDecoded);
  AsnLen len = BDecLen(b, bytesDecoded);
  if (len != INDEFINITE_LEN) {
    b.GetSeg(len);  // BDecLen checked that the octets are present
    bytesDecoded += len;
    return;
  }
  if (!AsnTagIsConstructed(tag)) {
    Throw(ASN_ERR_LEN, __LINE__, "BDecLen: ERROR - indefinite length on a primitive value");
  }
  // Each nested indefinite level counts against the buffer's depth limit, which bounds this
  // recursion.
  AsnDepthGuard depth(b);
  // The Remaining() test makes an exhausted buffer enter the loop, where it is reported, whatever
  // PeekByte returns then.
  while (b.PeekByte() != 0 || b.Remaining() == 0) {
    if (b.Remaining() == 0) {
      b.SetReadError();
      Throw(ASN_ERR_EOC, __LINE__, "BDecEoc: ERROR - end of data where end-of-contents was expected");
    }
    BDecSkipTlv(b, bytesDecoded);
  }
  BDecEoc(b, bytesDecoded);
}
