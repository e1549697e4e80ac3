// Message types of the framework's own module (definitions: modules.asn1,
// FrameMessages), in namespace asn_frame.  Same shape as emf_common.h;
// decoding errors carry the file "asn_frame".
#ifndef TESSEL_PLATFORM_ASNMODS_ASN_FRAME_H_
#define TESSEL_PLATFORM_ASNMODS_ASN_FRAME_H_

#include <iosfwd>

#include "platform/asn1/asn_int.h"
#include "platform/asn1/asn_list.h"
#include "platform/asn1/asn_octs.h"
#include "platform/asnmods/seq_support.h"

namespace asn_frame {

// SEQUENCE OF OCTET STRING.
class AsnOctsList : public AsnSeqOf<AsnOcts> {
 public:
  AsnType* Clone() const override { return new AsnOctsList(*this); }
  const char* typeName() const override { return "AsnOctsList"; }
};

// One address entry: the NMS address and, behind NAT, the address to use.
class AsnFrameNodeIP : public AsnSeqBase<AsnFrameNodeIP> {
 public:
  static constexpr const char kModuleFile[] = "asn_frame";
  AsnOcts nmsIP;   // dotted text
  AsnOcts* natIP;  // [0] optional

  AsnFrameNodeIP() { Init(); }
  AsnFrameNodeIP(const AsnFrameNodeIP& o);
  AsnFrameNodeIP& operator=(const AsnFrameNodeIP& o);
  ~AsnFrameNodeIP() override { Clear(); }
  void Init() { natIP = nullptr; }
  void Clear() { AsnDeleteOptional(natIP); }

  AsnLen BEncContent(AsnBuf& b);
  void BDecContent(AsnBuf& b, AsnTag tag, AsnLen len, AsnLen& bytesDecoded);
  const char* typeName() const override { return "AsnFrameNodeIP"; }

  template <class P>
  void PrintFields(P& p) const {
    p.Field("nmsIP", &nmsIP);
    p.Field("natIP", natIP);
  }
};

class AsnFrameNodeIPList : public AsnSeqOf<AsnFrameNodeIP> {
 public:
  AsnType* Clone() const override { return new AsnFrameNodeIPList(*this); }
  const char* typeName() const override { return "AsnFrameNodeIPList"; }
};

// Local address facing a remote one (iResult 100: no address configuration).
class AsnFrameGetNodeIPResponse : public AsnSeqBase<AsnFrameGetNodeIPResponse> {
 public:
  static constexpr const char kModuleFile[] = "asn_frame";
  AsnInt iResult;
  AsnFrameNodeIPList nodeIPList;

  AsnLen BEncContent(AsnBuf& b);
  void BDecContent(AsnBuf& b, AsnTag tag, AsnLen len, AsnLen& bytesDecoded);
  const char* typeName() const override { return "AsnFrameGetNodeIPResponse"; }

  template <class P>
  void PrintFields(P& p) const {
    p.Field("iResult", &iResult);
    p.Field("nodeIPList", &nodeIPList);
  }
};

// Addresses of a node, looked up by its name.
class AsnLocateNameInfo : public AsnSeqBase<AsnLocateNameInfo> {
 public:
  static constexpr const char kModuleFile[] = "asn_frame";
  AsnOcts nodeName;
  AsnOctsList ipList;

  AsnLen BEncContent(AsnBuf& b);
  void BDecContent(AsnBuf& b, AsnTag tag, AsnLen len, AsnLen& bytesDecoded);
  const char* typeName() const override { return "AsnLocateNameInfo"; }

  template <class P>
  void PrintFields(P& p) const {
    p.Field("nodeName", &nodeName);
    p.Field("ipList", &ipList);
  }
};

// Character set of one device.
class AsnDevCharset : public AsnSeqBase<AsnDevCharset> {
 public:
  static constexpr const char kModuleFile[] = "asn_frame";
  AsnInt devID;
  AsnOcts charset;

  AsnLen BEncContent(AsnBuf& b);
  void BDecContent(AsnBuf& b, AsnTag tag, AsnLen len, AsnLen& bytesDecoded);
  const char* typeName() const override { return "AsnDevCharset"; }

  template <class P>
  void PrintFields(P& p) const {
    p.Field("devID", &devID);
    p.Field("charset", &charset);
  }
};

class AsnDevCharsetList : public AsnSeqOf<AsnDevCharset> {
 public:
  AsnType* Clone() const override { return new AsnDevCharsetList(*this); }
  const char* typeName() const override { return "AsnDevCharsetList"; }
};

}  // namespace asn_frame

#endif  // TESSEL_PLATFORM_ASNMODS_ASN_FRAME_H_
