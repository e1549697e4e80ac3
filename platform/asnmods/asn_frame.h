// Message types of the framework's own module (definitions: modules.asn1,
// FrameMessages), in namespace asn_frame.  Same shape as emf_common.h;
// decoding errors carry the file "asn_frame".
#ifndef TESSEL_PLATFORM_ASNMODS_ASN_FRAME_H_
#define TESSEL_PLATFORM_ASNMODS_ASN_FRAME_H_

#include <iosfwd>

#include <tessel/platform/asn1/asn_int.h>
#include <tessel/platform/asn1/asn_list.h>
#include <tessel/platform/asn1/asn_octs.h>
#include <tessel/platform/asn1/asn_seq.h>

namespace asn_frame {

// SEQUENCE OF OCTET STRING.
class AsnOctsList : public AsnSeqOfType<AsnOctsList, AsnOcts> {
 public:
  static constexpr char kTypeName[] = "AsnOctsList";
};

// One address entry: the NMS address and, behind NAT, the address to use.
struct AsnFrameNodeIPFields {
  AsnOcts nmsIP;             // dotted text
  AsnOcts* natIP = nullptr;  // [0] optional
};
class AsnFrameNodeIP : public AsnSeq<AsnFrameNodeIP, AsnFrameNodeIPFields> {};

class AsnFrameNodeIPList : public AsnSeqOfType<AsnFrameNodeIPList, AsnFrameNodeIP> {
 public:
  static constexpr char kTypeName[] = "AsnFrameNodeIPList";
};

// Local address facing a remote one (iResult 100: no address configuration).
struct AsnFrameGetNodeIPResponseFields {
  AsnInt iResult;
  AsnFrameNodeIPList nodeIPList;
};
class AsnFrameGetNodeIPResponse
    : public AsnSeq<AsnFrameGetNodeIPResponse, AsnFrameGetNodeIPResponseFields> {};

// Addresses of a node, looked up by its name.
struct AsnLocateNameInfoFields {
  AsnOcts nodeName;
  AsnOctsList ipList;
};
class AsnLocateNameInfo : public AsnSeq<AsnLocateNameInfo, AsnLocateNameInfoFields> {};

// Character set of one device.
struct AsnDevCharsetFields {
  AsnInt devID;
  AsnOcts charset;
};
class AsnDevCharset : public AsnSeq<AsnDevCharset, AsnDevCharsetFields> {};

class AsnDevCharsetList : public AsnSeqOfType<AsnDevCharsetList, AsnDevCharset> {
 public:
  static constexpr char kTypeName[] = "AsnDevCharsetList";
};

}  // namespace asn_frame

// Instantiated in the module's source.
extern template class AsnSeq<asn_frame::AsnFrameNodeIP, asn_frame::AsnFrameNodeIPFields>;
extern template class AsnSeq<asn_frame::AsnFrameGetNodeIPResponse,
                             asn_frame::AsnFrameGetNodeIPResponseFields>;
extern template class AsnSeq<asn_frame::AsnLocateNameInfo, asn_frame::AsnLocateNameInfoFields>;
extern template class AsnSeq<asn_frame::AsnDevCharset, asn_frame::AsnDevCharsetFields>;

#endif  // TESSEL_PLATFORM_ASNMODS_ASN_FRAME_H_
