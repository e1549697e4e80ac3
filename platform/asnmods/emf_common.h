// Message types of the element-management framework's common module used by
// tessel (definitions: modules.asn1, EmfCommon).  Every type is a SEQUENCE
// with the usual shape: public fields, optional ones as owned pointers (null
// when absent), BEnc/BDec/BEncContent/BDecContent, Print and PrintXML.
// Decoding errors are thrown as CSM_Exception* with the file "emf-common".
#ifndef TESSEL_PLATFORM_ASNMODS_EMF_COMMON_H_
#define TESSEL_PLATFORM_ASNMODS_EMF_COMMON_H_

#include <iosfwd>

#include "platform/asn1/asn_int.h"
#include "platform/asn1/asn_list.h"
#include "platform/asn1/asn_octs.h"
#include "platform/asnmods/asn_distinguished_resource.h"
#include "platform/asnmods/seq_support.h"

// Query of the trap servers (iRequestType 100 asks for all of them).
class AsnCltToSvrGetTrapServerReq : public AsnSeqBase<AsnCltToSvrGetTrapServerReq> {
 public:
  static constexpr const char kModuleFile[] = "emf-common";
  AsnInt iRequestType;

  AsnLen BEncContent(AsnBuf& b);
  void BDecContent(AsnBuf& b, AsnTag tag, AsnLen len, AsnLen& bytesDecoded);
  const char* typeName() const override { return "AsnCltToSvrGetTrapServerReq"; }

  template <class P>
  void PrintFields(P& p) const {
    p.Field("iRequestType", &iRequestType);
  }
};

// One sub-record of a trap server: four integers, a text, two integers.
class AsnTrapServerSubInfo : public AsnSeqBase<AsnTrapServerSubInfo> {
 public:
  static constexpr const char kModuleFile[] = "emf-common";
  AsnInt iNeID;
  AsnInt iNeType;
  AsnInt iSeverity;
  AsnInt iEventType;
  AsnOcts strFilter;
  AsnInt iEnable;
  AsnInt iReserved;

  AsnLen BEncContent(AsnBuf& b);
  void BDecContent(AsnBuf& b, AsnTag tag, AsnLen len, AsnLen& bytesDecoded);
  const char* typeName() const override { return "AsnTrapServerSubInfo"; }

  template <class P>
  void PrintFields(P& p) const {
    p.Field("iNeID", &iNeID);
    p.Field("iNeType", &iNeType);
    p.Field("iSeverity", &iSeverity);
    p.Field("iEventType", &iEventType);
    p.Field("strFilter", &strFilter);
    p.Field("iEnable", &iEnable);
    p.Field("iReserved", &iReserved);
  }
};

class AsnTrapServerSubInfoList : public AsnSeqOf<AsnTrapServerSubInfo> {
 public:
  AsnType* Clone() const override { return new AsnTrapServerSubInfoList(*this); }
  const char* typeName() const override { return "AsnTrapServerSubInfoList"; }
};

// One trap server known to the fault domain process.
class AsnTrapServerInfo : public AsnSeqBase<AsnTrapServerInfo> {
 public:
  static constexpr const char kModuleFile[] = "emf-common";
  AsnInt iIndex;
  AsnOcts strName;
  AsnInt iPort;
  AsnOcts strCommunity;
  AsnOcts strIPAddr;        // the trap server's address
  AsnInt iSnmpVersion;
  AsnOcts strUserName;
  AsnInt iScope;            // non-zero: the address of one node; 0: of the master
  AsnInt iState;
  AsnInt* iSecurityLevel;   // [0] optional
  AsnInt iFilterMode;
  AsnTrapServerSubInfoList subInfos;

  AsnTrapServerInfo() { Init(); }
  AsnTrapServerInfo(const AsnTrapServerInfo& o);
  AsnTrapServerInfo& operator=(const AsnTrapServerInfo& o);
  ~AsnTrapServerInfo() override { Clear(); }
  void Init() { iSecurityLevel = nullptr; }
  void Clear() { AsnDeleteOptional(iSecurityLevel); }

  // True when the entry names no trap server (empty address).
  bool IsEmpty() const { return strIPAddr.Len() == 0; }

  AsnLen BEncContent(AsnBuf& b);
  void BDecContent(AsnBuf& b, AsnTag tag, AsnLen len, AsnLen& bytesDecoded);
  const char* typeName() const override { return "AsnTrapServerInfo"; }

  template <class P>
  void PrintFields(P& p) const {
    p.Field("iIndex", &iIndex);
    p.Field("strName", &strName);
    p.Field("iPort", &iPort);
    p.Field("strCommunity", &strCommunity);
    p.Field("strIPAddr", &strIPAddr);
    p.Field("iSnmpVersion", &iSnmpVersion);
    p.Field("strUserName", &strUserName);
    p.Field("iScope", &iScope);
    p.Field("iState", &iState);
    p.Field("iSecurityLevel", iSecurityLevel);
    p.Field("iFilterMode", &iFilterMode);
    p.Field("subInfos", &subInfos);
  }
};

class AsnTrapServerInfoList : public AsnSeqOf<AsnTrapServerInfo> {
 public:
  AsnType* Clone() const override { return new AsnTrapServerInfoList(*this); }
  const char* typeName() const override { return "AsnTrapServerInfoList"; }
};

// Answer of the trap-server query.
class AsnCltToSvrGetTrapServerResp : public AsnSeqBase<AsnCltToSvrGetTrapServerResp> {
 public:
  static constexpr const char kModuleFile[] = "emf-common";
  AsnInt iErrorCode;  // 0: success
  AsnTrapServerInfoList trapServers;

  AsnLen BEncContent(AsnBuf& b);
  void BDecContent(AsnBuf& b, AsnTag tag, AsnLen len, AsnLen& bytesDecoded);
  const char* typeName() const override { return "AsnCltToSvrGetTrapServerResp"; }

  template <class P>
  void PrintFields(P& p) const {
    p.Field("iErrorCode", &iErrorCode);
    p.Field("trapServers", &trapServers);
  }
};

// Update of a device's properties; `charset` is allocated on first use.
class AsnEmsIfUpdateDevReq : public AsnSeqBase<AsnEmsIfUpdateDevReq> {
 public:
  static constexpr const char kModuleFile[] = "emf-common";
  AsnInt iDevID;
  AsnOcts* charset;  // [0] optional

  AsnEmsIfUpdateDevReq() { Init(); }
  AsnEmsIfUpdateDevReq(const AsnEmsIfUpdateDevReq& o);
  AsnEmsIfUpdateDevReq& operator=(const AsnEmsIfUpdateDevReq& o);
  ~AsnEmsIfUpdateDevReq() override { Clear(); }
  void Init() { charset = nullptr; }
  void Clear() { AsnDeleteOptional(charset); }

  AsnLen BEncContent(AsnBuf& b);
  void BDecContent(AsnBuf& b, AsnTag tag, AsnLen len, AsnLen& bytesDecoded);
  const char* typeName() const override { return "AsnEmsIfUpdateDevReq"; }

  template <class P>
  void PrintFields(P& p) const {
    p.Field("iDevID", &iDevID);
    p.Field("charset", charset);
  }
};

// Answer of the topology process.
class AsnTopoRespMsg : public AsnSeqBase<AsnTopoRespMsg> {
 public:
  static constexpr const char kModuleFile[] = "emf-common";
  AsnInt returnCode;   // 0: success
  AsnOcts* errorInfo;  // [0] optional

  AsnTopoRespMsg() { Init(); }
  AsnTopoRespMsg(const AsnTopoRespMsg& o);
  AsnTopoRespMsg& operator=(const AsnTopoRespMsg& o);
  ~AsnTopoRespMsg() override { Clear(); }
  void Init() { errorInfo = nullptr; }
  void Clear() { AsnDeleteOptional(errorInfo); }

  AsnLen BEncContent(AsnBuf& b);
  void BDecContent(AsnBuf& b, AsnTag tag, AsnLen len, AsnLen& bytesDecoded);
  const char* typeName() const override { return "AsnTopoRespMsg"; }

  template <class P>
  void PrintFields(P& p) const {
    p.Field("returnCode", &returnCode);
    p.Field("errorInfo", errorInfo);
  }
};

#endif  // TESSEL_PLATFORM_ASNMODS_EMF_COMMON_H_
