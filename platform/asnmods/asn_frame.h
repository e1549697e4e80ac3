// Message types of the framework's own module (definitions: modules.asn1,
// FrameMessages), in namespace asn_frame.  Same shape as emf_common.h;
// decoding errors carry the file "asn_frame".
#ifndef TESSEL_PLATFORM_ASNMODS_ASN_FRAME_H_
#define TESSEL_PLATFORM_ASNMODS_ASN_FRAME_H_

#include <iosfwd>

#include "platform/asn1/asn_int.h"
#include "platform/asn1/asn_list.h"
#include "platform/asn1/asn_octs.h"
#include "platform/asn1/asn_seq.h"

namespace asn_frame {

// SEQUENCE OF OCTET STRING.
class AsnOctsList : public AsnSeqOfType<AsnOctsList, AsnOcts> {
 public:
  static constexpr char kTypeName[] = "AsnOctsList";
};

// One address entry: the NMS address and, behind NAT, the address to use.
class AsnFrameNodeIP : public AsnSeq<AsnFrameNodeIP> {
 public:
  AsnOcts nmsIP;   // dotted text
  AsnOcts* natIP = nullptr;  // [0] optional

  AsnFrameNodeIP() = default;
  AsnFrameNodeIP(const AsnFrameNodeIP& o) : AsnSeq() { Assign(o); }
  AsnFrameNodeIP& operator=(const AsnFrameNodeIP& o) { return Assign(o); }
  ~AsnFrameNodeIP() override { Clear(); }

};

class AsnFrameNodeIPList : public AsnSeqOfType<AsnFrameNodeIPList, AsnFrameNodeIP> {
 public:
  static constexpr char kTypeName[] = "AsnFrameNodeIPList";
};

// Local address facing a remote one (iResult 100: no address configuration).
class AsnFrameGetNodeIPResponse : public AsnSeq<AsnFrameGetNodeIPResponse> {
 public:
  AsnInt iResult;
  AsnFrameNodeIPList nodeIPList;

};

// Addresses of a node, looked up by its name.
class AsnLocateNameInfo : public AsnSeq<AsnLocateNameInfo> {
 public:
  AsnOcts nodeName;
  AsnOctsList ipList;

};

// Character set of one device.
class AsnDevCharset : public AsnSeq<AsnDevCharset> {
 public:
  AsnInt devID;
  AsnOcts charset;

};

class AsnDevCharsetList : public AsnSeqOfType<AsnDevCharsetList, AsnDevCharset> {
 public:
  static constexpr char kTypeName[] = "AsnDevCharsetList";
};

}  // namespace asn_frame

// Instantiated in the module's source.
extern template class AsnSeq<asn_frame::AsnFrameNodeIP>;
extern template class AsnSeq<asn_frame::AsnFrameGetNodeIPResponse>;
extern template class AsnSeq<asn_frame::AsnLocateNameInfo>;
extern template class AsnSeq<asn_frame::AsnDevCharset>;

#endif  // TESSEL_PLATFORM_ASNMODS_ASN_FRAME_H_
