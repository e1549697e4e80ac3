/*
 * Declares the field order, tags and error codes of the QAsnDeploymentNotify SEQUENCE, then
 * instantiates AsnSeq for that type with this layout.
 */
#include <tessel/asn_notify.h>

#include <tessel/platform/asn1/asn_seq_def.h>

namespace Tessel {

static constexpr auto AsnSeqLayout(const QAsnDeploymentNotify*) {
  using N = QAsnDeploymentNotify;
  // -105 is the wrong-tag code and -104 the length-discrepancy code, the same order as the commasn
  // Errors helper.
  return AsnSeqFields("QAsnDeploymentNotify", {"asn_notify", -105, -104, AsnSeqErrors::kReadAhead},
                      AsnMandatory(&N::action, "action", -100), AsnMandatory(&N::id, "id", -101),
                      AsnMandatory(&N::sourceip, "sourceip", -102),
                      AsnImplicit(&N::targetip, "targetip", 0x80, 0xA0),
                      AsnMandatory(&N::path, "path", -103));
}

}  // namespace Tessel

template class AsnSeq<Tessel::QAsnDeploymentNotify, Tessel::QAsnDeploymentNotifyFields>;
