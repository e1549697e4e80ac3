/*
 * Supplies the field layouts that the generic AsnSeq codec uses for the asn_frame message types,
 * and instantiates that codec for each type. Each AsnSeqLayout overload is chosen by the type of
 * its pointer argument. It lists the fields in encoding order, each with a name and a kind:
 * mandatory, or optional under an explicit tag.
 */
#include <tessel/platform/asnmods/asn_frame.h>

#include <tessel/platform/asn1/asn_seq_def.h>

namespace asn_frame {

namespace {
// Shared by all four layouts in this namespace.
constexpr AsnSeqErrors kErrors{"asn_frame", ASN_ERR_WRONG_TAG, ASN_ERR_SEQ_LENGTH,
                               AsnSeqErrors::kPeek};
}  // namespace

static constexpr auto AsnSeqLayout(const AsnFrameNodeIP*) {
  // The optional natIP is wrapped in explicit tag 0xA0 after the mandatory nmsIP.
  return AsnSeqFields("AsnFrameNodeIP", kErrors, AsnMandatory(&AsnFrameNodeIP::nmsIP, "nmsIP"),
                      AsnExplicit(&AsnFrameNodeIP::natIP, "natIP", 0xA0));
}

static constexpr auto AsnSeqLayout(const AsnFrameGetNodeIPResponse*) {
  return AsnSeqFields("AsnFrameGetNodeIPResponse", kErrors,
                      AsnMandatory(&AsnFrameGetNodeIPResponse::iResult, "iResult"),
                      AsnMandatory(&AsnFrameGetNodeIPResponse::nodeIPList, "nodeIPList"));
}

static constexpr auto AsnSeqLayout(const AsnLocateNameInfo*) {
  return AsnSeqFields("AsnLocateNameInfo", kErrors,
                      AsnMandatory(&AsnLocateNameInfo::nodeName, "nodeName"),
                      AsnMandatory(&AsnLocateNameInfo::ipList, "ipList"));
}

static constexpr auto AsnSeqLayout(const AsnDevCharset*) {
  return AsnSeqFields("AsnDevCharset", kErrors, AsnMandatory(&AsnDevCharset::devID, "devID"),
                      AsnMandatory(&AsnDevCharset::charset, "charset"));
}

}  // namespace asn_frame

// These must match the extern template declarations in the header; otherwise the codec is never
// instantiated and linking fails.
template class AsnSeq<asn_frame::AsnFrameNodeIP, asn_frame::AsnFrameNodeIPFields>;
template class AsnSeq<asn_frame::AsnFrameGetNodeIPResponse,
                      asn_frame::AsnFrameGetNodeIPResponseFields>;
template class AsnSeq<asn_frame::AsnLocateNameInfo, asn_frame::AsnLocateNameInfoFields>;
template class AsnSeq<asn_frame::AsnDevCharset, asn_frame::AsnDevCharsetFields>;
