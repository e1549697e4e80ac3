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

void AsnFrameNodeIP::Print(std::ostream& os) const {
  AsnSeqPrinter p(os, typeName());
  p.Field("nmsIP", &nmsIP);
  p.Field("natIP", natIP);
}

void AsnFrameNodeIP::PrintXML(std::ostream& os, const char* title) const {
  AsnSeqXmlPrinter p(os, title, typeName());
  p.Field("nmsIP", &nmsIP);
  p.Field("natIP", natIP);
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

void AsnFrameGetNodeIPResponse::Print(std::ostream& os) const {
  AsnSeqPrinter p(os, typeName());
  p.Field("iResult", &iResult);
  p.Field("nodeIPList", &nodeIPList);
}

void AsnFrameGetNodeIPResponse::PrintXML(std::ostream& os, const char* title) const {
  AsnSeqXmlPrinter p(os, title, typeName());
  p.Field("iResult", &iResult);
  p.Field("nodeIPList", &nodeIPList);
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

void AsnLocateNameInfo::Print(std::ostream& os) const {
  AsnSeqPrinter p(os, typeName());
  p.Field("nodeName", &nodeName);
  p.Field("ipList", &ipList);
}

void AsnLocateNameInfo::PrintXML(std::ostream& os, const char* title) const {
  AsnSeqXmlPrinter p(os, title, typeName());
  p.Field("nodeName", &nodeName);
  p.Field("ipList", &ipList);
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

void AsnDevCharset::Print(std::ostream& os) const {
  AsnSeqPrinter p(os, typeName());
  p.Field("devID", &devID);
  p.Field("charset", &charset);
}

void AsnDevCharset::PrintXML(std::ostream& os, const char* title) const {
  AsnSeqXmlPrinter p(os, title, typeName());
  p.Field("devID", &devID);
  p.Field("charset", &charset);
}

}  // namespace asn_frame
