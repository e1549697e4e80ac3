#include <tessel/commasn.h>

#include <tessel/platform/asn1/asn_seq_def.h>

namespace Tessel {

namespace {

// Wrong-tag and discrepancy codes of one type; the field codes are in its list.
constexpr AsnSeqErrors Errors(long wrongTag, long discrepancy) {
  return {"commasn", wrongTag, discrepancy, AsnSeqErrors::kReadAhead};
}

}  // namespace

static constexpr auto AsnSeqLayout(const AsnValue*) {
  return AsnSeqFields("AsnValue", Errors(-105, -104),
                      AsnExplicit(&AsnValue::bVal, "bVal", 0xA0, -100),
                      AsnExplicit(&AsnValue::iVal, "iVal", 0xA1, -101),
                      AsnExplicit(&AsnValue::dVal, "dVal", 0xA2, -102),
                      AsnExplicit(&AsnValue::sVal, "sVal", 0xA3, -103));
}

static constexpr auto AsnSeqLayout(const AsnSchemaItem*) {
  return AsnSeqFields("AsnSchemaItem", Errors(-110, -109),
                      AsnMandatory(&AsnSchemaItem::name, "name", -106),
                      AsnMandatory(&AsnSchemaItem::type, "type", -107),
                      AsnExplicit(&AsnSchemaItem::desc, "desc", 0xA0, -108));
}

static constexpr auto AsnSeqLayout(const AsnTable*) {
  return AsnSeqFields("AsnTable", Errors(-115, -114),
                      AsnExplicit(&AsnTable::name, "name", 0xA0, -111),
                      AsnExplicit(&AsnTable::schema, "schema", 0xA1, -112),
                      AsnMandatory(&AsnTable::rows, "rows", -113));
}

static constexpr auto AsnSeqLayout(const AsnCommonRequest*) {
  return AsnSeqFields("AsnCommonRequest", Errors(-120, -119),
                      AsnMandatory(&AsnCommonRequest::iUserID, "iUserID", -116),
                      AsnExplicit(&AsnCommonRequest::oRes, "oRes", 0xA0, -117),
                      AsnExplicit(&AsnCommonRequest::database, "database", 0xA1, -118));
}

static constexpr auto AsnSeqLayout(const AsnCommonResponse*) {
  return AsnSeqFields("AsnCommonResponse", Errors(-126, -125),
                      AsnMandatory(&AsnCommonResponse::retCode, "retCode", -121),
                      AsnExplicit(&AsnCommonResponse::retCodeEx, "retCodeEx", 0xA0, -122),
                      AsnExplicit(&AsnCommonResponse::ver, "ver", 0xA1, -123),
                      AsnExplicit(&AsnCommonResponse::database, "database", 0xA2, -124));
}

}  // namespace Tessel

template class AsnSeq<Tessel::AsnValue, Tessel::AsnValueFields>;
template class AsnSeq<Tessel::AsnSchemaItem, Tessel::AsnSchemaItemFields>;
template class AsnSeq<Tessel::AsnTable, Tessel::AsnTableFields>;
template class AsnSeq<Tessel::AsnCommonRequest, Tessel::AsnCommonRequestFields>;
template class AsnSeq<Tessel::AsnCommonResponse, Tessel::AsnCommonResponseFields>;
