// The common request and response messages that server processes exchange
// with generic command handlers, in BER.
//
//   AsnValue           one table cell: any of bVal, iVal, dVal, sVal
//   AsnSchemaItem      one column description: name, type, optional desc
//   AsnTable           optional name, optional schema, rows of cells
//   AsnCommonRequest   user, optional resource, optional tables
//   AsnCommonResponse  return code, optional extended code, version, tables
//
// Mandatory fields are members by value; optional fields are owned
// pointers, null when absent.  Objects are not shared between threads.
// Decoding throws CSM_Exception* (the PDU functions turn it into 0).
#ifndef TESSEL_COMMASN_H_
#define TESSEL_COMMASN_H_

#include <ostream>

#include "platform/asn1/asn_bool.h"
#include "platform/asn1/asn_buf.h"
#include "platform/asn1/asn_int.h"
#include "platform/asn1/asn_list.h"
#include "platform/asn1/asn_octs.h"
#include "platform/asn1/asn_real.h"
#include "platform/asn1/asn_tag_len.h"
#include "platform/asn1/asn_type.h"
#include "platform/asnmods/asn_distinguished_resource.h"

namespace Tessel {

class AsnValue : public AsnType {
 public:
  AsnBool* bVal;  // explicit [0], optional
  AsnInt* iVal;   // explicit [1], optional
  AsnReal* dVal;  // explicit [2], optional
  AsnOcts* sVal;  // explicit [3], optional

  AsnValue();
  AsnValue(const AsnValue& that);
  ~AsnValue() override;
  AsnValue& operator=(const AsnValue& that);

  // Sets every optional field to null (without deleting it).
  void Init();
  // Deletes every optional field.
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

class AsnSchemaItem : public AsnType {
 public:
  AsnOcts name;   // mandatory
  AsnInt type;    // mandatory: value type code of the column
  AsnOcts* desc;  // explicit [0], optional

  AsnSchemaItem();
  AsnSchemaItem(const AsnSchemaItem& that);
  ~AsnSchemaItem() override;
  AsnSchemaItem& operator=(const AsnSchemaItem& that);

  void Init();
  void Clear();

  AsnType* Clone() const override;
  const char* typeName() const override;

  AsnLen BEncContent(AsnBuf& b);
  void BDecContent(AsnBuf& b, AsnTag tag, AsnLen elmtLen, AsnLen& bytesDecoded);
  AsnLen BEnc(AsnBuf& b) override;
  void BDec(AsnBuf& b, AsnLen& bytesDecoded) override;
  int BEncPdu(AsnBuf& b, AsnLen& bytesEncoded);
  int BDecPdu(AsnBuf& b, AsnLen& bytesDecoded);

  void Print(std::ostream& os) const override;
  void PrintXML(std::ostream& os, const char* lpszTitle = nullptr) const;
};

// The cells of one row, in column order.
class AsnDataRow : public AsnSeqOf<AsnValue> {
 public:
  AsnType* Clone() const override;
  const char* typeName() const override;
};

class AsnTableSeqOf : public AsnSeqOf<AsnDataRow> {
 public:
  AsnType* Clone() const override;
  const char* typeName() const override;
};

class AsnSchemaDef : public AsnSeqOf<AsnSchemaItem> {
 public:
  AsnType* Clone() const override;
  const char* typeName() const override;
};

class AsnTable : public AsnType {
 public:
  AsnOcts* name;         // explicit [0], optional
  AsnSchemaDef* schema;  // explicit [1], optional
  AsnTableSeqOf rows;    // mandatory

  AsnTable();
  AsnTable(const AsnTable& that);
  ~AsnTable() override;
  AsnTable& operator=(const AsnTable& that);

  void Init();
  // Deletes name and schema; rows stay.
  void Clear();

  AsnType* Clone() const override;
  const char* typeName() const override;

  AsnLen BEncContent(AsnBuf& b);
  void BDecContent(AsnBuf& b, AsnTag tag, AsnLen elmtLen, AsnLen& bytesDecoded);
  AsnLen BEnc(AsnBuf& b) override;
  void BDec(AsnBuf& b, AsnLen& bytesDecoded) override;
  int BEncPdu(AsnBuf& b, AsnLen& bytesEncoded);
  int BDecPdu(AsnBuf& b, AsnLen& bytesDecoded);

  void Print(std::ostream& os) const override;
  void PrintXML(std::ostream& os, const char* lpszTitle = nullptr) const;
};

class AsnCommonRequestSeqOf : public AsnSeqOf<AsnTable> {
 public:
  AsnType* Clone() const override;
  const char* typeName() const override;
};

class AsnCommonResponseSeqOf : public AsnSeqOf<AsnTable> {
 public:
  AsnType* Clone() const override;
  const char* typeName() const override;
};

class AsnCommonRequest : public AsnType {
 public:
  AsnInt iUserID;                   // mandatory
  AsnDistinguishedResource* oRes;   // explicit [0], optional
  AsnCommonRequestSeqOf* database;  // explicit [1], optional

  AsnCommonRequest();
  AsnCommonRequest(const AsnCommonRequest& that);
  ~AsnCommonRequest() override;
  AsnCommonRequest& operator=(const AsnCommonRequest& that);

  void Init();
  void Clear();

  AsnType* Clone() const override;
  const char* typeName() const override;

  AsnLen BEncContent(AsnBuf& b);
  void BDecContent(AsnBuf& b, AsnTag tag, AsnLen elmtLen, AsnLen& bytesDecoded);
  AsnLen BEnc(AsnBuf& b) override;
  void BDec(AsnBuf& b, AsnLen& bytesDecoded) override;
  int BEncPdu(AsnBuf& b, AsnLen& bytesEncoded);
  int BDecPdu(AsnBuf& b, AsnLen& bytesDecoded);

  void Print(std::ostream& os) const override;
  void PrintXML(std::ostream& os, const char* lpszTitle = nullptr) const;
};

class AsnCommonResponse : public AsnType {
 public:
  AsnInt retCode;                    // mandatory
  AsnInt* retCodeEx;                 // explicit [0], optional
  AsnOcts* ver;                      // explicit [1], optional
  AsnCommonResponseSeqOf* database;  // explicit [2], optional

  AsnCommonResponse();
  AsnCommonResponse(const AsnCommonResponse& that);
  ~AsnCommonResponse() override;
  AsnCommonResponse& operator=(const AsnCommonResponse& that);

  void Init();
  void Clear();

  AsnType* Clone() const override;
  const char* typeName() const override;

  AsnLen BEncContent(AsnBuf& b);
  void BDecContent(AsnBuf& b, AsnTag tag, AsnLen elmtLen, AsnLen& bytesDecoded);
  AsnLen BEnc(AsnBuf& b) override;
  void BDec(AsnBuf& b, AsnLen& bytesDecoded) override;
  int BEncPdu(AsnBuf& b, AsnLen& bytesEncoded);
  int BDecPdu(AsnBuf& b, AsnLen& bytesDecoded);

  void Print(std::ostream& os) const override;
  void PrintXML(std::ostream& os, const char* lpszTitle = nullptr) const;
};

}  // namespace Tessel

#endif  // TESSEL_COMMASN_H_
