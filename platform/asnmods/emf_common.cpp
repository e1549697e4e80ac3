#include "platform/asnmods/emf_common.h"

#include <ostream>

// ---- AsnCltToSvrGetTrapServerReq --------------------------------------------

AsnLen AsnCltToSvrGetTrapServerReq::BEncContent(AsnBuf& b) { return iRequestType.BEnc(b); }

void AsnCltToSvrGetTrapServerReq::BDecContent(AsnBuf& b, AsnTag, AsnLen len, AsnLen& bytesDecoded) {
  AsnSeqDecoder d(b, len, kModuleFile, typeName());
  d.Mandatory(iRequestType);
  d.Finish(bytesDecoded);
}

// ---- AsnTrapServerSubInfo ------------------------------------------------------

AsnLen AsnTrapServerSubInfo::BEncContent(AsnBuf& b) {
  AsnLen len = iReserved.BEnc(b);
  len += iEnable.BEnc(b);
  len += strFilter.BEnc(b);
  len += iEventType.BEnc(b);
  len += iSeverity.BEnc(b);
  len += iNeType.BEnc(b);
  return len + iNeID.BEnc(b);
}

void AsnTrapServerSubInfo::BDecContent(AsnBuf& b, AsnTag, AsnLen len, AsnLen& bytesDecoded) {
  AsnSeqDecoder d(b, len, kModuleFile, typeName());
  d.Mandatory(iNeID);
  d.Mandatory(iNeType);
  d.Mandatory(iSeverity);
  d.Mandatory(iEventType);
  d.Mandatory(strFilter);
  d.Mandatory(iEnable);
  d.Mandatory(iReserved);
  d.Finish(bytesDecoded);
}

// ---- AsnTrapServerInfo -----------------------------------------------------------

AsnTrapServerInfo::AsnTrapServerInfo(const AsnTrapServerInfo& o) : AsnSeqBase() {
  Init();
  *this = o;
}

AsnTrapServerInfo& AsnTrapServerInfo::operator=(const AsnTrapServerInfo& o) {
  if (this == &o) return *this;
  iIndex = o.iIndex;
  strName = o.strName;
  iPort = o.iPort;
  strCommunity = o.strCommunity;
  strIPAddr = o.strIPAddr;
  iSnmpVersion = o.iSnmpVersion;
  strUserName = o.strUserName;
  iScope = o.iScope;
  iState = o.iState;
  AsnCopyOptional(iSecurityLevel, o.iSecurityLevel);
  iFilterMode = o.iFilterMode;
  subInfos = o.subInfos;
  return *this;
}

AsnLen AsnTrapServerInfo::BEncContent(AsnBuf& b) {
  AsnLen len = subInfos.BEnc(b);
  len += iFilterMode.BEnc(b);
  if (iSecurityLevel) len += BEncExplicit(b, 0xA0, *iSecurityLevel);
  len += iState.BEnc(b);
  len += iScope.BEnc(b);
  len += strUserName.BEnc(b);
  len += iSnmpVersion.BEnc(b);
  len += strIPAddr.BEnc(b);
  len += strCommunity.BEnc(b);
  len += iPort.BEnc(b);
  len += strName.BEnc(b);
  return len + iIndex.BEnc(b);
}

void AsnTrapServerInfo::BDecContent(AsnBuf& b, AsnTag, AsnLen len, AsnLen& bytesDecoded) {
  Clear();
  AsnSeqDecoder d(b, len, kModuleFile, typeName());
  d.Mandatory(iIndex);
  d.Mandatory(strName);
  d.Mandatory(iPort);
  d.Mandatory(strCommunity);
  d.Mandatory(strIPAddr);
  d.Mandatory(iSnmpVersion);
  d.Mandatory(strUserName);
  d.Mandatory(iScope);
  d.Mandatory(iState);
  d.Optional(iSecurityLevel, 0xA0);
  d.Mandatory(iFilterMode);
  d.Mandatory(subInfos);
  d.Finish(bytesDecoded);
}

// ---- AsnCltToSvrGetTrapServerResp ---------------------------------------------

AsnLen AsnCltToSvrGetTrapServerResp::BEncContent(AsnBuf& b) {
  AsnLen len = trapServers.BEnc(b);
  return len + iErrorCode.BEnc(b);
}

void AsnCltToSvrGetTrapServerResp::BDecContent(AsnBuf& b, AsnTag, AsnLen len, AsnLen& bytesDecoded) {
  AsnSeqDecoder d(b, len, kModuleFile, typeName());
  d.Mandatory(iErrorCode);
  d.Mandatory(trapServers);
  d.Finish(bytesDecoded);
}

// ---- AsnEmsIfUpdateDevReq ----------------------------------------------------------

AsnEmsIfUpdateDevReq::AsnEmsIfUpdateDevReq(const AsnEmsIfUpdateDevReq& o) : AsnSeqBase() {
  Init();
  *this = o;
}

AsnEmsIfUpdateDevReq& AsnEmsIfUpdateDevReq::operator=(const AsnEmsIfUpdateDevReq& o) {
  if (this == &o) return *this;
  iDevID = o.iDevID;
  AsnCopyOptional(charset, o.charset);
  return *this;
}

AsnLen AsnEmsIfUpdateDevReq::BEncContent(AsnBuf& b) {
  AsnLen len = charset ? BEncExplicit(b, 0xA0, *charset) : 0;
  return len + iDevID.BEnc(b);
}

void AsnEmsIfUpdateDevReq::BDecContent(AsnBuf& b, AsnTag, AsnLen len, AsnLen& bytesDecoded) {
  Clear();
  AsnSeqDecoder d(b, len, kModuleFile, typeName());
  d.Mandatory(iDevID);
  d.Optional(charset, 0xA0);
  d.Finish(bytesDecoded);
}

// ---- AsnTopoRespMsg -------------------------------------------------------------------

AsnTopoRespMsg::AsnTopoRespMsg(const AsnTopoRespMsg& o) : AsnSeqBase() {
  Init();
  *this = o;
}

AsnTopoRespMsg& AsnTopoRespMsg::operator=(const AsnTopoRespMsg& o) {
  if (this == &o) return *this;
  returnCode = o.returnCode;
  AsnCopyOptional(errorInfo, o.errorInfo);
  return *this;
}

AsnLen AsnTopoRespMsg::BEncContent(AsnBuf& b) {
  AsnLen len = errorInfo ? BEncExplicit(b, 0xA0, *errorInfo) : 0;
  return len + returnCode.BEnc(b);
}

void AsnTopoRespMsg::BDecContent(AsnBuf& b, AsnTag, AsnLen len, AsnLen& bytesDecoded) {
  Clear();
  AsnSeqDecoder d(b, len, kModuleFile, typeName());
  d.Mandatory(returnCode);
  d.Optional(errorInfo, 0xA0);
  d.Finish(bytesDecoded);
}
