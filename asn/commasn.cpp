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

namespace {

// The universal tag inside each explicit field of a cell: bVal, iVal, dVal, sVal.
constexpr unsigned char kCellInnerTag[4] = {ASN_TAG_BOOLEAN, ASN_TAG_INTEGER, ASN_TAG_REAL, ASN_TAG_OCTETS};

// Decodes the cell at p, of the plain shape (short definite lengths,
// primitive values, fields in order), into the empty `cell`; returns its
// octet count, or 0 for any other cell, which may then hold some fields.
// Every check of the general decoder holds here or the cell is declined; a
// REAL's contents are judged by the same function, so its errors are the same.
inline __attribute__((always_inline)) size_t QuickCell(const unsigned char* p, size_t avail, AsnValue& cell) {
  if (avail < 2 || p[0] != ASN_TAG_SEQ || p[1] >= 0x80 || p[1] > avail - 2) return 0;
  const size_t end = 2 + size_t{p[1]};
  size_t i = 2;
  unsigned next = 0;  // fields before it were taken or passed
  while (end - i >= 4) {
    const unsigned k = p[i] - 0xA0u;
    const size_t wrap = p[i + 1];
    if (k > 3 || k < next || wrap >= 0x80 || wrap > end - i - 2 || p[i + 2] != kCellInnerTag[k] ||
        wrap != size_t{p[i + 3]} + 2) {
      return 0;
    }
    const unsigned char* v = p + i + 4;
    const size_t len = wrap - 2;
    if (k == 0) {
      if (len != 1) return 0;
      cell.bVal = new AsnBool(v[0] != 0);
    } else if (k == 1) {
      if (len == 0 || len > 8) return 0;
      unsigned long long u = (v[0] & 0x80) ? ~0ULL : 0;
      for (size_t j = 0; j < len; ++j) u = (u << 8) | v[j];
      cell.iVal = new AsnInt(static_cast<AsnIntType>(u));
    } else if (k == 2) {
      cell.dVal = new AsnReal;  // there, as the general decoder leaves it, should the contents throw
      cell.dVal->Set(AsnReal::DecodeContents(v, len));
    } else {
      cell.sVal = new AsnOcts(reinterpret_cast<const char*>(v), len);
    }
    next = k + 1;
    i += 2 + wrap;
  }
  return i == end ? end : 0;
}

}  // namespace

bool AsnValue::BDecQuick(AsnBuf& b, AsnLen& bytesDecoded) {
  // The general decoder's reader counts one nesting level.
  if (b.Depth() >= b.MaxDepth()) return false;
  if (bVal || iVal || dVal || sVal) Clear();
  const size_t used = QuickCell(b.ReadPos(), b.Remaining(), *this);
  if (!used) {
    Clear();
    return false;
  }
  b.GetSeg(used);
  bytesDecoded += static_cast<AsnLen>(used);
  return true;
}

bool AsnDataRow::BDecQuick(AsnBuf& b, AsnLen& bytesDecoded) {
  const unsigned char* p = b.ReadPos();
  const size_t avail = b.Remaining();
  // The list and each cell's reader count a nesting level each.
  if (avail < 2 || p[0] != ASN_TAG_SEQ || b.Depth() + 2 > b.MaxDepth()) return false;
  size_t i, len;
  if (p[1] < 0x80) {
    i = 2;
    len = p[1];
  } else if (p[1] == 0x81 && avail >= 3) {
    i = 3;
    len = p[2];
  } else if (p[1] == 0x82 && avail >= 4) {
    i = 4;
    len = size_t{p[2]} << 8 | p[3];
  } else {
    return false;
  }
  if (len > avail - i) return false;
  const size_t end = i + len;
  if (!IsEmpty()) Clear();
  size_t cells = 0;
  for (size_t j = i; end - j >= 2 && p[j] == ASN_TAG_SEQ && p[j + 1] < 0x80 && p[j + 1] <= end - j - 2;
       j += 2 + size_t{p[j + 1]}) {
    ++cells;
  }
  Reserve(cells);
  while (i < end) {
    const size_t used = QuickCell(p + i, end - i, *Append());
    if (!used) {
      Clear();
      return false;
    }
    i += used;
  }
  b.GetSeg(end);
  bytesDecoded += static_cast<AsnLen>(end);
  return true;
}

AsnDataRow::~AsnDataRow() = default;

namespace {

// True when the `avail` octets at p start with a whole TLV of one-octet
// `tag` and a short definite length.
inline bool ShortTlv(const unsigned char* p, size_t avail, unsigned char tag) {
  return avail >= 2 && p[0] == tag && p[1] < 0x80 && p[1] <= avail - 2;
}

}  // namespace

bool AsnSchemaItem::BDecQuick(AsnBuf& b, AsnLen& bytesDecoded) {
  const unsigned char* p = b.ReadPos();
  const size_t avail = b.Remaining();
  if (!ShortTlv(p, avail, ASN_TAG_SEQ) || b.Depth() >= b.MaxDepth()) return false;
  const size_t end = 2 + size_t{p[1]};
  size_t i = 2;
  if (!ShortTlv(p + i, end - i, ASN_TAG_OCTETS)) return false;
  const unsigned char* nameAt = p + i + 2;
  const size_t nameLen = p[i + 1];
  i += 2 + nameLen;
  if (!ShortTlv(p + i, end - i, ASN_TAG_INTEGER)) return false;
  const unsigned char* v = p + i + 2;
  const size_t intLen = p[i + 1];
  if (intLen == 0 || intLen > 8) return false;
  i += 2 + intLen;
  const unsigned char* descAt = nullptr;
  size_t descLen = 0;
  if (i != end) {
    // The desc wrapper and its OCTET STRING both end where the item does.
    if (!ShortTlv(p + i, end - i, 0xA0) || size_t{p[i + 1]} != end - i - 2 ||
        !ShortTlv(p + i + 2, end - i - 2, ASN_TAG_OCTETS) || size_t{p[i + 3]} != end - i - 4) {
      return false;
    }
    descAt = p + i + 4;
    descLen = p[i + 3];
  }
  unsigned long long u = (v[0] & 0x80) ? ~0ULL : 0;
  for (size_t j = 0; j < intLen; ++j) u = (u << 8) | v[j];
  if (desc) Clear();
  name.Set(reinterpret_cast<const char*>(nameAt), nameLen);
  type.Set(static_cast<AsnIntType>(u));
  if (descAt) desc = new AsnOcts(reinterpret_cast<const char*>(descAt), descLen);
  b.GetSeg(end);
  bytesDecoded += static_cast<AsnLen>(end);
  return true;
}

}  // namespace Tessel

template class AsnSeq<Tessel::AsnValue, Tessel::AsnValueFields>;
template class AsnSeq<Tessel::AsnSchemaItem, Tessel::AsnSchemaItemFields>;
template class AsnSeq<Tessel::AsnTable, Tessel::AsnTableFields>;
template class AsnSeq<Tessel::AsnCommonRequest, Tessel::AsnCommonRequestFields>;
template class AsnSeq<Tessel::AsnCommonResponse, Tessel::AsnCommonResponseFields>;
