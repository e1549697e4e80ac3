#include <tessel/commasn.h>

#include "asn/ber_seq.h"
#include "platform/asnmods/seq_support.h"

namespace Tessel {

using namespace asnseq;

namespace {

const char kFile[] = "commasn";

// BDec of every SEQUENCE type: the tag must be 0x30.
template <class T>
void DecSeq(T& value, AsnBuf& b, AsnLen& bytesDecoded, long code, const char* text, int line) {
  const AsnTag tag = BDecTag(b, bytesDecoded);
  if (tag != kSeq) Throw(code, kFile, line, text);
  const AsnLen len = BDecLen(b, bytesDecoded);
  value.BDecContent(b, tag, len, bytesDecoded);
}

}  // namespace

// ---------------------------------------------------------------- AsnValue

AsnValue::AsnValue() { Init(); }

AsnValue::AsnValue(const AsnValue& that) : AsnType() {
  Init();
  *this = that;
}

AsnValue::~AsnValue() { Clear(); }

AsnValue& AsnValue::operator=(const AsnValue& that) {
  if (this != &that) {
    Clear();
    AsnCopyOptional(bVal, that.bVal);
    AsnCopyOptional(iVal, that.iVal);
    AsnCopyOptional(dVal, that.dVal);
    AsnCopyOptional(sVal, that.sVal);
  }
  return *this;
}

void AsnValue::Init() {
  bVal = nullptr;
  iVal = nullptr;
  dVal = nullptr;
  sVal = nullptr;
}

void AsnValue::Clear() {
  AsnDeleteOptional(bVal);
  AsnDeleteOptional(iVal);
  AsnDeleteOptional(dVal);
  AsnDeleteOptional(sVal);
}

AsnType* AsnValue::Clone() const { return new AsnValue(*this); }

const char* AsnValue::typeName() const { return "AsnValue"; }

AsnLen AsnValue::BEncContent(AsnBuf& b) {
  AsnLen len = 0;
  if (sVal != nullptr) len += EncExplicit(b, *sVal, kOcts, kCtxCons0 + 3);
  if (dVal != nullptr) len += EncExplicit(b, *dVal, kReal, kCtxCons0 + 2);
  if (iVal != nullptr) len += EncExplicit(b, *iVal, kInt, kCtxCons0 + 1);
  if (bVal != nullptr) len += EncExplicit(b, *bVal, kBool, kCtxCons0);
  return len;
}

void AsnValue::BDecContent(AsnBuf& b, AsnTag /*tag*/, AsnLen elmtLen, AsnLen& bytesDecoded) {
  Clear();
  SeqReader r(b, elmtLen, kFile, -104);
  if (r.Next(kCtxCons0, true)) r.Explicit(bVal, kBool, kBool, -100, __LINE__);
  if (r.Next(kCtxCons0 + 1, true)) r.Explicit(iVal, kInt, kInt, -101, __LINE__);
  if (r.Next(kCtxCons0 + 2, true)) r.Explicit(dVal, kReal, kReal, -102, __LINE__);
  if (r.Next(kCtxCons0 + 3, true)) r.Explicit(sVal, kOcts, kOctsCons, -103, __LINE__);
  r.Finish(__LINE__, bytesDecoded);
}

AsnLen AsnValue::BEnc(AsnBuf& b) { return EncTL(b, BEncContent(b), kSeq); }

void AsnValue::BDec(AsnBuf& b, AsnLen& bytesDecoded) {
  DecSeq(*this, b, bytesDecoded, -105, "AsnValue::BDec: ERROR - wrong tag", __LINE__);
}

int AsnValue::BEncPdu(AsnBuf& b, AsnLen& bytesEncoded) { return EncPdu(*this, b, bytesEncoded); }

int AsnValue::BDecPdu(AsnBuf& b, AsnLen& bytesDecoded) { return DecPdu(*this, b, bytesDecoded); }

void AsnValue::Print(std::ostream& os) const {
  AsnSeqPrinter p(os, "AsnValue");
  p.Field("bVal", bVal);
  p.Field("iVal", iVal);
  p.Field("dVal", dVal);
  p.Field("sVal", sVal);
}

void AsnValue::PrintXML(std::ostream& os, const char* lpszTitle) const {
  AsnSeqXmlPrinter p(os, lpszTitle, "AsnValue");
  p.Field("bVal", bVal);
  p.Field("iVal", iVal);
  p.Field("dVal", dVal);
  p.Field("sVal", sVal);
}

// ----------------------------------------------------------- AsnSchemaItem

AsnSchemaItem::AsnSchemaItem() { Init(); }

AsnSchemaItem::AsnSchemaItem(const AsnSchemaItem& that) : AsnType() {
  Init();
  *this = that;
}

AsnSchemaItem::~AsnSchemaItem() { Clear(); }

AsnSchemaItem& AsnSchemaItem::operator=(const AsnSchemaItem& that) {
  if (this != &that) {
    Clear();
    name = that.name;
    type = that.type;
    AsnCopyOptional(desc, that.desc);
  }
  return *this;
}

void AsnSchemaItem::Init() { desc = nullptr; }

void AsnSchemaItem::Clear() { AsnDeleteOptional(desc); }

AsnType* AsnSchemaItem::Clone() const { return new AsnSchemaItem(*this); }

const char* AsnSchemaItem::typeName() const { return "AsnSchemaItem"; }

AsnLen AsnSchemaItem::BEncContent(AsnBuf& b) {
  AsnLen len = 0;
  if (desc != nullptr) len += EncExplicit(b, *desc, kOcts, kCtxCons0);
  len += EncUniv(b, type, kInt);
  len += EncUniv(b, name, kOcts);
  return len;
}

void AsnSchemaItem::BDecContent(AsnBuf& b, AsnTag /*tag*/, AsnLen elmtLen, AsnLen& bytesDecoded) {
  Clear();
  SeqReader r(b, elmtLen, kFile, -109);
  if (!r.Next2(kOcts, kOctsCons, false)) {
    Throw(-106, kFile, __LINE__, kMissing);
  }
  r.Untagged(name);
  if (!r.Next(kInt, false)) Throw(-107, kFile, __LINE__, kMissing);
  r.Untagged(type);
  if (r.Next(kCtxCons0, true)) r.Explicit(desc, kOcts, kOctsCons, -108, __LINE__);
  r.Finish(__LINE__, bytesDecoded);
}

AsnLen AsnSchemaItem::BEnc(AsnBuf& b) { return EncTL(b, BEncContent(b), kSeq); }

void AsnSchemaItem::BDec(AsnBuf& b, AsnLen& bytesDecoded) {
  DecSeq(*this, b, bytesDecoded, -110, "AsnSchemaItem::BDec: ERROR - wrong tag", __LINE__);
}

int AsnSchemaItem::BEncPdu(AsnBuf& b, AsnLen& bytesEncoded) { return EncPdu(*this, b, bytesEncoded); }

int AsnSchemaItem::BDecPdu(AsnBuf& b, AsnLen& bytesDecoded) { return DecPdu(*this, b, bytesDecoded); }

void AsnSchemaItem::Print(std::ostream& os) const {
  AsnSeqPrinter p(os, "AsnSchemaItem");
  p.Field("name", &name);
  p.Field("type", &type);
  p.Field("desc", desc);
}

void AsnSchemaItem::PrintXML(std::ostream& os, const char* lpszTitle) const {
  AsnSeqXmlPrinter p(os, lpszTitle, "AsnSchemaItem");
  p.Field("name", &name);
  p.Field("type", &type);
  p.Field("desc", desc);
}

// ------------------------------------------------------------------- lists

AsnType* AsnDataRow::Clone() const { return new AsnDataRow(*this); }
const char* AsnDataRow::typeName() const { return "AsnDataRow"; }

AsnType* AsnTableSeqOf::Clone() const { return new AsnTableSeqOf(*this); }
const char* AsnTableSeqOf::typeName() const { return "AsnTableSeqOf"; }

AsnType* AsnSchemaDef::Clone() const { return new AsnSchemaDef(*this); }
const char* AsnSchemaDef::typeName() const { return "AsnSchemaDef"; }

AsnType* AsnCommonRequestSeqOf::Clone() const { return new AsnCommonRequestSeqOf(*this); }
const char* AsnCommonRequestSeqOf::typeName() const { return "AsnCommonRequestSeqOf"; }

AsnType* AsnCommonResponseSeqOf::Clone() const { return new AsnCommonResponseSeqOf(*this); }
const char* AsnCommonResponseSeqOf::typeName() const { return "AsnCommonResponseSeqOf"; }

// ---------------------------------------------------------------- AsnTable

AsnTable::AsnTable() { Init(); }

AsnTable::AsnTable(const AsnTable& that) : AsnType() {
  Init();
  *this = that;
}

AsnTable::~AsnTable() { Clear(); }

AsnTable& AsnTable::operator=(const AsnTable& that) {
  if (this != &that) {
    Clear();
    AsnCopyOptional(name, that.name);
    AsnCopyOptional(schema, that.schema);
    rows = that.rows;
  }
  return *this;
}

void AsnTable::Init() {
  name = nullptr;
  schema = nullptr;
}

void AsnTable::Clear() {
  AsnDeleteOptional(name);
  AsnDeleteOptional(schema);
}

AsnType* AsnTable::Clone() const { return new AsnTable(*this); }

const char* AsnTable::typeName() const { return "AsnTable"; }

AsnLen AsnTable::BEncContent(AsnBuf& b) {
  AsnLen len = EncUniv(b, rows, kSeq);
  if (schema != nullptr) len += EncExplicit(b, *schema, kSeq, kCtxCons0 + 1);
  if (name != nullptr) len += EncExplicit(b, *name, kOcts, kCtxCons0);
  return len;
}

void AsnTable::BDecContent(AsnBuf& b, AsnTag /*tag*/, AsnLen elmtLen, AsnLen& bytesDecoded) {
  Clear();
  SeqReader r(b, elmtLen, kFile, -114);
  if (r.Next(kCtxCons0, false)) r.Explicit(name, kOcts, kOctsCons, -111, __LINE__);
  if (r.Next(kCtxCons0 + 1, false)) r.Explicit(schema, kSeq, kSeq, -112, __LINE__);
  if (!r.Next(kSeq, false)) Throw(-113, kFile, __LINE__, kMissing);
  r.Untagged(rows);
  r.Finish(__LINE__, bytesDecoded);
}

AsnLen AsnTable::BEnc(AsnBuf& b) { return EncTL(b, BEncContent(b), kSeq); }

void AsnTable::BDec(AsnBuf& b, AsnLen& bytesDecoded) {
  DecSeq(*this, b, bytesDecoded, -115, "AsnTable::BDec: ERROR - wrong tag", __LINE__);
}

int AsnTable::BEncPdu(AsnBuf& b, AsnLen& bytesEncoded) { return EncPdu(*this, b, bytesEncoded); }

int AsnTable::BDecPdu(AsnBuf& b, AsnLen& bytesDecoded) { return DecPdu(*this, b, bytesDecoded); }

void AsnTable::Print(std::ostream& os) const {
  AsnSeqPrinter p(os, "AsnTable");
  p.Field("name", name);
  p.Field("schema", schema);
  p.Field("rows", &rows);
}

void AsnTable::PrintXML(std::ostream& os, const char* lpszTitle) const {
  AsnSeqXmlPrinter p(os, lpszTitle, "AsnTable");
  p.Field("name", name);
  p.Field("schema", schema);
  p.Field("rows", &rows);
}

// -------------------------------------------------------- AsnCommonRequest

AsnCommonRequest::AsnCommonRequest() { Init(); }

AsnCommonRequest::AsnCommonRequest(const AsnCommonRequest& that) : AsnType() {
  Init();
  *this = that;
}

AsnCommonRequest::~AsnCommonRequest() { Clear(); }

AsnCommonRequest& AsnCommonRequest::operator=(const AsnCommonRequest& that) {
  if (this != &that) {
    Clear();
    iUserID = that.iUserID;
    AsnCopyOptional(oRes, that.oRes);
    AsnCopyOptional(database, that.database);
  }
  return *this;
}

void AsnCommonRequest::Init() {
  oRes = nullptr;
  database = nullptr;
}

void AsnCommonRequest::Clear() {
  AsnDeleteOptional(oRes);
  AsnDeleteOptional(database);
}

AsnType* AsnCommonRequest::Clone() const { return new AsnCommonRequest(*this); }

const char* AsnCommonRequest::typeName() const { return "AsnCommonRequest"; }

AsnLen AsnCommonRequest::BEncContent(AsnBuf& b) {
  AsnLen len = 0;
  if (database != nullptr) len += EncExplicit(b, *database, kSeq, kCtxCons0 + 1);
  if (oRes != nullptr) len += EncExplicit(b, *oRes, kSeq, kCtxCons0);
  len += EncUniv(b, iUserID, kInt);
  return len;
}

void AsnCommonRequest::BDecContent(AsnBuf& b, AsnTag /*tag*/, AsnLen elmtLen,
                                   AsnLen& bytesDecoded) {
  Clear();
  SeqReader r(b, elmtLen, kFile, -119);
  if (!r.Next(kInt, false)) Throw(-116, kFile, __LINE__, kMissing);
  r.Untagged(iUserID);
  if (r.Next(kCtxCons0, true)) r.Explicit(oRes, kSeq, kSeq, -117, __LINE__);
  if (r.Next(kCtxCons0 + 1, true)) r.Explicit(database, kSeq, kSeq, -118, __LINE__);
  r.Finish(__LINE__, bytesDecoded);
}

AsnLen AsnCommonRequest::BEnc(AsnBuf& b) { return EncTL(b, BEncContent(b), kSeq); }

void AsnCommonRequest::BDec(AsnBuf& b, AsnLen& bytesDecoded) {
  DecSeq(*this, b, bytesDecoded, -120, "AsnCommonRequest::BDec: ERROR - wrong tag", __LINE__);
}

int AsnCommonRequest::BEncPdu(AsnBuf& b, AsnLen& bytesEncoded) {
  return EncPdu(*this, b, bytesEncoded);
}

int AsnCommonRequest::BDecPdu(AsnBuf& b, AsnLen& bytesDecoded) {
  return DecPdu(*this, b, bytesDecoded);
}

void AsnCommonRequest::Print(std::ostream& os) const {
  AsnSeqPrinter p(os, "AsnCommonRequest");
  p.Field("iUserID", &iUserID);
  p.Field("oRes", oRes);
  p.Field("database", database);
}

void AsnCommonRequest::PrintXML(std::ostream& os, const char* lpszTitle) const {
  AsnSeqXmlPrinter p(os, lpszTitle, "AsnCommonRequest");
  p.Field("iUserID", &iUserID);
  p.Field("oRes", oRes);
  p.Field("database", database);
}

// ------------------------------------------------------- AsnCommonResponse

AsnCommonResponse::AsnCommonResponse() { Init(); }

AsnCommonResponse::AsnCommonResponse(const AsnCommonResponse& that) : AsnType() {
  Init();
  *this = that;
}

AsnCommonResponse::~AsnCommonResponse() { Clear(); }

AsnCommonResponse& AsnCommonResponse::operator=(const AsnCommonResponse& that) {
  if (this != &that) {
    Clear();
    retCode = that.retCode;
    AsnCopyOptional(retCodeEx, that.retCodeEx);
    AsnCopyOptional(ver, that.ver);
    AsnCopyOptional(database, that.database);
  }
  return *this;
}

void AsnCommonResponse::Init() {
  retCodeEx = nullptr;
  ver = nullptr;
  database = nullptr;
}

void AsnCommonResponse::Clear() {
  AsnDeleteOptional(retCodeEx);
  AsnDeleteOptional(ver);
  AsnDeleteOptional(database);
}

AsnType* AsnCommonResponse::Clone() const { return new AsnCommonResponse(*this); }

const char* AsnCommonResponse::typeName() const { return "AsnCommonResponse"; }

AsnLen AsnCommonResponse::BEncContent(AsnBuf& b) {
  AsnLen len = 0;
  if (database != nullptr) len += EncExplicit(b, *database, kSeq, kCtxCons0 + 2);
  if (ver != nullptr) len += EncExplicit(b, *ver, kOcts, kCtxCons0 + 1);
  if (retCodeEx != nullptr) len += EncExplicit(b, *retCodeEx, kInt, kCtxCons0);
  len += EncUniv(b, retCode, kInt);
  return len;
}

void AsnCommonResponse::BDecContent(AsnBuf& b, AsnTag /*tag*/, AsnLen elmtLen,
                                    AsnLen& bytesDecoded) {
  Clear();
  SeqReader r(b, elmtLen, kFile, -125);
  if (!r.Next(kInt, false)) Throw(-121, kFile, __LINE__, kMissing);
  r.Untagged(retCode);
  if (r.Next(kCtxCons0, true)) r.Explicit(retCodeEx, kInt, kInt, -122, __LINE__);
  if (r.Next(kCtxCons0 + 1, true)) r.Explicit(ver, kOcts, kOctsCons, -123, __LINE__);
  if (r.Next(kCtxCons0 + 2, true)) r.Explicit(database, kSeq, kSeq, -124, __LINE__);
  r.Finish(__LINE__, bytesDecoded);
}

AsnLen AsnCommonResponse::BEnc(AsnBuf& b) { return EncTL(b, BEncContent(b), kSeq); }

void AsnCommonResponse::BDec(AsnBuf& b, AsnLen& bytesDecoded) {
  DecSeq(*this, b, bytesDecoded, -126, "AsnCommonResponse::BDec: ERROR - wrong tag", __LINE__);
}

int AsnCommonResponse::BEncPdu(AsnBuf& b, AsnLen& bytesEncoded) {
  return EncPdu(*this, b, bytesEncoded);
}

int AsnCommonResponse::BDecPdu(AsnBuf& b, AsnLen& bytesDecoded) {
  return DecPdu(*this, b, bytesDecoded);
}

void AsnCommonResponse::Print(std::ostream& os) const {
  AsnSeqPrinter p(os, "AsnCommonResponse");
  p.Field("retCode", &retCode);
  p.Field("retCodeEx", retCodeEx);
  p.Field("ver", ver);
  p.Field("database", database);
}

void AsnCommonResponse::PrintXML(std::ostream& os, const char* lpszTitle) const {
  AsnSeqXmlPrinter p(os, lpszTitle, "AsnCommonResponse");
  p.Field("retCode", &retCode);
  p.Field("retCodeEx", retCodeEx);
  p.Field("ver", ver);
  p.Field("database", database);
}

}  // namespace Tessel
