/*
 * Exercises the ASN.1 module types under gtest. Distinguished resource names are parsed from text
 * and written back, compared, BER-encoded and decoded. Every module type listed in Cases() is
 * round-tripped through AsnEncode and AsnDecode, cloned, and fed truncated and mistagged input by
 * one parameterized suite, so covering a new type takes one entry with a filled constructor and a
 * default one. Decoding failures are checked through the CSM_Exception that DecodeError returns:
 * its code, message and file. The printing tests compare exact text and XML output and require the
 * global indent counter to be back at zero afterwards.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <tessel/platform/asn1/asn1.h>
#include "support/ber_hex.h"
#include <tessel/platform/asnmods/asnmods.h>

namespace {

using tessel_test::DecodeError;
using tessel_test::Encode;
using tessel_test::Hex;
using tessel_test::Octets;

// Failure is reported as the literal marker text, and callers detect it by comparing with that
// same string.
std::string EncodePdu(AsnType& v) {
  std::string octets;
  if (!AsnEncode(&v, octets, 100000)) return "encode failed";
  return octets;
}

// ---- AsnDistinguishedResource ----------------------------------------------------

TEST(DistinguishedResource, ParsesAndWritesIdentifierText) {
  // Each case gives the input, whether SetText accepts it, the level count afterwards and the text
  // GetText writes back. A rejected input reads back as zero levels and empty text, so a failed
  // SetText clears the earlier value instead of keeping it. Escapes stay escaped when written out,
  // and an empty text is a valid name with no levels. Rejected inputs are a missing '=', an empty
  // type, a trailing or doubled comma, an unknown escape, a lone backslash and a second '='.
  struct {
    const char* text;
    bool ok;
    unsigned long levels;
    const char* written;
  } cases[] = {
      {"", true, 0, ""},
      {"NE=12", true, 1, "NE=12"},
      {"NE=12,Board=3,Port=1", true, 3, "NE=12,Board=3,Port=1"},
      {"Name=a\\cb\\e\\\\", true, 1, "Name=a\\cb\\e\\\\"},
      {"NE=", true, 1, "NE="},
      {"NE", false, 0, ""},
      {"=1", false, 0, ""},
      {"NE=1,", false, 0, ""},
      {"NE=1,,Board=2", false, 0, ""},
      {"NE=1\\x", false, 0, ""},
      {"NE=1\\", false, 0, ""},
      {"A=b=c", false, 0, ""},
  };
  for (const auto& c : cases) {
    // Each case starts from a one-level name, which shows whether a parse resets the value or
    // appends to it.
    AsnDistinguishedResource r("Old=1");
    EXPECT_EQ(r.SetText(c.text), c.ok) << c.text;
    EXPECT_EQ(r.RdnCount(), c.levels) << c.text;
    EXPECT_EQ(r.GetText(), c.written) << c.text;
  }
  // GetValue returns the unescaped value, so \c in the text reads back as a comma. It returns
  // false for a type the name does not contain.
  AsnDistinguishedResource r("Name=a\\cb");
  std::string v;
  ASSERT_TRUE(r.GetValue("Name", v));
  EXPECT_EQ(v, "a,b");
  EXPECT_FALSE(r.GetValue("NE", v));
}

// Names compare level by level, and a name ranks before any longer name it is a prefix of. That
// puts NE=1,Board=2 between NE=1 and NE=2. Compare returns 1 when the left side is greater and 0
// for two empty names.
TEST(DistinguishedResource, ComparesLevelByLevel) {
  AsnDistinguishedResource ne1("NE=1"), ne1b("NE=1,Board=2"), ne2("NE=2"), same("NE=1");
  EXPECT_TRUE(ne1 == same);
  EXPECT_TRUE(ne1 != ne1b);
  EXPECT_TRUE(ne1 < ne1b);  // a parent before its children
  EXPECT_TRUE(ne1b < ne2);
  EXPECT_EQ(ne2.Compare(ne1), 1);
  EXPECT_EQ(AsnDistinguishedResource().Compare(AsnDistinguishedResource()), 0);
}

// Definite form: an outer SEQUENCE of 0x0B octets holds one level SEQUENCE of 0x09 octets, which
// holds one pair SEQUENCE of 0x07 octets made of two OCTET STRINGs of 2 and 1 octets. Decoding the
// indefinite form into a value that held X=9 must yield NE=1, so decoding replaces the old
// content. An empty name still encodes one empty inner SEQUENCE, yet decoding "30 00" fails below
// because that inner element is required.
TEST(DistinguishedResource, EncodesAsSequenceOfLevels) {
  AsnDistinguishedResource r("NE=1");
  EXPECT_EQ(Encode(r), "30 0B 30 09 30 07 04 02 4E 45 04 01 31");
  AsnDistinguishedResource back("X=9");
  ASSERT_EQ(DecodeError(back, "30 80 30 80 30 80 04 02 4E 45 04 01 31 00 00 00 00 00 00"), nullptr);
  EXPECT_EQ(back, r);
  AsnDistinguishedResource empty;
  EXPECT_EQ(Encode(empty), "30 02 30 00");

  // In order: a SET tag where a SEQUENCE is expected; no inner element; a NULL trailing the inner
  // element inside the stated length; a pair holding only one OCTET STRING, which AsnRdn reports.
  struct {
    const char* octets;
    long code;
    const char* message;
  } bad[] = {
      {"31 00", ASN_ERR_WRONG_TAG, "AsnDistinguishedResource::BDec: ERROR - wrong tag"},
      {"30 00", ASN_ERR_SEQ_MISSING,
       "AsnDistinguishedResource::BDecContent: ERROR - SEQUENCE is missing non-optional elmt"},
      {"30 04 30 00 05 00", ASN_ERR_SEQ_LENGTH,
       "AsnDistinguishedResource::BDecContent: ERROR - Length discrepancy on sequence"},
      {"30 06 30 04 30 02 04 00", ASN_ERR_SEQ_MISSING,
       "AsnRdn::BDecContent: ERROR - SEQUENCE is missing non-optional elmt"},
  };
  for (const auto& c : bad) {
    AsnDistinguishedResource v;
    std::unique_ptr<CSM_Exception> e = DecodeError(v, c.octets);
    ASSERT_NE(e, nullptr) << c.octets;
    EXPECT_EQ(e->GetCode(), c.code) << c.octets;
    EXPECT_EQ(e->GetMessage(), c.message) << c.octets;
    EXPECT_EQ(e->GetFile(), "emf-common") << c.octets;
  }
}

// Print wraps the text in double quotes and doubles each embedded quote. PrintXML escapes the
// quote and the ampersand as entities and ends with a newline. The copy constructor, assignment
// and Clone must each produce an equal value.
TEST(DistinguishedResource, PrintsTheIdentifier) {
  AsnDistinguishedResource r("NE=1,Name=\"x\" & y");
  std::ostringstream os;
  r.Print(os);
  EXPECT_EQ(os.str(), "\"NE=1,Name=\"\"x\"\" & y\"");
  std::ostringstream xml;
  r.PrintXML(xml, "oRes");
  EXPECT_EQ(xml.str(), "<oRes>NE=1,Name=&quot;x&quot; &amp; y</oRes>\n");
  AsnDistinguishedResource copy(r);
  AsnDistinguishedResource assigned;
  assigned = r;
  std::unique_ptr<AsnType> clone(r.Clone());
  EXPECT_EQ(copy, r);
  EXPECT_EQ(assigned, r);
  EXPECT_EQ(static_cast<AsnDistinguishedResource&>(*clone), r);
}

// ---- every module type: round trip ---------------------------------------------------

struct TypeCase {
  // Must equal the value's typeName(), and it also names the generated test, so it has to be
  // unique and a valid identifier.
  const char* name;
  std::function<AsnType*()> full;   // a value with every field set
  std::function<AsnType*()> empty;  // a default value
};

// Sets every field. withLevel chooses whether the optional iSecurityLevel is allocated, which lets
// tests cover both states. The caller owns the result.
AsnTrapServerInfo* TrapServer(bool withLevel) {
  AsnTrapServerInfo* t = new AsnTrapServerInfo;
  t->iIndex = 1;
  t->strName = "ts1";
  t->iPort = 162;
  t->strCommunity = "public";
  t->strIPAddr = "10.0.0.5";
  t->iSnmpVersion = 2;
  t->strUserName = "u";
  t->iScope = 1;
  t->iState = 0;
  if (withLevel) t->iSecurityLevel = new AsnInt(3);
  t->iFilterMode = 4;
  AsnTrapServerSubInfo* s = t->subInfos.Append();
  s->iNeID = 7;
  s->strFilter = "all";
  return t;
}

// AsnFrameGetNodeIPResponse holds one node without natIP and one with it, so a single round trip
// covers an absent and a present optional field. AsnOctsList includes an empty string.
std::vector<TypeCase> Cases() {
  return {
      {"AsnDistinguishedResource", [] { return new AsnDistinguishedResource("NE=1,Board=2"); },
       [] { return new AsnDistinguishedResource; }},
      {"AsnOctsList",
       [] {
         auto* l = new asn_frame::AsnOctsList;
         *l->Append() = "10.1.1.1";
         *l->Append() = "";
         return l;
       },
       [] { return new asn_frame::AsnOctsList; }},
      {"AsnFrameGetNodeIPResponse",
       [] {
         auto* r = new asn_frame::AsnFrameGetNodeIPResponse;
         r->iResult = 100;
         r->nodeIPList.Append()->nmsIP = "10.0.0.1";
         asn_frame::AsnFrameNodeIP* n = r->nodeIPList.Append();
         n->nmsIP = "10.0.0.2";
         n->natIP = new AsnOcts("192.168.0.2");
         return r;
       },
       [] { return new asn_frame::AsnFrameGetNodeIPResponse; }},
      {"AsnLocateNameInfo",
       [] {
         auto* r = new asn_frame::AsnLocateNameInfo;
         r->nodeName = "node-a";
         *r->ipList.Append() = "10.0.0.9";
         return r;
       },
       [] { return new asn_frame::AsnLocateNameInfo; }},
      {"AsnDevCharsetList",
       [] {
         auto* l = new asn_frame::AsnDevCharsetList;
         asn_frame::AsnDevCharset* c = l->Append();
         c->devID = 7;
         c->charset = "GBK";
         return l;
       },
       [] { return new asn_frame::AsnDevCharsetList; }},
      {"AsnCltToSvrGetTrapServerReq",
       [] {
         auto* r = new AsnCltToSvrGetTrapServerReq;
         r->iRequestType = 100;
         return r;
       },
       [] { return new AsnCltToSvrGetTrapServerReq; }},
      {"AsnCltToSvrGetTrapServerResp",
       [] {
         auto* r = new AsnCltToSvrGetTrapServerResp;
         // The list entries take copies by assignment, so the originals are held by unique_ptr and
         // freed here. b leaves iSecurityLevel unset.
         std::unique_ptr<AsnTrapServerInfo> a(TrapServer(true)), b(TrapServer(false));
         *r->trapServers.Append() = *a;
         *r->trapServers.Append() = *b;
         return r;
       },
       [] { return new AsnCltToSvrGetTrapServerResp; }},
      {"AsnEmsIfUpdateDevReq",
       [] {
         auto* r = new AsnEmsIfUpdateDevReq;
         r->iDevID = 42;
         r->charset = new AsnOcts("UTF-8");
         return r;
       },
       [] { return new AsnEmsIfUpdateDevReq; }},
      {"AsnTopoRespMsg",
       [] {
         auto* r = new AsnTopoRespMsg;
         r->returnCode = -5;
         r->errorInfo = new AsnOcts("busy");
         return r;
       },
       [] { return new AsnTopoRespMsg; }},
  };
}

class ModuleTypes : public ::testing::TestWithParam<TypeCase> {};

// The decoded value and the clone are both re-encoded and must reproduce the original octets. They
// are compared as hex so that a mismatch prints readably.
TEST_P(ModuleTypes, RoundTripCloneAndCopy) {
  std::unique_ptr<AsnType> full(GetParam().full());
  EXPECT_STREQ(full->typeName(), GetParam().name);
  std::string octets = EncodePdu(*full);
  ASSERT_NE(octets, "encode failed");

  std::unique_ptr<AsnType> back(GetParam().empty());
  std::string error;
  ASSERT_TRUE(AsnDecode(back.get(), octets.data(), static_cast<AsnLen>(octets.size()), ASN_NO_LIMIT, &error))
      << error;
  EXPECT_EQ(Hex(EncodePdu(*back)), Hex(octets));

  std::unique_ptr<AsnType> clone(full->Clone());
  EXPECT_EQ(Hex(EncodePdu(*clone)), Hex(octets));

  // Every shorter prefix fails cleanly.
  for (size_t n = 0; n < octets.size(); ++n) {
    std::unique_ptr<AsnType> part(GetParam().empty());
    EXPECT_FALSE(AsnDecode(part.get(), octets.data(), static_cast<AsnLen>(n))) << n;
  }
  // A wrong outer tag.
  std::string wrong = octets;
  // 0x31 replaces the SEQUENCE tag 0x30 with SET. The error text must say "wrong".
  wrong[0] = 0x31;
  std::unique_ptr<AsnType> w(GetParam().empty());
  EXPECT_FALSE(AsnDecode(w.get(), wrong.data(), static_cast<AsnLen>(wrong.size()), ASN_NO_LIMIT, &error));
  EXPECT_NE(error.find("wrong"), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(All, ModuleTypes, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TypeCase>& i) { return i.param.name; });

// ---- optional fields ------------------------------------------------------------------

TEST(OptionalFields, ExplicitWrapperInIndefiniteForm) {
  AsnEmsIfUpdateDevReq r;
  ASSERT_EQ(DecodeError(r, "30 80 02 01 07 A0 80 04 03 55 54 46 00 00 00 00"), nullptr);
  EXPECT_EQ(r.iDevID.Value(), 7);
  ASSERT_NE(r.charset, nullptr);
  EXPECT_EQ(r.charset->str(), "UTF");

  // Absent optional field.
  ASSERT_EQ(DecodeError(r, "30 03 02 01 08"), nullptr);
  EXPECT_EQ(r.charset, nullptr);
  EXPECT_EQ(Encode(r), "30 03 02 01 08");
}

TEST(OptionalFields, DecodingErrors) {
  // In order: [0] wrapping an INTEGER instead of an OCTET STRING; a wrapper one octet longer than
  // its string; an unknown [1] element; a stray NULL in indefinite form; a missing required
  // INTEGER.
  struct {
    const char* octets;
    long code;
    const char* message;
  } cases[] = {
      {"30 08 02 01 07 A0 03 02 01 05", ASN_ERR_UNEXPECTED_TAG, "Unexpected Tag"},
      {"30 09 02 01 07 A0 04 04 01 41 00", ASN_ERR_SEQ_LENGTH,
       "AsnEmsIfUpdateDevReq::BDecContent: ERROR - Length discrepancy on sequence"},
      {"30 08 02 01 07 A1 03 04 01 41", ASN_ERR_SEQ_LENGTH,
       "AsnEmsIfUpdateDevReq::BDecContent: ERROR - Length discrepancy on sequence"},
      {"30 80 02 01 07 05 00 00 00", ASN_ERR_SEQ_LENGTH,
       "AsnEmsIfUpdateDevReq::BDecContent: ERROR - Length discrepancy on sequence"},
      {"30 03 04 01 41", ASN_ERR_SEQ_MISSING,
       "AsnEmsIfUpdateDevReq::BDecContent: ERROR - SEQUENCE is missing non-optional elmt"},
  };
  for (const auto& c : cases) {
    AsnEmsIfUpdateDevReq r;
    std::unique_ptr<CSM_Exception> e = DecodeError(r, c.octets);
    ASSERT_NE(e, nullptr) << c.octets;
    EXPECT_EQ(e->GetCode(), c.code) << c.octets;
    EXPECT_EQ(e->GetMessage(), c.message) << c.octets;
    EXPECT_EQ(e->GetFile(), "emf-common");
  }
}

// Copying deep-copies the optional field: the pointer differs and the value is equal. Assigning
// from a source without the field resets it to null. Self-assignment must leave the fields intact.
TEST(OptionalFields, CopyAndAssignmentFollowTheSource) {
  std::unique_ptr<AsnTrapServerInfo> with(TrapServer(true)), without(TrapServer(false));
  AsnTrapServerInfo copy(*with);
  ASSERT_NE(copy.iSecurityLevel, nullptr);
  EXPECT_NE(copy.iSecurityLevel, with->iSecurityLevel);
  EXPECT_EQ(copy.iSecurityLevel->Value(), 3);
  copy = *without;
  EXPECT_EQ(copy.iSecurityLevel, nullptr);
  AsnTrapServerInfo& self = copy;
  copy = self;
  EXPECT_EQ(copy.strIPAddr.str(), "10.0.0.5");
  EXPECT_FALSE(copy.IsEmpty());
  EXPECT_TRUE(AsnTrapServerInfo().IsEmpty());
}

// ---- printing -----------------------------------------------------------------------------

TEST(ModulePrint, SequenceTextForm) {
  asn_frame::AsnFrameGetNodeIPResponse r;
  r.nodeIPList.Append()->nmsIP = "1";
  std::ostringstream os;
  r.Print(os);
  EXPECT_EQ(os.str(),
            "{ -- SEQUENCE -- AsnFrameGetNodeIPResponse\n"
            "    iResult 0,\n"
            "    nodeIPList { -- AsnFrameNodeIPList SEQUENCE OF AsnFrameNodeIP \n"
            "    { -- SEQUENCE -- AsnFrameNodeIP\n"
            "        nmsIP '31'H -- \"1\" --,\n"
            "        natIP -- void --\n"
            "    }\n"
            "}\n"
            "\n"
            "}\n");
  EXPECT_EQ(indentG, 0);
}

// With a title, the value is wrapped in that element and the type name goes on the next line.
// Without one, the type name is the element name. An absent optional field prints void inside its
// element.
TEST(ModulePrint, SequenceXmlForm) {
  asn_frame::AsnDevCharset c;
  c.devID = 7;
  c.charset = "UTF-8";
  std::ostringstream titled, plain;
  c.PrintXML(titled, "item");
  c.PrintXML(plain);
  EXPECT_EQ(titled.str(), "<item>\nAsnDevCharset SEQUENCE\n<devID>7</devID>\n<charset>UTF-8</charset>\n</item>\n");
  EXPECT_EQ(plain.str(),
            "<AsnDevCharset> SEQUENCE\n<devID>7</devID>\n<charset>UTF-8</charset>\n</AsnDevCharset>\n");
  AsnTopoRespMsg t;
  std::ostringstream absent;
  t.PrintXML(absent);
  EXPECT_EQ(absent.str(),
            "<AsnTopoRespMsg> SEQUENCE\n<returnCode>0</returnCode>\n<errorInfo>-- void --</errorInfo>\n"
            "</AsnTopoRespMsg>\n");
}

}  // namespace
