/*
 * Describes each EmfCommon message type for the generic AsnSeq codec and compiles the codec for
 * them. The AsnSeqLayout overload for a type is picked by the type of its pointer argument. It
 * returns the fields in the order in which they are encoded and read back, so reordering entries
 * changes the octets produced. Mandatory fields are plain entries, and optional ones are wrapped
 * in explicit tag 0xA0 and held as owned pointers.
 */
#include <tessel/platform/asnmods/emf_common.h>

#include <tessel/platform/asn1/asn_seq_def.h>

namespace {
// Shares its file name with the distinguished-name types, so decoding errors from both carry
// "emf-common".
constexpr AsnSeqErrors kErrors{"emf-common", ASN_ERR_WRONG_TAG, ASN_ERR_SEQ_LENGTH,
                               AsnSeqErrors::kPeek};
}  // namespace

static constexpr auto AsnSeqLayout(const AsnCltToSvrGetTrapServerReq*) {
  return AsnSeqFields("AsnCltToSvrGetTrapServerReq", kErrors,
                      AsnMandatory(&AsnCltToSvrGetTrapServerReq::iRequestType, "iRequestType"));
}

static constexpr auto AsnSeqLayout(const AsnTrapServerSubInfo*) {
  using S = AsnTrapServerSubInfo;
  // Seven mandatory fields: four integers, the filter text, then two integers.
  return AsnSeqFields(
      "AsnTrapServerSubInfo", kErrors, AsnMandatory(&S::iNeID, "iNeID"),
      AsnMandatory(&S::iNeType, "iNeType"), AsnMandatory(&S::iSeverity, "iSeverity"),
      AsnMandatory(&S::iEventType, "iEventType"), AsnMandatory(&S::strFilter, "strFilter"),
      AsnMandatory(&S::iEnable, "iEnable"), AsnMandatory(&S::iReserved, "iReserved"));
}

static constexpr auto AsnSeqLayout(const AsnTrapServerInfo*) {
  using S = AsnTrapServerInfo;
  // iSecurityLevel is the only optional field here. It sits between the mandatory iState and
  // iFilterMode, and only its explicit tag 0xA0 marks whether it is present.
  return AsnSeqFields(
      "AsnTrapServerInfo", kErrors, AsnMandatory(&S::iIndex, "iIndex"),
      AsnMandatory(&S::strName, "strName"), AsnMandatory(&S::iPort, "iPort"),
      AsnMandatory(&S::strCommunity, "strCommunity"), AsnMandatory(&S::strIPAddr, "strIPAddr"),
      AsnMandatory(&S::iSnmpVersion, "iSnmpVersion"), AsnMandatory(&S::strUserName, "strUserName"),
      AsnMandatory(&S::iScope, "iScope"), AsnMandatory(&S::iState, "iState"),
      AsnExplicit(&S::iSecurityLevel, "iSecurityLevel", 0xA0),
      AsnMandatory(&S::iFilterMode, "iFilterMode"), AsnMandatory(&S::subInfos, "subInfos"));
}

static constexpr auto AsnSeqLayout(const AsnCltToSvrGetTrapServerResp*) {
  using S = AsnCltToSvrGetTrapServerResp;
  // trapServers holds AsnTrapServerInfo elements, each holding an AsnTrapServerSubInfo list, so
  // decoding this type passes through all three layouts.
  return AsnSeqFields("AsnCltToSvrGetTrapServerResp", kErrors,
                      AsnMandatory(&S::iErrorCode, "iErrorCode"),
                      AsnMandatory(&S::trapServers, "trapServers"));
}

static constexpr auto AsnSeqLayout(const AsnEmsIfUpdateDevReq*) {
  // charset is present only when the pointer is set; it is wrapped in tag 0xA0 after the device
  // id.
  return AsnSeqFields("AsnEmsIfUpdateDevReq", kErrors,
                      AsnMandatory(&AsnEmsIfUpdateDevReq::iDevID, "iDevID"),
                      AsnExplicit(&AsnEmsIfUpdateDevReq::charset, "charset", 0xA0));
}

static constexpr auto AsnSeqLayout(const AsnTopoRespMsg*) {
  // errorInfo follows returnCode under tag 0xA0 and stays null when absent.
  return AsnSeqFields("AsnTopoRespMsg", kErrors,
                      AsnMandatory(&AsnTopoRespMsg::returnCode, "returnCode"),
                      AsnExplicit(&AsnTopoRespMsg::errorInfo, "errorInfo", 0xA0));
}

// Each line matches an extern template in the header; removing one leaves that type's codec
// undefined at link time.
template class AsnSeq<AsnCltToSvrGetTrapServerReq, AsnCltToSvrGetTrapServerReqFields>;
template class AsnSeq<AsnTrapServerSubInfo, AsnTrapServerSubInfoFields>;
template class AsnSeq<AsnTrapServerInfo, AsnTrapServerInfoFields>;
template class AsnSeq<AsnCltToSvrGetTrapServerResp, AsnCltToSvrGetTrapServerRespFields>;
template class AsnSeq<AsnEmsIfUpdateDevReq, AsnEmsIfUpdateDevReqFields>;
template class AsnSeq<AsnTopoRespMsg, AsnTopoRespMsgFields>;
