/// @file
/// The deployment notification: the request body of the command by which a
/// process is told of a deployment event, in BER.  The members of AsnSeq<T>
/// (platform/asn1/asn_seq.h) as for the common messages.
///
/// Decoding throws CSM_Exception* with the file "asn_notify": -100 action,
/// -101 id, -102 sourceip, -103 path missing (or of another tag); -104 length
/// discrepancy; -105 the tag is not SEQUENCE.
#ifndef TESSEL_ASN_NOTIFY_H_
#define TESSEL_ASN_NOTIFY_H_

#include <ostream>

#include <tessel/platform/asn1/asn_buf.h>
#include <tessel/platform/asn1/asn_octs.h>
#include <tessel/platform/asn1/asn_seq.h>
#include <tessel/platform/asn1/asn_tag_len.h>
#include <tessel/platform/asn1/asn_type.h>

namespace Tessel {

/// Fields of the deployment notification, in their order on the wire.
struct QAsnDeploymentNotifyFields {
  AsnOcts action;               ///< mandatory
  AsnOcts id;                   ///< mandatory
  AsnOcts sourceip;             ///< mandatory
  AsnOcts* targetip = nullptr;  ///< implicit [0], optional: 0x80 written, 0x80 or 0xA0 read
  AsnOcts path;                 ///< mandatory
};
class QAsnDeploymentNotify : public AsnSeq<QAsnDeploymentNotify, QAsnDeploymentNotifyFields> {};

}  // namespace Tessel

/// Instantiated in the library.
extern template class AsnSeq<Tessel::QAsnDeploymentNotify, Tessel::QAsnDeploymentNotifyFields>;

#endif  // TESSEL_ASN_NOTIFY_H_
