/// @file
/// The common request and response messages that server processes exchange
/// with generic command handlers, in BER.
///
///   AsnValue           one table cell: any of bVal, iVal, dVal, sVal
///   AsnSchemaItem      one column description: name, type, optional desc
///   AsnTable           optional name, optional schema, rows of cells
///   AsnCommonRequest   user, optional resource, optional tables
///   AsnCommonResponse  return code, optional extended code, version, tables
///
/// Mandatory fields are members by value; optional fields are owned
/// pointers, null when absent.  Objects are not shared between threads.
/// Every type has the members of AsnSeq<T> (platform/asn1/asn_seq.h): BEnc,
/// BDec, BEncContent, BDecContent, BEncPdu, BDecPdu, Print, PrintXML, Init
/// (optional fields to null, not deleted), Clear (optional fields deleted).
///
/// Decoding throws CSM_Exception* with the file "commasn" (the PDU functions
/// turn it into 0).  Each type owns a block of codes, so that a code alone
/// tells which type and which field of a message failed:
///   AsnValue           -100 bVal, -101 iVal, -102 dVal, -103 sVal: the inner
///                      tag of the explicit wrapper is not the field's type
///                      ("Unexpected Tag"); -104 length discrepancy (also a
///                      field out of order, or a wrapper that does not span
///                      its contents); -105 the tag is not SEQUENCE
///   AsnSchemaItem      -106 name missing, -107 type missing; -108 desc inner
///                      tag; -109 length discrepancy; -110 wrong tag
///   AsnTable           -111 name inner tag, -112 schema inner tag; -113 rows
///                      missing; -114 length discrepancy; -115 wrong tag
///   AsnCommonRequest   -116 iUserID missing; -117 oRes, -118 database inner
///                      tag; -119 length discrepancy; -120 wrong tag
///   AsnCommonResponse  -121 retCode missing; -122 retCodeEx, -123 ver, -124
///                      database inner tag; -125 length discrepancy; -126
///                      wrong tag
/// Messages: "ERROR - SEQUENCE is missing non-optional elmt", "Unexpected
/// Tag", "ERROR - Length discrepancy on sequence", "<type>::BDec: ERROR -
/// wrong tag".  An indefinite form whose end-of-contents pair has a second
/// octet other than 00 raises code 0 "Warning - second octet of EOC not
/// zero"; errors inside a field's own value or a list keep the runtime's codes
/// and files ("asn-list", ...).
#ifndef TESSEL_COMMASN_H_
#define TESSEL_COMMASN_H_

#include <ostream>

#include <tessel/platform/asn1/asn_bool.h>
#include <tessel/platform/asn1/asn_buf.h>
#include <tessel/platform/asn1/asn_int.h>
#include <tessel/platform/asn1/asn_list.h>
#include <tessel/platform/asn1/asn_octs.h>
#include <tessel/platform/asn1/asn_real.h>
#include <tessel/platform/asn1/asn_seq.h>
#include <tessel/platform/asn1/asn_tag_len.h>
#include <tessel/platform/asn1/asn_type.h>
#include <tessel/platform/asnmods/asn_distinguished_resource.h>

namespace Tessel {

/// Fields of AsnValue: one of the four values.
struct AsnValueFields {
  AsnBool* bVal = nullptr;  ///< explicit [0], optional
  AsnInt* iVal = nullptr;   ///< explicit [1], optional
  AsnReal* dVal = nullptr;  ///< explicit [2], optional
  AsnOcts* sVal = nullptr;  ///< explicit [3], optional
};
/// A table cell: at most one of a boolean, integer, real or text.
class AsnValue : public AsnSeq<AsnValue, AsnValueFields> {
 public:
  /// Decodes a cell of the plain shape (short definite lengths, primitive
  /// values, fields in order) straight from the octets; false, with nothing
  /// consumed and the cell cleared, for any other: BDec then decides.
  bool BDecQuick(AsnBuf& b, AsnLen& bytesDecoded);
};

/// Fields of AsnSchemaItem: a column's name, type and description.
struct AsnSchemaItemFields {
  AsnOcts name;             ///< mandatory
  AsnInt type;              ///< mandatory: value type code of the column
  AsnOcts* desc = nullptr;  ///< explicit [0], optional
};
/// One column's description in a table's schema.
class AsnSchemaItem : public AsnSeq<AsnSchemaItem, AsnSchemaItemFields> {
 public:
  /// As AsnValue::BDecQuick, for an item of the plain shape.
  bool BDecQuick(AsnBuf& b, AsnLen& bytesDecoded);
};

/// The cells of one row, in column order.
class AsnDataRow : public AsnSeqOfType<AsnDataRow, AsnValue> {
 public:
  /// The type's name in messages and prints.
  static constexpr char kTypeName[] = "AsnDataRow";
  /// Made empty; copies and moves are deep, as the cells' own.
  ///@{
  AsnDataRow() = default;
  AsnDataRow(const AsnDataRow&) = default;
  AsnDataRow(AsnDataRow&&) = default;
  AsnDataRow& operator=(const AsnDataRow&) = default;
  AsnDataRow& operator=(AsnDataRow&&) = default;
  ///@}
  /// Out of line, where freeing each cell's fields is inlined.
  ~AsnDataRow() override;
  /// As AsnValue::BDecQuick, for a row (definite length) of plain cells.
  bool BDecQuick(AsnBuf& b, AsnLen& bytesDecoded);
};

/// The rows of a table.
class AsnTableSeqOf : public AsnSeqOfType<AsnTableSeqOf, AsnDataRow> {
 public:
  /// The type's name in messages and prints.
  static constexpr char kTypeName[] = "AsnTableSeqOf";
};

/// The column descriptions of a table.
class AsnSchemaDef : public AsnSeqOfType<AsnSchemaDef, AsnSchemaItem> {
 public:
  /// The type's name in messages and prints.
  static constexpr char kTypeName[] = "AsnSchemaDef";
};

/// Clear() deletes name and schema; rows stay.
struct AsnTableFields {
  AsnOcts* name = nullptr;         ///< explicit [0], optional
  AsnSchemaDef* schema = nullptr;  ///< explicit [1], optional
  AsnTableSeqOf rows;              ///< mandatory
};
/// A named table: its column descriptions and rows.
class AsnTable : public AsnSeq<AsnTable, AsnTableFields> {};

/// The tables of a request.
class AsnCommonRequestSeqOf : public AsnSeqOfType<AsnCommonRequestSeqOf, AsnTable> {
 public:
  /// The type's name in messages and prints.
  static constexpr char kTypeName[] = "AsnCommonRequestSeqOf";
};

/// The tables of a response.
class AsnCommonResponseSeqOf : public AsnSeqOfType<AsnCommonResponseSeqOf, AsnTable> {
 public:
  /// The type's name in messages and prints.
  static constexpr char kTypeName[] = "AsnCommonResponseSeqOf";
};

/// Fields of AsnCommonRequest.
struct AsnCommonRequestFields {
  AsnInt iUserID;                             ///< mandatory
  AsnDistinguishedResource* oRes = nullptr;   ///< explicit [0], optional
  AsnCommonRequestSeqOf* database = nullptr;  ///< explicit [1], optional
};
class AsnCommonRequest : public AsnSeq<AsnCommonRequest, AsnCommonRequestFields> {};

/// Fields of AsnCommonResponse.
struct AsnCommonResponseFields {
  AsnInt retCode;                              ///< mandatory
  AsnInt* retCodeEx = nullptr;                 ///< explicit [0], optional
  AsnOcts* ver = nullptr;                      ///< explicit [1], optional
  AsnCommonResponseSeqOf* database = nullptr;  ///< explicit [2], optional
};
class AsnCommonResponse : public AsnSeq<AsnCommonResponse, AsnCommonResponseFields> {};

}  // namespace Tessel

/// Instantiated in the library.
extern template class AsnSeq<Tessel::AsnValue, Tessel::AsnValueFields>;
extern template class AsnSeq<Tessel::AsnSchemaItem, Tessel::AsnSchemaItemFields>;
extern template class AsnSeq<Tessel::AsnTable, Tessel::AsnTableFields>;
extern template class AsnSeq<Tessel::AsnCommonRequest, Tessel::AsnCommonRequestFields>;
extern template class AsnSeq<Tessel::AsnCommonResponse, Tessel::AsnCommonResponseFields>;

#endif  // TESSEL_COMMASN_H_
