// The deployment notification: the request body of the command by which a
// process is told of a deployment event, in BER.
#ifndef TESSEL_ASN_NOTIFY_H_
#define TESSEL_ASN_NOTIFY_H_

#include <ostream>

#include "platform/asn1/asn_buf.h"
#include "platform/asn1/asn_octs.h"
#include "platform/asn1/asn_tag_len.h"
#include "platform/asn1/asn_type.h"

namespace Tessel {

class QAsnDeploymentNotify : public AsnType {
 public:
  AsnOcts action;     // mandatory
  AsnOcts id;         // mandatory
  AsnOcts sourceip;   // mandatory
  AsnOcts* targetip;  // implicit [0], optional: 0x80 written, 0x80 or 0xA0 read
  AsnOcts path;       // mandatory

  QAsnDeploymentNotify();
  QAsnDeploymentNotify(const QAsnDeploymentNotify& that);
  ~QAsnDeploymentNotify() override;
  QAsnDeploymentNotify& operator=(const QAsnDeploymentNotify& that);

  // Sets targetip to null (without deleting it).
  void Init();
  // Deletes targetip.
  void Clear();

  AsnType* Clone() const override;
  const char* typeName() const override;

  // Encodes the contents octets into `b` (backwards); returns their length.
  AsnLen BEncContent(AsnBuf& b);
  // Decodes contents of length `elmtLen` after the tag and length were read;
  // adds the octets consumed to `bytesDecoded`.  Throws CSM_Exception*.
  void BDecContent(AsnBuf& b, AsnTag tag, AsnLen elmtLen, AsnLen& bytesDecoded);
  AsnLen BEnc(AsnBuf& b) override;
  void BDec(AsnBuf& b, AsnLen& bytesDecoded) override;
  // Whole message: 1 on success, 0 on a buffer error (or, decoding, any error).
  int BEncPdu(AsnBuf& b, AsnLen& bytesEncoded);
  int BDecPdu(AsnBuf& b, AsnLen& bytesDecoded);

  void Print(std::ostream& os) const override;
  void PrintXML(std::ostream& os, const char* lpszTitle = nullptr) const;
};

}  // namespace Tessel

#endif  // TESSEL_ASN_NOTIFY_H_
