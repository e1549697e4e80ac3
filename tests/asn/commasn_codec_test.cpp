// Octets of the common messages and the deployment notification: worked
// examples both ways, the accepted alternative forms, and every decoding
// error with its code, file and message.
#include <tessel/asn_notify.h>
#include <tessel/commasn.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tessel/platform/asn1/asn_pdu.h>

#include "support/asn_pdu.h"

namespace {

using namespace Tessel;
using tessel_test::DecodeError;
using tessel_test::Hex;
using tessel_test::Octets;

// One message type behind a common face: make an empty one, fill one.
struct Case {
  // Used as the test name suffix, so each case name must be unique.
  std::string name;
  std::function<std::unique_ptr<AsnType>()> make;  // filled as the case says
  // A default object of the same type, which DecodesAndEncodesBack decodes into.
  std::function<std::unique_ptr<AsnType>()> empty;
  // Spaced hex octets, turned into bytes by Octets before comparing.
  std::string hex;
};

// Wraps a filler for a concrete type T into a Case whose two factories both hand back an owned
// AsnType, so one parameterised suite covers every message type. fill is captured by copy, so the
// Case keeps working after the caller's function is gone.
template <class T>
Case Make(const std::string& name, std::function<void(T&)> fill, const std::string& hex) {
  return Case{name,
              [fill] {
                std::unique_ptr<T> v(new T);
                fill(*v);
                return std::unique_ptr<AsnType>(std::move(v));
              },
              [] { return std::unique_ptr<AsnType>(new T); }, hex};
}

// Through AsnType's own PDU function: the virtual BEnc of the class.
std::string EncodeAny(AsnType& v) {
  // Only the octets are returned; unlike asn_test::Encode, the reported length is not compared
  // with the buffer.
  AsnBuf b;
  AsnLen len = 0;
  EXPECT_EQ(v.BEncPdu(b, len), 1);
  return b.str();
}

// Returns n copies of s joined together, or "" when n is zero or less.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Creates the database list on first use, then appends one empty table and returns it.
AsnTable* AddTable(AsnCommonResponse& r) {
  if (r.database == nullptr) r.database = new AsnCommonResponseSeqOf;
  return r.database->Append();
}

std::vector<Case> Examples() {
  // Each filler and its octets are checked in both directions by WorkedExample. Lengths of 128 or
  // more take the long form. ValueLongText has 200 text octets (04 81 C8), 203 inside its wrapper
  // (A3 81 CB), and 206 in the cell (30 81 CE).
  return {
      Make<AsnValue>("ValueInt5", [](AsnValue& v) { v.iVal = new AsnInt(5); },
                     "30 05 A1 03 02 01 05"),
      Make<AsnValue>("ValueEmpty", [](AsnValue&) {}, "30 00"),
      Make<AsnValue>("ValueIntAndText",
                     [](AsnValue& v) {
                       // sVal is set before iVal yet encoded after it, because the octets follow
                       // the fixed field order, not the assignment order.
                       v.sVal = new AsnOcts("ab");
                       v.iVal = new AsnInt(1);
                     },
                     "30 0B A1 03 02 01 01 A3 04 04 02 61 62"),
      Make<AsnValue>("ValueAllFields",
                     [](AsnValue& v) {
                       v.bVal = new AsnBool(true);
                       // 300 needs two content octets, 01 2C.
                       v.iVal = new AsnInt(300);
                       // As a binary REAL, 0.5 is 80 (binary form), exponent FF (-1) and mantissa
                       // 01.
                       v.dVal = new AsnReal(0.5);
                       v.sVal = new AsnOcts("x");
                     },
                     "30 17 A0 03 01 01 FF A1 04 02 02 01 2C A2 05 09 03 80 FF 01"
                     " A3 03 04 01 78"),
      Make<AsnValue>("ValueLongText",
                     [](AsnValue& v) { v.sVal = new AsnOcts(std::string(200, 'a')); },
                     "30 81 CE A3 81 CB 04 81 C8" + Repeat(" 61", 200)),
      Make<AsnSchemaItem>("SchemaItem",
                          [](AsnSchemaItem& s) {
                            s.name = "id";
                            s.type = 2;
                            s.desc = new AsnOcts("d");
                          },
                          "30 0C 04 02 69 64 02 01 02 A0 03 04 01 64"),
      Make<AsnSchemaItem>("SchemaItemNoDesc",
                          [](AsnSchemaItem& s) {
                            s.name = "";
                            // -1 fits one content octet, FF; with desc left null, no A0 field is
                            // written.
                            s.type = -1;
                          },
                          "30 05 04 00 02 01 FF"),
      Make<AsnTable>("TableEmpty", [](AsnTable&) {}, "30 02 30 00"),
      Make<AsnTable>("TableFull",
                     [](AsnTable& t) {
                       t.name = new AsnOcts("t");
                       t.schema = new AsnSchemaDef;
                       // One column, then a first row with one integer cell and a second, empty
                       // row (30 00).
                       AsnSchemaItem* c = t.schema->Append();
                       c->name = "c";
                       c->type = 1;
                       AsnDataRow* row = t.rows.Append();
                       row->Append()->iVal = new AsnInt(7);
                       t.rows.Append();
                     },
                     "30 1E A0 03 04 01 74 A1 0A 30 08 30 06 04 01 63 02 01 01"
                     " 30 0B 30 07 30 05 A1 03 02 01 07 30 00"),
      Make<AsnCommonResponse>("ResponseRet0", [](AsnCommonResponse&) {}, "30 03 02 01 00"),
      Make<AsnCommonResponse>("ResponseFull",
                              [](AsnCommonResponse& r) {
                                // 0x4101F000 stays at four octets, 41 01 F0 00, because the top
                                // bit of its first octet is clear.
                                r.retCode = 0x4101F000;
                                // -2 encodes as the single octet FE.
                                r.retCodeEx = new AsnInt(-2);
                                r.ver = new AsnOcts("1.0");
                                AddTable(r);
                              },
                              "30 1A 02 04 41 01 F0 00 A0 03 02 01 FE A1 05 04 03 31 2E 30"
                              " A2 06 30 04 30 02 30 00"),
      Make<AsnCommonResponse>("ResponseEmptyDatabase",
                              [](AsnCommonResponse& r) {
                                r.retCode = 1;
                                // A present but empty list still encodes as A2 02 30 00; a null
                                // database, as in ResponseRet0, is left out entirely.
                                r.database = new AsnCommonResponseSeqOf;
                              },
                              "30 07 02 01 01 A2 02 30 00"),
      Make<AsnCommonRequest>("RequestUserOnly", [](AsnCommonRequest& q) { q.iUserID = 128; },
                             "30 04 02 02 00 80"),
      Make<AsnCommonRequest>("RequestTables",
                             [](AsnCommonRequest& q) {
                               // 128 would read as negative in one octet, so RequestUserOnly needs
                               // 00 80.
                               q.iUserID = 1;
                               q.database = new AsnCommonRequestSeqOf;
                               q.database->Append()->name = new AsnOcts("a");
                               q.database->Append();
                             },
                             "30 14 02 01 01 A1 0F 30 0D 30 07 A0 03 04 01 61 30 00 30 02 30 00"),
      Make<AsnCommonRequest>("RequestWithResource",
                             [](AsnCommonRequest& q) {
                               q.iUserID = 1;
                               q.oRes = new AsnDistinguishedResource("NE=1");
                             },
                             "30 12 02 01 01 A0 0D 30 0B 30 09 30 07 04 02 4E 45 04 01 31"),
      Make<AsnCommonRequest>("RequestFull",
                             [](AsnCommonRequest& q) {
                               q.iUserID = -1;
                               // An empty resource still gives the A0 field, A0 04 30 02 30 00.
                               q.oRes = new AsnDistinguishedResource("");
                               q.database = new AsnCommonRequestSeqOf;
                               q.database->Append();
                             },
                             "30 11 02 01 FF A0 04 30 02 30 00 A1 06 30 04 30 02 30 00"),
      Make<QAsnDeploymentNotify>("NotifyAllFields",
                                 [](QAsnDeploymentNotify& n) {
                                   n.action = "a";
                                   n.id = "b";
                                   n.sourceip = "c";
                                   // targetip is optional and carries context tag 80;
                                   // NotifyNoTarget is the same message without those three
                                   // octets.
                                   n.targetip = new AsnOcts("d");
                                   n.path = "e";
                                 },
                                 "30 0F 04 01 61 04 01 62 04 01 63 80 01 64 04 01 65"),
      Make<QAsnDeploymentNotify>("NotifyNoTarget",
                                 [](QAsnDeploymentNotify& n) {
                                   n.action = "a";
                                   n.id = "b";
                                   n.sourceip = "c";
                                   n.path = "e";
                                 },
                                 "30 0C 04 01 61 04 01 62 04 01 63 04 01 65"),
  };
}

class WorkedExample : public ::testing::TestWithParam<Case> {};

// Compares as hex text so a failure shows readable octets.
TEST_P(WorkedExample, EncodesToTheOctets) {
  std::unique_ptr<AsnType> v = GetParam().make();
  EXPECT_EQ(Hex(EncodeAny(*v)), Hex(Octets(GetParam().hex)));
}

// ASSERT stops the test when decoding fails, so a half-decoded object is never re-encoded. The
// octets must also be used up in full.
TEST_P(WorkedExample, DecodesAndEncodesBack) {
  const std::string octets = Octets(GetParam().hex);
  std::unique_ptr<AsnType> v = GetParam().empty();
  AsnBuf b(octets.data(), octets.size());
  AsnLen len = 0;
  ASSERT_EQ(v->BDecPdu(b, len), 1);
  EXPECT_EQ(len, octets.size());
  EXPECT_EQ(Hex(EncodeAny(*v)), Hex(octets));
}

// Test names come from the case names, so each must be a valid identifier.
INSTANTIATE_TEST_SUITE_P(Messages, WorkedExample, ::testing::ValuesIn(Examples()),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

// ---------------------------------------------------------------- errors

struct ErrorCase {
  std::string name;
  // Returns the thrown exception, or null when decoding raised none.
  std::function<std::unique_ptr<CSM_Exception>(const std::string&)> decode;  // hex
  std::string hex;
  // The value of GetCode; 0 for the end-of-contents warnings.
  long code;
  std::string file;
  std::string message;
};

// Each call decodes into a fresh default T, so the cases never share state.
template <class T>
std::function<std::unique_ptr<CSM_Exception>(const std::string&)> Dec() {
  return [](const std::string& hex) {
    T v;
    return DecodeError(v, hex);
  };
}

// Messages that several message types report unchanged.
const char kMissing[] = "ERROR - SEQUENCE is missing non-optional elmt";
const char kDiscrepancy[] = "ERROR - Length discrepancy on sequence";
const char kUnexpected[] = "Unexpected Tag";

std::vector<ErrorCase> Errors() {
  // Within one type, a code can cover several faults: in AsnValue, -104 covers fields out of
  // order, a stray tag, a lone stray octet and an overlong wrapper. Faults inside rows and cells
  // come from asn-list, with -1 for a wrong element tag and -54 for a wrong list tag. Both EOC
  // cases report the same warning with code 0: an end-of-contents pair whose second octet is 01,
  // and one cut after its first octet.
  return {
      {"ValueBoolInnerTag", Dec<AsnValue>(), "30 05 A0 03 02 01 05", -100, "commasn", kUnexpected},
      {"ValueIntInnerTag", Dec<AsnValue>(), "30 05 A1 03 01 01 FF", -101, "commasn", kUnexpected},
      {"ValueRealInnerTag", Dec<AsnValue>(), "30 05 A2 03 02 01 05", -102, "commasn", kUnexpected},
      {"ValueTextInnerTag", Dec<AsnValue>(), "30 05 A3 03 02 01 05", -103, "commasn", kUnexpected},
      {"ValueOutOfOrder", Dec<AsnValue>(), "30 0A A3 03 04 01 61 A1 03 02 01 05", -104, "commasn",
       kDiscrepancy},
      {"ValueStrayTag", Dec<AsnValue>(), "30 02 05 00", -104, "commasn", kDiscrepancy},
      {"ValueLoneStrayOctet", Dec<AsnValue>(), "30 01 05", -104, "commasn", kDiscrepancy},
      {"ValueWrapperTooLong", Dec<AsnValue>(), "30 06 A1 04 02 01 05 00", -104, "commasn",
       kDiscrepancy},
      {"ValueWrongTag", Dec<AsnValue>(), "31 00", -105, "commasn",
       "AsnValue::BDec: ERROR - wrong tag"},
      {"SchemaItemStartsWithInt", Dec<AsnSchemaItem>(), "30 03 02 01 05", -106, "commasn",
       kMissing},
      {"SchemaItemNoType", Dec<AsnSchemaItem>(), "30 03 04 01 61", -107, "commasn", kMissing},
      {"SchemaItemDescInnerTag", Dec<AsnSchemaItem>(), "30 0B 04 01 61 02 01 01 A0 03 02 01 01",
       -108, "commasn", kUnexpected},
      {"SchemaItemTrailingTlv", Dec<AsnSchemaItem>(), "30 08 04 01 61 02 01 01 05 00", -109,
       "commasn", kDiscrepancy},
      {"SchemaItemWrongTag", Dec<AsnSchemaItem>(), "04 00", -110, "commasn",
       "AsnSchemaItem::BDec: ERROR - wrong tag"},
      {"TableNameInnerTag", Dec<AsnTable>(), "30 07 A0 03 02 01 01 30 00", -111, "commasn",
       kUnexpected},
      {"TableSchemaInnerTag", Dec<AsnTable>(), "30 06 A1 02 31 00 30 00", -112, "commasn",
       kUnexpected},
      {"TableNoRows", Dec<AsnTable>(), "30 05 A0 03 04 01 61", -113, "commasn", kMissing},
      {"TableTrailingTlv", Dec<AsnTable>(), "30 04 30 00 05 00", -114, "commasn", kDiscrepancy},
      {"TableWrongTag", Dec<AsnTable>(), "31 02 30 00", -115, "commasn",
       "AsnTable::BDec: ERROR - wrong tag"},
      {"RequestEmpty", Dec<AsnCommonRequest>(), "30 00", -116, "commasn", kMissing},
      {"RequestResInnerTag", Dec<AsnCommonRequest>(), "30 07 02 01 01 A0 02 31 00", -117, "commasn",
       kUnexpected},
      {"RequestDatabaseInnerTag", Dec<AsnCommonRequest>(), "30 07 02 01 01 A1 02 31 00", -118,
       "commasn", kUnexpected},
      {"RequestTrailingTlv", Dec<AsnCommonRequest>(), "30 05 02 01 01 05 00", -119, "commasn",
       kDiscrepancy},
      {"RequestWrongTag", Dec<AsnCommonRequest>(), "31 03 02 01 01", -120, "commasn",
       "AsnCommonRequest::BDec: ERROR - wrong tag"},
      {"ResponseStartsWithText", Dec<AsnCommonResponse>(), "30 03 04 01 61", -121, "commasn",
       kMissing},
      {"ResponseCodeExInnerTag", Dec<AsnCommonResponse>(), "30 08 02 01 00 A0 03 04 01 61", -122,
       "commasn", kUnexpected},
      {"ResponseVerInnerTag", Dec<AsnCommonResponse>(), "30 08 02 01 00 A1 03 02 01 01", -123,
       "commasn", kUnexpected},
      {"ResponseDatabaseInnerTag", Dec<AsnCommonResponse>(), "30 07 02 01 00 A2 02 31 00", -124,
       "commasn", kUnexpected},
      {"ResponseFieldsOutOfOrder", Dec<AsnCommonResponse>(),
       "30 0D 02 01 00 A1 03 04 01 61 A0 03 02 01 01", -125, "commasn", kDiscrepancy},
      {"ResponseWrongTag", Dec<AsnCommonResponse>(), "31 03 02 01 00", -126, "commasn",
       "AsnCommonResponse::BDec: ERROR - wrong tag"},
      {"ResponseEocSecondOctet", Dec<AsnCommonResponse>(), "30 80 02 01 00 00 01", 0, "commasn",
       "Warning - second octet of EOC not zero"},
      {"ResponseEocCut", Dec<AsnCommonResponse>(), "30 80 02 01 00 00", 0, "commasn",
       "Warning - second octet of EOC not zero"},
      {"RowWrongTag", Dec<AsnTable>(), "30 04 30 02 31 00", -1, "asn-list", kUnexpected},
      {"CellWrongTag", Dec<AsnTable>(), "30 06 30 04 30 02 31 00", -1, "asn-list", kUnexpected},
      {"RowListCellWrongTag", Dec<AsnDataRow>(), "30 02 04 00", -1, "asn-list", kUnexpected},
      {"RowListWrongTag", Dec<AsnDataRow>(), "31 00", -54, "asn-list",
       "AsnList::BDec: ERROR tag on SEQUENCE OF is wrong."},
      {"SchemaDefWrongTag", Dec<AsnSchemaDef>(), "A1 00", -54, "asn-list",
       "AsnList::BDec: ERROR tag on SEQUENCE OF is wrong."},
      {"NotifyNoAction", Dec<QAsnDeploymentNotify>(), "30 03 02 01 01", -100, "asn_notify",
       kMissing},
      {"NotifyNoId", Dec<QAsnDeploymentNotify>(), "30 03 04 01 61", -101, "asn_notify", kMissing},
      {"NotifyNoSource", Dec<QAsnDeploymentNotify>(), "30 06 04 01 61 04 01 62", -102,
       "asn_notify", kMissing},
      {"NotifyNoPath", Dec<QAsnDeploymentNotify>(), "30 0C 04 01 61 04 01 62 04 01 63 80 01 64",
       -103, "asn_notify", kMissing},
      {"NotifyPathWrongTag", Dec<QAsnDeploymentNotify>(),
       "30 0C 04 01 61 04 01 62 04 01 63 02 01 64", -103, "asn_notify", kMissing},
      {"NotifyFifthAfterPath", Dec<QAsnDeploymentNotify>(),
       "30 0F 04 01 61 04 01 62 04 01 63 04 01 64 04 01 65", -104, "asn_notify", kDiscrepancy},
      {"NotifyWrongTag", Dec<QAsnDeploymentNotify>(), "31 00", -105, "asn_notify",
       "QAsnDeploymentNotify::BDec: ERROR - wrong tag"},
  };
}

class DecodingError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(DecodingError, ThrowsCodeFileAndMessage) {
  const ErrorCase& c = GetParam();
  std::unique_ptr<CSM_Exception> e = c.decode(c.hex);
  // Checked before dereferencing; the reported line must be positive.
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetCode(), c.code);
  EXPECT_EQ(e->GetFile(), c.file);
  EXPECT_EQ(e->GetMessage(), c.message);
  EXPECT_GT(e->GetLine(), 0);
}

INSTANTIATE_TEST_SUITE_P(Messages, DecodingError, ::testing::ValuesIn(Errors()),
                         [](const ::testing::TestParamInfo<ErrorCase>& i) { return i.param.name; });

// ------------------------------------------------- accepted other forms

TEST(AlternativeForms, IndefiniteLengthResponse) {
  AsnCommonResponse r;
  // Preset to a value other than 0 so the test shows decoding replaced it.
  r.retCode = 9;
  // 30 80 opens an indefinite length, which the final 00 00 pair closes.
  ASSERT_TRUE(tessel_test::DecodePdu(r, Octets("30 80 02 01 00 00 00")));
  EXPECT_EQ(r.retCode, 0);
  EXPECT_EQ(r.retCodeEx, nullptr);
}

TEST(AlternativeForms, IndefiniteWrappersAndSequences) {
  AsnValue v;
  // The cell and both wrappers are indefinite, and each is closed by its own 00 00 pair; there is
  // no bVal field.
  ASSERT_TRUE(tessel_test::DecodePdu(v, Octets("30 80 A1 80 02 01 05 00 00 A3 80 04 01 61 00 00 00 00")));
  ASSERT_NE(v.iVal, nullptr);
  EXPECT_EQ(*v.iVal, 5);
  ASSERT_NE(v.sVal, nullptr);
  EXPECT_EQ(v.sVal->str(), "a");
  EXPECT_EQ(v.bVal, nullptr);

  AsnCommonResponse r;
  // Seven indefinite levels (response, database wrapper, list, table, rows, row and cell) around a
  // definite A1 field, so fourteen zero octets close them.
  ASSERT_TRUE(tessel_test::DecodePdu(
      r, Octets("30 80 02 01 00 A2 80 30 80 30 80 30 80 30 80 30 80 A1 03 02 01 07 00 00"
                " 00 00 00 00 00 00 00 00 00 00 00 00")));
  ASSERT_NE(r.database, nullptr);
  ASSERT_EQ(r.database->Count(), 1u);
  AsnTable* t = r.database->First();
  ASSERT_EQ(t->rows.Count(), 1u);
  ASSERT_EQ(t->rows.First()->Count(), 1u);
  EXPECT_EQ(*t->rows.First()->First()->iVal, 7);
}

TEST(AlternativeForms, EmptyIndefiniteValue) {
  AsnValue v;
  ASSERT_TRUE(tessel_test::DecodePdu(v, Octets("30 80 00 00")));
  EXPECT_EQ(v.iVal, nullptr);
}

TEST(AlternativeForms, ConstructedOctetStrings) {
  AsnValue v;
  // A constructed OCTET STRING (24) whose two segments join into "ab".
  ASSERT_TRUE(tessel_test::DecodePdu(v, Octets("30 0A A3 08 24 06 04 01 61 04 01 62")));
  ASSERT_NE(v.sVal, nullptr);
  EXPECT_EQ(v.sVal->str(), "ab");

  AsnSchemaItem s;
  // The name is an indefinite constructed string with one segment.
  ASSERT_TRUE(tessel_test::DecodePdu(s, Octets("30 0A 24 80 04 01 6E 00 00 02 01 03")));
  EXPECT_EQ(s.name.str(), "n");
  EXPECT_EQ(s.type, 3);
}

TEST(AlternativeForms, NotifyTargetInConstructedForm) {
  QAsnDeploymentNotify n;
  // targetip given in constructed form: A0 around a universal OCTET STRING.
  ASSERT_TRUE(tessel_test::DecodePdu(
      n, Octets("30 11 04 01 61 04 01 62 04 01 63 A0 03 04 01 64 04 01 65")));
  ASSERT_NE(n.targetip, nullptr);
  EXPECT_EQ(n.targetip->str(), "d");
  EXPECT_EQ(n.path.str(), "e");
}

TEST(AlternativeForms, NotifyFourthOctetStringIsPath) {
  QAsnDeploymentNotify n;
  // Preset so the test shows a fourth plain OCTET STRING is taken as path and the old targetip is
  // cleared.
  n.targetip = new AsnOcts("old");
  ASSERT_TRUE(tessel_test::DecodePdu(n, Octets("30 0C 04 01 61 04 01 62 04 01 63 04 01 64")));
  EXPECT_EQ(n.targetip, nullptr);
  EXPECT_EQ(n.path.str(), "d");
}

// ------------------------------------------------------------ PDU results

TEST(Pdu, DecodeFailuresGiveZero) {
  // Each input must fail: a wrong outer tag, a length of 4 with only 2 octets after it, no octets,
  // only a tag, and a length of 0xFFFFFFFF past the data. len starts at 99 and only the result is
  // checked.
  for (const char* hex : {"31 02 30 00", "30 04 30 02", "", "30", "30 84 FF FF FF FF"}) {
    SCOPED_TRACE(hex);
    AsnTable t;
    const std::string octets = Octets(hex);
    AsnBuf b(octets.data(), octets.size());
    AsnLen len = 99;
    EXPECT_EQ(t.BDecPdu(b, len), 0);
  }
}

TEST(Pdu, EncodeReportsAFullBuffer) {
  AsnCommonResponse r;
  r.ver = new AsnOcts(std::string(100, 'v'));
  AsnBuf b;
  // The limit of 50 is below the 100-octet text alone.
  b.SetMaxSize(50);
  AsnLen len = 0;
  EXPECT_EQ(r.BEncPdu(b, len), 0);
}

TEST(Pdu, DecodingReplacesOptionalFields) {
  AsnCommonResponse r;
  r.ver = new AsnOcts("old");
  r.database = new AsnCommonResponseSeqOf;
  // Optional fields absent from the octets end up null even though they were set before.
  ASSERT_TRUE(tessel_test::DecodePdu(r, Octets("30 08 02 01 05 A0 03 02 01 06")));
  EXPECT_EQ(r.retCode, 5);
  ASSERT_NE(r.retCodeEx, nullptr);
  EXPECT_EQ(*r.retCodeEx, 6);
  EXPECT_EQ(r.ver, nullptr);
  EXPECT_EQ(r.database, nullptr);
}

TEST(Pdu, FailureKeepsWhatWasDecoded) {
  AsnCommonResponse r;
  // The third field is A1 holding an INTEGER where ver expects an OCTET STRING. Decoding fails
  // after retCode and retCodeEx were already stored.
  EXPECT_FALSE(tessel_test::DecodePdu(r, Octets("30 0D 02 01 05 A0 03 02 01 06 A1 03 02 01 01")));
  EXPECT_EQ(r.retCode, 5);
  ASSERT_NE(r.retCodeEx, nullptr);
  EXPECT_EQ(*r.retCodeEx, 6);
}

// Messages travel through the runtime's whole-PDU functions.
TEST(Pdu, ThroughAsnEncodeAndAsnDecode) {
  AsnCommonRequest q;
  q.iUserID = 42;
  q.oRes = new AsnDistinguishedResource("NE=7");
  q.database = new AsnCommonRequestSeqOf;
  q.database->Append()->rows.Append()->Append()->dVal = new AsnReal(-1.5);
  AsnBuf buf;
  AsnLen len = 0;
  // ASN_NO_LIMIT lifts the size limit; the result must match the PDU encoding octet for octet.
  ASSERT_TRUE(AsnEncode(&q, &buf, len, ASN_NO_LIMIT));
  const std::string octets = buf.str();
  EXPECT_EQ(octets.size(), len);
  EXPECT_EQ(octets, tessel_test::EncodePdu(q));

  AsnCommonRequest back;
  std::string error;
  ASSERT_TRUE(AsnDecode(&back, octets.data(), len, ASN_NO_LIMIT, &error)) << error;
  EXPECT_EQ(back.iUserID, 42);
  ASSERT_NE(back.oRes, nullptr);
  EXPECT_EQ(back.oRes->GetText(), "NE=7");
  EXPECT_EQ(tessel_test::EncodePdu(back), octets);

  // A limit of 10 octets is below the size of this message.
  EXPECT_FALSE(AsnEncode(&q, &buf, len, 10));
  // A decode limit one below the message length rejects it.
  EXPECT_FALSE(AsnDecode(&back, octets.data(), len, len - 1));
  const std::string trailing = octets + std::string(1, '\0');
  // One trailing zero octet makes decoding fail, so the octets given must be exactly one message.
  EXPECT_FALSE(AsnDecode(&back, trailing.data(), static_cast<AsnLen>(trailing.size())));
  const std::string wrong = Octets("31 03 02 01 00");
  error.clear();
  // The error text is the exception message of the failing BDec.
  EXPECT_FALSE(AsnDecode(&back, wrong.data(), static_cast<AsnLen>(wrong.size()), ASN_NO_LIMIT, &error));
  EXPECT_EQ(error, "AsnCommonRequest::BDec: ERROR - wrong tag");
}

TEST(Pdu, CountsAddUpInsideALargerBuffer) {
  // Two messages back to back: each BDec takes exactly its own octets.
  const std::string octets = Octets("30 05 A1 03 02 01 05 30 03 02 01 07");
  AsnBuf b(octets.data(), octets.size());
  AsnLen len = 0;
  AsnValue v;
  // BDec adds to len rather than resetting it, so the second call brings it to 7 + 5 = 12.
  v.BDec(b, len);
  EXPECT_EQ(len, 7u);
  AsnCommonResponse r;
  r.BDec(b, len);
  EXPECT_EQ(len, 12u);
  EXPECT_EQ(r.retCode, 7);
}

}  // namespace

// ------------------------------------------- cells read inside a row

// What decoding gave: the text form and octets used, or the error.
struct CellOutcome {
  // True only when BDec returned without throwing.
  bool ok = false;
  std::string text;  // Print of the cell, or "code file message"
  // Octets BDec added to the count, which starts at zero.
  AsnLen used = 0;
};

// Decodes through BDec under a nesting limit and catches the CSM_Exception that is thrown by
// pointer, deleting it. Code, file and message go into one text, so a single comparison checks all
// three. elmt is called only on success because the decoded element may be v itself or the first
// entry of a list.
template <class E>
CellOutcome Outcome(AsnType& v, const std::string& octets, const std::function<const E*()>& elmt,
                    unsigned maxDepth) {
  AsnBuf b(octets.data(), octets.size());
  b.SetMaxDepth(maxDepth);
  CellOutcome out;
  try {
    v.BDec(b, out.used);
  } catch (CSM_Exception* e) {
    std::unique_ptr<CSM_Exception> owned(e);
    out.text = std::to_string(e->GetCode()) + " " + e->GetFile() + " " + e->GetMessage();
    return out;
  }
  out.ok = true;
  out.text = tessel_test::PrintText(*elmt());
  return out;
}

struct CellCase {
  std::string name;
  // Used without any header in front of it.
  std::string hex;  // one cell's TLV
  // The expected result at the default nesting limit.
  bool ok;
};

// Plain cells, which a row reads straight from the octets, and every kind of
// cell it leaves to the general decoder, valid or not.
std::vector<CellCase> Cells() {
  // Notes on some cases. IntRedundantSignOctets has nine content octets, but its leading FF is
  // redundant, so the value fits. IntTooLarge has nine octets starting 01, so it does not fit.
  // MultiOctetWrapperTag uses the high-tag-number form BF 21.
  return {
      {"Int", "30 05 A1 03 02 01 05", true},
      {"NegativeEightOctetInt", "30 0C A1 0A 02 08 80 00 00 00 00 00 00 01", true},
      {"IntRedundantSignOctets", "30 0D A1 0B 02 09 FF FF 80 00 00 00 00 00 01", true},
      {"IntTooLarge", "30 0D A1 0B 02 09 01 00 00 00 00 00 00 00 00", false},
      {"IntNoContents", "30 04 A1 02 02 00", false},
      {"Bool", "30 05 A0 03 01 01 FF", true},
      {"BoolTwoOctets", "30 06 A0 04 01 02 00 00", false},
      {"Real", "30 07 A2 05 09 03 80 FF 01", true},
      {"RealZero", "30 04 A2 02 09 00", true},
      {"RealReservedSpecial", "30 05 A2 03 09 01 44", false},
      {"Text", "30 07 A3 05 04 03 61 62 63", true},
      {"EmptyText", "30 04 A3 02 04 00", true},
      {"AllFields", "30 17 A0 03 01 01 00 A1 03 02 01 07 A2 05 09 03 80 FF 01 A3 04 04 02 78 79", true},
      {"Empty", "30 00", true},
      {"LongFormCellLength", "30 81 05 A1 03 02 01 05", true},
      {"LongFormWrapperLength", "30 06 A1 81 03 02 01 05", true},
      {"LongFormInnerLength", "30 06 A1 04 02 81 01 05", true},
      {"ConstructedText", "30 09 A3 07 24 05 04 03 61 62 63", true},
      {"IndefiniteCell", "30 80 A1 03 02 01 05 00 00", true},
      {"IndefiniteWrapper", "30 07 A1 80 02 01 05 00 00", true},
      {"OutOfOrder", "30 0A A3 03 04 01 61 A1 03 02 01 05", false},
      {"SameFieldTwice", "30 0A A1 03 02 01 05 A1 03 02 01 06", false},
      {"WrapperTooLong", "30 06 A1 04 02 01 05 00", false},
      {"WrapperTooShort", "30 05 A1 02 02 01 05", false},
      {"InnerTagWrong", "30 05 A1 03 01 01 05", false},
      {"StrayTrailingOctet", "30 06 A1 03 02 01 05 05", false},
      {"StrayTag", "30 02 05 00", false},
      {"FieldCut", "30 03 A1 03 02", false},
      {"CellLongerThanData", "30 07 A1 03 02 01 05", false},
      {"MultiOctetWrapperTag", "30 06 BF 21 03 02 01 05", false},
  };
}

// An element read inside its list ends as the element read alone: the same
// values, octets and errors, also where the nesting limit stops it.
template <class L, class E>
void ExpectReadsAsAlone(const CellCase& c) {
  // Wraps the element in a SEQUENCE header of its own length to form a one-element list.
  const std::string elmt = Octets(c.hex);
  std::string list = "\x30";
  // Only the short form and the one-octet long form (81) are built here.
  ASSERT_LT(elmt.size(), 0x100u);
  if (elmt.size() >= 0x80) list += '\x81';
  list += static_cast<char>(elmt.size());
  list += elmt;
  // Runs at the default limit, then at 3, 2 and 1; at 1 the element read alone runs with a limit
  // of 0.
  for (unsigned depth : {AsnBuf::kDefaultMaxDepth, 3u, 2u, 1u}) {
    SCOPED_TRACE(depth);
    E alone;
    // Alone the element is one level less deep than inside the list.
    const CellOutcome a = Outcome<E>(alone, elmt, [&] { return &alone; }, depth - 1);
    L inList;
    const CellOutcome r = Outcome<E>(inList, list, [&] { return inList.First(); }, depth);
    EXPECT_EQ(r.ok, a.ok);
    EXPECT_EQ(r.text, a.text);
    if (a.ok) {
      // The list's header adds 2 octets, or 3 when the long form was used.
      EXPECT_EQ(r.used, a.used + list.size() - elmt.size());
    }
    // The expected outcome is only checked at the default limit, because lower limits may stop
    // valid elements.
    if (depth == AsnBuf::kDefaultMaxDepth) {
      EXPECT_EQ(a.ok, c.ok) << a.text;
    }
  }
}

class RowCell : public ::testing::TestWithParam<CellCase> {};

// Each cell case is read inside an AsnDataRow and alone as an AsnValue.
TEST_P(RowCell, ReadsAsTheCellAlone) { ExpectReadsAsAlone<AsnDataRow, AsnValue>(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cells, RowCell, ::testing::ValuesIn(Cells()),
                         [](const ::testing::TestParamInfo<CellCase>& i) { return i.param.name; });

std::vector<CellCase> SchemaItems() {
  // The same checks for schema items inside an AsnSchemaDef, including constructed, long-form and
  // indefinite parts.
  return {
      {"NameAndType", "30 08 04 03 61 62 63 02 01 04", true},
      {"WithDesc", "30 0D 04 01 61 02 01 02 A0 05 04 03 78 79 7A", true},
      {"EmptyNameNegativeType", "30 06 04 00 02 02 FF 7F", true},
      {"TypeRedundantSignOctets", "30 0E 04 01 61 02 09 00 00 00 00 00 00 00 00 05", true},
      {"TypeNoContents", "30 05 04 01 61 02 00", false},
      {"NoType", "30 03 04 01 61", false},
      {"TypeFirst", "30 06 02 01 01 04 01 61", false},
      {"ConstructedName", "30 0A 24 05 04 03 61 62 63 02 01 01", true},
      {"LongFormName", "30 07 04 81 01 61 02 01 01", true},
      {"DescWrapperShort", "30 0B 04 01 61 02 01 02 A0 02 04 01 78", false},
      {"DescInnerTag", "30 0B 04 01 61 02 01 02 A0 03 02 01 78", false},
      {"DescTrailingOctet", "30 0D 04 01 61 02 01 02 A0 03 04 01 78 05 00", false},
      {"IndefiniteDesc", "30 0D 04 01 61 02 01 02 A0 80 04 01 78 00 00", true},
      {"TrailingTlv", "30 08 04 01 61 02 01 01 05 00", false},
      {"Cut", "30 05 04 01 61 02 01", false},
  };
}

class SchemaItemInList : public ::testing::TestWithParam<CellCase> {};

TEST_P(SchemaItemInList, ReadsAsTheItemAlone) { ExpectReadsAsAlone<AsnSchemaDef, AsnSchemaItem>(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Items, SchemaItemInList, ::testing::ValuesIn(SchemaItems()),
                         [](const ::testing::TestParamInfo<CellCase>& i) { return i.param.name; });

// Rows of plain cells, which a table reads in one pass, and rows it leaves
// to the general decoder as soon as one cell is not plain.
std::vector<CellCase> Rows() {
  const std::string i5 = "30 05 A1 03 02 01 05 ";
  const std::string text = "30 07 A3 05 04 03 61 62 63 ";
  const std::string real = "30 07 A2 05 09 03 80 FF 01 ";
  // 7 + 9 + 9 = 25 octets, which is 0x19.
  const std::string plain = i5 + text + real;  // 25 octets
  // ManyCells holds 6 × 25 = 150 = 0x96 octets, so it needs 81. The indefinite last cell also
  // takes 2 + 5 + 2 = 9 octets, so its row stays at 0x19. A constructed middle cell makes 27 =
  // 0x1B. RowLongerThanData claims 26 octets where 25 follow.
  return {
      {"Empty", "30 00", true},
      {"PlainCells", "30 19 " + plain, true},
      {"LongFormLength", "30 81 19 " + plain, true},
      {"TwoOctetLength", "30 82 00 19 " + plain, true},
      {"ManyCells", "30 81 96 " + Repeat(plain, 6), true},
      {"Indefinite", "30 80 " + plain + "00 00", true},
      {"LastCellIndefinite", "30 19 " + i5 + text + "30 80 A1 03 02 01 05 00 00", true},
      {"MiddleCellConstructedText", "30 1B " + i5 + "30 09 A3 07 24 05 04 03 61 62 63 " + real, true},
      {"MiddleCellBad", "30 19 " + i5 + "30 07 A3 05 02 03 61 62 63 " + real, false},
      {"MiddleCellBadReal", "30 15 " + i5 + "30 05 A2 03 09 01 44 " + i5, false},
      {"CellOverrunsRow", "30 05 " + i5 + "30 02 05 00", false},
      {"StrayOctetAfterCells", "30 08 " + i5 + "05", false},
      {"RowLongerThanData", "30 1A " + plain, false},
  };
}

class RowInTable : public ::testing::TestWithParam<CellCase> {};

// Each row case is read inside an AsnTableSeqOf and alone as an AsnDataRow.
TEST_P(RowInTable, ReadsAsTheRowAlone) { ExpectReadsAsAlone<AsnTableSeqOf, AsnDataRow>(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Rows, RowInTable, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<CellCase>& i) { return i.param.name; });

// A failing REAL leaves the row as the general decoder does: the cells
// before it, and the failing cell with its REAL field present.
TEST(CellQuickRead, FailureKeepsTheCellsRead) {
  // Three 7-octet cells make 21 = 0x15; inside the table, 30 17 covers that 2-octet header plus
  // 21. The second cell holds the same REAL as RealReservedSpecial.
  const std::string row = "30 15 30 05 A1 03 02 01 05 30 05 A2 03 09 01 44 30 05 A1 03 02 01 06";
  AsnDataRow alone;
  AsnTableSeqOf rows;
  // The same row is decoded alone and as the only row of a table; both must fail.
  for (AsnType* list : {static_cast<AsnType*>(&alone), static_cast<AsnType*>(&rows)}) {
    const std::string hex = list == &rows ? "30 17 " + row : row;
    ASSERT_NE(DecodeError(*list, hex), nullptr);
  }
  // The table keeps the failing row, and both rows keep only the first two cells.
  ASSERT_EQ(rows.Count(), 1u);
  for (const AsnDataRow* r : {&alone, rows.First()}) {
    ASSERT_EQ(r->Count(), 2u);
    EXPECT_EQ(*r->First()->iVal, 5);
    EXPECT_NE(r->Last()->dVal, nullptr);
  }
}

TEST(CellQuickRead, ReplacesOrLeavesTheCell) {
  AsnValue v;
  // Preset fields show that the quick read clears fields absent from the cell.
  v.iVal = new AsnInt(9);
  v.sVal = new AsnOcts("old");
  // REAL content 40 is plus infinity in BER.
  const std::string plain = Octets("30 05 A2 03 09 01 40");
  AsnBuf b(plain.data(), plain.size());
  AsnLen used = 0;
  // The quick read accepts this plain cell and uses all of its octets.
  ASSERT_TRUE(v.BDecQuick(b, used));
  EXPECT_EQ(used, plain.size());
  EXPECT_EQ(b.Remaining(), 0u);
  EXPECT_EQ(v.iVal, nullptr);
  EXPECT_EQ(v.sVal, nullptr);
  ASSERT_NE(v.dVal, nullptr);
  EXPECT_TRUE(std::isinf(v.dVal->Value()));

  // Declined after a field was read: nothing consumed, the cell empty.
  const std::string odd = Octets("30 0A A1 03 02 01 05 A3 83 00 00 01 61");
  // The text field's length uses the three-octet long form 83 00 00 01, and the quick read
  // declines it after the integer field.
  AsnBuf b2(odd.data(), odd.size());
  used = 0;
  EXPECT_FALSE(v.BDecQuick(b2, used));
  EXPECT_EQ(used, 0u);
  EXPECT_EQ(b2.Remaining(), odd.size());
  // iVal is null again even though its field had just been read.
  EXPECT_EQ(v.iVal, nullptr);
  EXPECT_EQ(v.dVal, nullptr);
}
