#include "platform/asnmods/asn_frame.h"

#include <ostream>

namespace asn_frame {

// ---- AsnFrameNodeIP ------------------------------------------------------------

AsnFrameNodeIP::AsnFrameNodeIP(const AsnFrameNodeIP& o) : AsnSeqBase() {
  Init();
  *this = o;
}

AsnFrameNodeIP& AsnFrameNodeIP::operator=(const AsnFrameNodeIP& o) {
  if (this == &o) return *this;
  nmsIP = o.nmsIP;
  AsnCopyOptional(natIP, o.natIP);
  return *this;
}

AsnLen AsnFrameNodeIP::BEncContent(AsnBuf& b) {
  AsnLen len = natIP ? BEncExplicit(b, 0xA0, *natIP) : 0;
  return len + nmsIP.BEnc(b);
}

void AsnFrameNodeIP::BDecContent(AsnBuf& b, AsnTag, AsnLen len, AsnLen& bytesDecoded) {
  Clear();
  AsnSeqDecoder d(b, len, kModuleFile, typeName());
  d.Mandatory(nmsIP);
  d.Optional(natIP, 0xA0);
  d.Finish(bytesDecoded);
}

// ---- AsnFrameGetNodeIPResponse --------------------------------------------------

AsnLen AsnFrameGetNodeIPResponse::BEncContent(AsnBuf& b) {
  AsnLen len = nodeIPList.BEnc(b);
  return len + iResult.BEnc(b);
}

void AsnFrameGetNodeIPResponse::BDecContent(AsnBuf& b, AsnTag, AsnLen len, AsnLen& bytesDecoded) {
  AsnSeqDecoder d(b, len, kModuleFile, typeName());
  d.Mandatory(iResult);
  d.Mandatory(nodeIPList);
  d.Finish(bytesDecoded);
}

// ---- AsnLocateNameInfo ---------------------------------------------------------------

AsnLen AsnLocateNameInfo::BEncContent(AsnBuf& b) {
  AsnLen len = ipList.BEnc(b);
  return len + nodeName.BEnc(b);
}

void AsnLocateNameInfo::BDecContent(AsnBuf& b, AsnTag, AsnLen len, AsnLen& bytesDecoded) {
  AsnSeqDecoder d(b, len, kModuleFile, typeName());
  d.Mandatory(nodeName);
  d.Mandatory(ipList);
  d.Finish(bytesDecoded);
}

// ---- AsnDevCharset ---------------------------------------------------------------------

AsnLen AsnDevCharset::BEncContent(AsnBuf& b) {
  AsnLen len = charset.BEnc(b);
  return len + devID.BEnc(b);
}

void AsnDevCharset::BDecContent(AsnBuf& b, AsnTag, AsnLen len, AsnLen& bytesDecoded) {
  AsnSeqDecoder d(b, len, kModuleFile, typeName());
  d.Mandatory(devID);
  d.Mandatory(charset);
  d.Finish(bytesDecoded);
}

}  // namespace asn_frame
