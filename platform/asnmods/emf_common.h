// Message types of the element-management framework's common module used by
// tessel (definitions: modules.asn1, EmfCommon).  Every type is a SEQUENCE
// built on AsnSeq<T>: public fields, optional ones as owned pointers (null
// when absent), BEnc/BDec/BEncContent/BDecContent, Print and PrintXML.
// Decoding errors are thrown as CSM_Exception* with the file "emf-common" and
// the runtime's codes (ASN_ERR_SEQ_MISSING, ASN_ERR_UNEXPECTED_TAG,
// ASN_ERR_SEQ_LENGTH, ASN_ERR_WRONG_TAG).
#ifndef TESSEL_PLATFORM_ASNMODS_EMF_COMMON_H_
#define TESSEL_PLATFORM_ASNMODS_EMF_COMMON_H_

#include <iosfwd>

#include <tessel/platform/asn1/asn_int.h>
#include <tessel/platform/asn1/asn_list.h>
#include <tessel/platform/asn1/asn_octs.h>
#include <tessel/platform/asn1/asn_seq.h>
#include <tessel/platform/asnmods/asn_distinguished_resource.h>

// Query of the trap servers (iRequestType 100 asks for all of them).
struct AsnCltToSvrGetTrapServerReqFields {
  AsnInt iRequestType;
};
class AsnCltToSvrGetTrapServerReq
    : public AsnSeq<AsnCltToSvrGetTrapServerReq, AsnCltToSvrGetTrapServerReqFields> {};

// One sub-record of a trap server: four integers, a text, two integers.
struct AsnTrapServerSubInfoFields {
  AsnInt iNeID;
  AsnInt iNeType;
  AsnInt iSeverity;
  AsnInt iEventType;
  AsnOcts strFilter;
  AsnInt iEnable;
  AsnInt iReserved;
};
class AsnTrapServerSubInfo : public AsnSeq<AsnTrapServerSubInfo, AsnTrapServerSubInfoFields> {};

class AsnTrapServerSubInfoList
    : public AsnSeqOfType<AsnTrapServerSubInfoList, AsnTrapServerSubInfo> {
 public:
  static constexpr char kTypeName[] = "AsnTrapServerSubInfoList";
};

// One trap server known to the fault domain process.
struct AsnTrapServerInfoFields {
  AsnInt iIndex;
  AsnOcts strName;
  AsnInt iPort;
  AsnOcts strCommunity;
  AsnOcts strIPAddr;  // the trap server's address
  AsnInt iSnmpVersion;
  AsnOcts strUserName;
  AsnInt iScope;  // non-zero: the address of one node; 0: of the master
  AsnInt iState;
  AsnInt* iSecurityLevel = nullptr;  // [0] optional
  AsnInt iFilterMode;
  AsnTrapServerSubInfoList subInfos;
};
class AsnTrapServerInfo : public AsnSeq<AsnTrapServerInfo, AsnTrapServerInfoFields> {
 public:
  // True when the entry names no trap server (empty address).
  bool IsEmpty() const { return strIPAddr.Len() == 0; }
};

class AsnTrapServerInfoList : public AsnSeqOfType<AsnTrapServerInfoList, AsnTrapServerInfo> {
 public:
  static constexpr char kTypeName[] = "AsnTrapServerInfoList";
};

// Answer of the trap-server query.
struct AsnCltToSvrGetTrapServerRespFields {
  AsnInt iErrorCode;  // 0: success
  AsnTrapServerInfoList trapServers;
};
class AsnCltToSvrGetTrapServerResp
    : public AsnSeq<AsnCltToSvrGetTrapServerResp, AsnCltToSvrGetTrapServerRespFields> {};

// Update of a device's properties; `charset` is allocated on first use.
struct AsnEmsIfUpdateDevReqFields {
  AsnInt iDevID;
  AsnOcts* charset = nullptr;  // [0] optional
};
class AsnEmsIfUpdateDevReq : public AsnSeq<AsnEmsIfUpdateDevReq, AsnEmsIfUpdateDevReqFields> {};

// Answer of the topology process.
struct AsnTopoRespMsgFields {
  AsnInt returnCode;             // 0: success
  AsnOcts* errorInfo = nullptr;  // [0] optional
};
class AsnTopoRespMsg : public AsnSeq<AsnTopoRespMsg, AsnTopoRespMsgFields> {};

// Instantiated in the module's source.
extern template class AsnSeq<AsnCltToSvrGetTrapServerReq, AsnCltToSvrGetTrapServerReqFields>;
extern template class AsnSeq<AsnTrapServerSubInfo, AsnTrapServerSubInfoFields>;
extern template class AsnSeq<AsnTrapServerInfo, AsnTrapServerInfoFields>;
extern template class AsnSeq<AsnCltToSvrGetTrapServerResp, AsnCltToSvrGetTrapServerRespFields>;
extern template class AsnSeq<AsnEmsIfUpdateDevReq, AsnEmsIfUpdateDevReqFields>;
extern template class AsnSeq<AsnTopoRespMsg, AsnTopoRespMsgFields>;

#endif  // TESSEL_PLATFORM_ASNMODS_EMF_COMMON_H_
