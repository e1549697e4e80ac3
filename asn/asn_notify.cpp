#include <tessel/asn_notify.h>

#include "asn/ber_seq.h"
#include "platform/asnmods/seq_support.h"

namespace Tessel {

using namespace asnseq;

namespace {

const char kFile[] = "asn_notify";

// A mandatory OCTET STRING field, primitive or constructed.
void DecMandatory(SeqReader& r, AsnOcts& field, long code, int line) {
  if (!r.Next2(kOcts, kOctsCons, false)) Throw(code, kFile, line, kMissing);
  r.Untagged(field);
}

}  // namespace

QAsnDeploymentNotify::QAsnDeploymentNotify() { Init(); }

QAsnDeploymentNotify::QAsnDeploymentNotify(const QAsnDeploymentNotify& that) : AsnType() {
  Init();
  *this = that;
}

QAsnDeploymentNotify::~QAsnDeploymentNotify() { Clear(); }

QAsnDeploymentNotify& QAsnDeploymentNotify::operator=(const QAsnDeploymentNotify& that) {
  if (this != &that) {
    Clear();
    action = that.action;
    id = that.id;
    sourceip = that.sourceip;
    AsnCopyOptional(targetip, that.targetip);
    path = that.path;
  }
  return *this;
}

void QAsnDeploymentNotify::Init() { targetip = nullptr; }

void QAsnDeploymentNotify::Clear() { AsnDeleteOptional(targetip); }

AsnType* QAsnDeploymentNotify::Clone() const { return new QAsnDeploymentNotify(*this); }

const char* QAsnDeploymentNotify::typeName() const { return "QAsnDeploymentNotify"; }

AsnLen QAsnDeploymentNotify::BEncContent(AsnBuf& b) {
  AsnLen len = EncUniv(b, path, kOcts);
  if (targetip != nullptr) len += EncUniv(b, *targetip, kCtxPrim0);
  len += EncUniv(b, sourceip, kOcts);
  len += EncUniv(b, id, kOcts);
  len += EncUniv(b, action, kOcts);
  return len;
}

void QAsnDeploymentNotify::BDecContent(AsnBuf& b, AsnTag /*tag*/, AsnLen elmtLen,
                                       AsnLen& bytesDecoded) {
  Clear();
  SeqReader r(b, elmtLen, kFile, -104);
  DecMandatory(r, action, -100, __LINE__);
  DecMandatory(r, id, -101, __LINE__);
  DecMandatory(r, sourceip, -102, __LINE__);
  if (r.Next2(kCtxPrim0, kCtxCons0, false)) {
    targetip = new AsnOcts;
    r.Untagged(*targetip);
  }
  DecMandatory(r, path, -103, __LINE__);
  r.Finish(__LINE__, bytesDecoded);
}

AsnLen QAsnDeploymentNotify::BEnc(AsnBuf& b) { return EncTL(b, BEncContent(b), kSeq); }

void QAsnDeploymentNotify::BDec(AsnBuf& b, AsnLen& bytesDecoded) {
  const AsnTag tag = BDecTag(b, bytesDecoded);
  if (tag != kSeq) {
    Throw(-105, kFile, __LINE__, "QAsnDeploymentNotify::BDec: ERROR - wrong tag");
  }
  const AsnLen len = BDecLen(b, bytesDecoded);
  BDecContent(b, tag, len, bytesDecoded);
}

int QAsnDeploymentNotify::BEncPdu(AsnBuf& b, AsnLen& bytesEncoded) {
  return EncPdu(*this, b, bytesEncoded);
}

int QAsnDeploymentNotify::BDecPdu(AsnBuf& b, AsnLen& bytesDecoded) {
  return DecPdu(*this, b, bytesDecoded);
}

void QAsnDeploymentNotify::Print(std::ostream& os) const {
  AsnSeqPrinter p(os, "QAsnDeploymentNotify");
  p.Field("action", &action);
  p.Field("id", &id);
  p.Field("sourceip", &sourceip);
  p.Field("targetip", targetip);
  p.Field("path", &path);
}

void QAsnDeploymentNotify::PrintXML(std::ostream& os, const char* lpszTitle) const {
  AsnSeqXmlPrinter p(os, lpszTitle, "QAsnDeploymentNotify");
  p.Field("action", &action);
  p.Field("id", &id);
  p.Field("sourceip", &sourceip);
  p.Field("targetip", targetip);
  p.Field("path", &path);
}

}  // namespace Tessel
