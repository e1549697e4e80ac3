// Text and XML forms of the message classes, byte for byte.
#include <tessel/asn_notify.h>
#include <tessel/commasn.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/asn_pdu.h"

namespace {

using namespace Tessel;
using tessel_test::PrintText;
using tessel_test::XmlText;

// Fixture for all print tests. Its TearDown runs after each test's own checks, so an indentG
// change left behind by any Print fails the test that caused it.
class PrintTest : public ::testing::Test {
 protected:
  // Every Print gives the process-wide indent back as it found it.
  void TearDown() override { EXPECT_EQ(indentG, 0); }
};

// Smallest table with both list levels filled: one row holding one value, with only iVal set.
AsnTable OneCellTable() {
  AsnTable t;
  t.rows.Append()->Append()->iVal = new AsnInt(1);
  return t;
}

// Absent optional fields print as "-- void --". Fields are separated by commas, with none after
// the last field, and field lines sit four spaces inside the braces. Octet strings print as the
// hex of their bytes and then the text in a comment, so "ab" shows as '6162'H.
TEST_F(PrintTest, Value) {
  AsnValue v;
  v.iVal = new AsnInt(5);
  EXPECT_EQ(PrintText(v),
            "{ -- SEQUENCE -- AsnValue\n"
            "    bVal -- void --,\n"
            "    iVal 5,\n"
            "    dVal -- void --,\n"
            "    sVal -- void --\n"
            "}\n");
  v.bVal = new AsnBool(true);
  v.dVal = new AsnReal(0.5);
  v.sVal = new AsnOcts("ab");
  EXPECT_EQ(PrintText(v),
            "{ -- SEQUENCE -- AsnValue\n"
            "    bVal TRUE,\n"
            "    iVal 5,\n"
            "    dVal 0.5,\n"
            "    sVal '6162'H -- \"ab\" --\n"
            "}\n");
}

// Required fields always print, here a string set to "id" (hex 6964) and the integer 2. The
// optional desc shows as void.
TEST_F(PrintTest, SchemaItem) {
  AsnSchemaItem s;
  s.name = "id";
  s.type = 2;
  EXPECT_EQ(PrintText(s),
            "{ -- SEQUENCE -- AsnSchemaItem\n"
            "    name '6964'H -- \"id\" --,\n"
            "    type 2,\n"
            "    desc -- void --\n"
            "}\n");
}

// The expected text fixes the layout exactly as printed. Each list header ends in a space, the
// AsnValue inside both lists is indented one level, and both list closing braces sit at column
// zero. An empty line follows before the table's own brace.
TEST_F(PrintTest, TableWithNestedLists) {
  EXPECT_EQ(PrintText(OneCellTable()),
            "{ -- SEQUENCE -- AsnTable\n"
            "    name -- void --,\n"
            "    schema -- void --,\n"
            "    rows { -- AsnTableSeqOf SEQUENCE OF AsnDataRow \n"
            "    { -- AsnDataRow SEQUENCE OF AsnValue \n"
            "    { -- SEQUENCE -- AsnValue\n"
            "        bVal -- void --,\n"
            "        iVal 1,\n"
            "        dVal -- void --,\n"
            "        sVal -- void --\n"
            "    }\n"
            "}\n"
            "}\n"
            "\n"
            "}\n");
}

// An empty list prints "is EMPTY" where the element class would go, and a negative integer keeps
// its sign. The second check prints an empty list at the outer level, with nothing but the header
// and closing brace.
TEST_F(PrintTest, EmptyListsAndResponse) {
  AsnCommonResponse r;
  r.retCode = -1;
  r.database = new AsnCommonResponseSeqOf;
  EXPECT_EQ(PrintText(r),
            "{ -- SEQUENCE -- AsnCommonResponse\n"
            "    retCode -1,\n"
            "    retCodeEx -- void --,\n"
            "    ver -- void --,\n"
            "    database { -- AsnCommonResponseSeqOf SEQUENCE OF is EMPTY\n"
            "}\n"
            "\n"
            "}\n");
  EXPECT_EQ(PrintText(AsnSchemaDef()), "{ -- AsnSchemaDef SEQUENCE OF is EMPTY\n}\n");
}

// oRes prints its text in double quotes, not as hex like the octet strings. The notify's required
// strings print as hex even while the optional targetip is absent.
TEST_F(PrintTest, RequestAndNotify) {
  AsnCommonRequest q;
  q.iUserID = 7;
  EXPECT_EQ(PrintText(q),
            "{ -- SEQUENCE -- AsnCommonRequest\n"
            "    iUserID 7,\n"
            "    oRes -- void --,\n"
            "    database -- void --\n"
            "}\n");
  q.oRes = new AsnDistinguishedResource("NE=1,Board=2");
  EXPECT_EQ(PrintText(q),
            "{ -- SEQUENCE -- AsnCommonRequest\n"
            "    iUserID 7,\n"
            "    oRes \"NE=1,Board=2\",\n"
            "    database -- void --\n"
            "}\n");
  QAsnDeploymentNotify n;
  n.action = "a";
  n.id = "b";
  n.sourceip = "c";
  n.path = "e";
  EXPECT_EQ(PrintText(n),
            "{ -- SEQUENCE -- QAsnDeploymentNotify\n"
            "    action '61'H -- \"a\" --,\n"
            "    id '62'H -- \"b\" --,\n"
            "    sourceip '63'H -- \"c\" --,\n"
            "    targetip -- void --,\n"
            "    path '65'H -- \"e\" --\n"
            "}\n");
}

// With indentG at 8 on entry, field lines start at column 12 and the closing brace at column 8,
// while the opening brace is not indented. A default name prints as ''H with an empty text
// comment. The global must be back at 8 afterwards, and it is reset by hand so the fixture's
// TearDown sees zero.
TEST_F(PrintTest, NestedInsideAnIndentedPrint) {
  indentG = 8;
  AsnSchemaItem s;
  EXPECT_EQ(PrintText(s),
            "{ -- SEQUENCE -- AsnSchemaItem\n"
            "            name ''H -- \"\" --,\n"
            "            type 0,\n"
            "            desc -- void --\n"
            "        }\n");
  EXPECT_EQ(indentG, 8);
  indentG = 0;
}

// The indent is process-wide: prints on several threads at once must each
// come out as they do alone.
TEST_F(PrintTest, ConcurrentPrintsKeepTheirIndent) {
  // r nests a table inside its database list, so each print passes through several indent levels.
  // alone is the reference text, taken before any thread starts.
  AsnCommonResponse r;
  r.database = new AsnCommonResponseSeqOf;
  r.database->Append(OneCellTable());
  const std::string alone = PrintText(r);
  // Each thread counts its mismatches in its own slot of bad, so no counter is shared. All four
  // slots must stay at zero after 200 prints each.
  std::vector<int> bad(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&r, &alone, &bad, t] {
      for (int i = 0; i < 200; ++i) {
        if (PrintText(r) != alone) ++bad[t];
      }
    });
  }
  // Every thread is joined before bad is read, so all counts are final.
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(bad, std::vector<int>(4, 0));
}

// Without a title, the element tag is the class name and is followed by " SEQUENCE". With a title,
// the tag is the title and the class name moves to its own line. String content is escaped ("a<b"
// becomes a&lt;b), and absent fields still get an element holding "-- void --".
TEST_F(PrintTest, XmlWithAndWithoutTitle) {
  AsnValue v;
  v.iVal = new AsnInt(5);
  v.sVal = new AsnOcts("a<b");
  EXPECT_EQ(XmlText(v, nullptr),
            "<AsnValue> SEQUENCE\n"
            "<bVal>-- void --</bVal>\n"
            "<iVal>5</iVal>\n"
            "<dVal>-- void --</dVal>\n"
            "<sVal>a&lt;b</sVal>\n"
            "</AsnValue>\n");
  EXPECT_EQ(XmlText(v, "cell"),
            "<cell>\n"
            "AsnValue SEQUENCE\n"
            "<bVal>-- void --</bVal>\n"
            "<iVal>5</iVal>\n"
            "<dVal>-- void --</dVal>\n"
            "<sVal>a&lt;b</sVal>\n"
            "</cell>\n");
}

// Each list element is wrapped in a tag named after the field that holds the list, so schema items
// appear as schema inside schema and values as rows inside rows inside rows. Closing tags of lists
// have no newline after them, which is why "</schema>" runs straight into "<rows>".
TEST_F(PrintTest, XmlOfTableWithLists) {
  AsnTable t = OneCellTable();
  t.schema = new AsnSchemaDef;
  AsnSchemaItem* c = t.schema->Append();
  c->name = "c";
  c->type = 1;
  EXPECT_EQ(XmlText(t, nullptr),
            "<AsnTable> SEQUENCE\n"
            "<name>-- void --</name>\n"
            "<schema>SEQUENCE OF\n"
            "<schema>\n"
            "AsnSchemaItem SEQUENCE\n"
            "<name>c</name>\n"
            "<type>1</type>\n"
            "<desc>-- void --</desc>\n"
            "</schema>\n"
            "</schema>"
            "<rows>SEQUENCE OF\n"
            "<rows>SEQUENCE OF\n"
            "<rows>\n"
            "AsnValue SEQUENCE\n"
            "<bVal>-- void --</bVal>\n"
            "<iVal>1</iVal>\n"
            "<dVal>-- void --</dVal>\n"
            "<sVal>-- void --</sVal>\n"
            "</rows>\n"
            "</rows>"
            "</rows>"
            "</AsnTable>\n");
}

// An empty list prints "is EMPTY" between its SEQUENCE OF line and its closing tag. A required
// integer left at its default prints 0.
TEST_F(PrintTest, XmlOfResponseRequestAndNotify) {
  AsnCommonResponse r;
  r.ver = new AsnOcts("1");
  r.database = new AsnCommonResponseSeqOf;
  EXPECT_EQ(XmlText(r, "resp"),
            "<resp>\n"
            "AsnCommonResponse SEQUENCE\n"
            "<retCode>0</retCode>\n"
            "<retCodeEx>-- void --</retCodeEx>\n"
            "<ver>1</ver>\n"
            "<database>SEQUENCE OF\n"
            "is EMPTY\n"
            "</database>"
            "</resp>\n");
  // An empty list printed at the top level ends at its closing tag with no newline, unlike a
  // sequence.
  EXPECT_EQ(XmlText(AsnCommonRequestSeqOf(), nullptr),
            "<AsnCommonRequestSeqOf>SEQUENCE OF\nis EMPTY\n</AsnCommonRequestSeqOf>");

  AsnCommonRequest q;
  q.iUserID = 2;
  EXPECT_EQ(XmlText(q, nullptr),
            "<AsnCommonRequest> SEQUENCE\n"
            "<iUserID>2</iUserID>\n"
            "<oRes>-- void --</oRes>\n"
            "<database>-- void --</database>\n"
            "</AsnCommonRequest>\n");
  // In XML, oRes writes its text without the quotes used in the text form.
  q.oRes = new AsnDistinguishedResource("NE=1");
  EXPECT_EQ(XmlText(q, "req"),
            "<req>\n"
            "AsnCommonRequest SEQUENCE\n"
            "<iUserID>2</iUserID>\n"
            "<oRes>NE=1</oRes>\n"
            "<database>-- void --</database>\n"
            "</req>\n");

  // Required strings that were never set print as empty elements such as <id></id>, while the
  // optional targetip, once set, prints its value.
  QAsnDeploymentNotify n;
  n.action = "add";
  n.targetip = new AsnOcts("10.0.0.1");
  EXPECT_EQ(XmlText(n, nullptr),
            "<QAsnDeploymentNotify> SEQUENCE\n"
            "<action>add</action>\n"
            "<id></id>\n"
            "<sourceip></sourceip>\n"
            "<targetip>10.0.0.1</targetip>\n"
            "<path></path>\n"
            "</QAsnDeploymentNotify>\n");
}

}  // namespace
