// The descriptor-driven codec against descriptors stored in a real registry
// table: exact octets of build, the trees parse makes, and what each does at
// the edges (missing fields, short buffers, bad headers, deep nesting).
#include <tessel/endecode.h>
#include <tessel/errors.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <tessel/platform/asn1/asn_real.h>
#include <tessel/platform/log/log_process.h>
#include "db/library_hooks.h"
#include "support/ber_hex.h"
#include "tests/paraset/endecode_registry.h"

namespace {

using Tessel::CEndeCode;
using Tessel::CParaSet;
using tessel_test::Hex;
using tessel_test::Octets;
using namespace endecode_test;

// Compact text of a tree: {k:v,...} structs, [v,...] arrays, numbers,
// "quoted" strings (\xNN for other octets), d:1.5 doubles, null.
std::string Dump(CParaSet& node) {
  switch (node.type()) {
    case CParaSet::TYPE_INT:
      return std::to_string(node.asInt());
    case CParaSet::TYPE_DOUBLE:
      return std::string("d:") + node.asString();
    case CParaSet::TYPE_STRING: {
      std::string bytes, out = "\"";
      node.getBytes(bytes);
      for (unsigned char c : bytes) {
        char buf[8];
        // Printable ASCII other than quote and backslash is kept as is; any other octet becomes
        // \xNN, so octet 0 prints as \x00.
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
          out += static_cast<char>(c);
        } else {
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          out += buf;
        }
      }
      return out + "\"";
    }
    case CParaSet::TYPE_ARRAY: {
      std::string out = "[";
      for (CParaSet* c : node.GetVctValue()) {
        // out.size() > 1 means something already follows "[", so a comma goes before every element
        // except the first.
        if (out.size() > 1) out += ",";
        // An empty array slot prints as "-" rather than being skipped, so the position of a gap
        // stays visible.
        out += c == nullptr ? "-" : Dump(*c);
      }
      return out + "]";
    }
    case CParaSet::TYPE_STRUCT: {
      std::string out = "{";
      for (auto& e : node.GetMapValue()) {
        if (e.second == nullptr) continue;  // an empty entry holds no data
        if (out.size() > 1) out += ",";
        out += e.first + ":" + Dump(*e.second);
      }
      return out + "}";
    }
    default:
      return "null";
  }
}

// build into a buffer of `size` octets: the octets in hex, or "null".  The
// octets written must equal what `remaining` lost.
std::string BuildHex(CParaSet& node, int type, int ext = -1, int tag = -1, int size = 4096,
                     bool asString = false) {
  // One extra octet past `size` holds the 0xEE fill; if build writes beyond `size`, that sentinel
  // changes and the check below catches it.
  std::vector<unsigned char> buf(static_cast<size_t>(size) + 1, 0xEE);
  int remaining = size;
  CEndeCode* codec = Codec();
  // buildAsString and build take the same arguments; the buildAsString test shows that it also
  // converts integers inside named values to text in the tree itself.
  unsigned char* end = asString ? codec->buildAsString(node, buf.data(), remaining, type, ext, tag)
                                : codec->build(node, buf.data(), remaining, type, ext, tag);
  if (end == nullptr) return "null";
  const int written = static_cast<int>(end - buf.data());
  EXPECT_EQ(remaining, size - written) << "remaining must drop by the octets written";
  EXPECT_EQ(buf[static_cast<size_t>(size)], 0xEE) << "wrote past the buffer";
  return Hex(buf.data(), static_cast<size_t>(written));
}

struct ParseResult {
  std::string tree;  // Dump of the node, or "null" when parse failed
  int consumed;      // octets by the returned position; -1 on failure
  int dropped;       // what `remaining` lost
};

ParseResult ParseOctets(CParaSet& node, const std::string& octets, int type, int ext = -1,
                        int tag = -1) {
  std::vector<unsigned char> in(octets.begin(), octets.end());
  in.push_back(0);  // keeps data() valid for an empty input
  const int length = static_cast<int>(octets.size());
  int remaining = length;
  unsigned char* end = Codec()->parse(node, in.data(), remaining, type, ext, tag);
  // On failure the tree is "null" and consumed is -1, but dropped is still reported, so a test can
  // see how much `remaining` lost before the failure.
  if (end == nullptr) return {"null", -1, length - remaining};
  return {Dump(node), static_cast<int>(end - in.data()), length - remaining};
}

ParseResult ParseHex(CParaSet& node, const std::string& hex, int type, int ext = -1, int tag = -1) {
  return ParseOctets(node, Octets(hex), type, ext, tag);
}

// ---- the worked example --------------------------------------------------

TEST(EndeCodeExample, BuildsTheTwelveOctets) {
  CParaSet node;
  node["id"] = 5;
  node["name"] = "ab";
  // The sequence header is always 30 83 plus three length octets; the content length 7 is 3 for 02
  // 01 05 plus 4 for 04 02 61 62, and 5 + 7 gives the twelve octets.
  EXPECT_EQ(BuildHex(node, kExample), "30 83 00 00 07 02 01 05 04 02 61 62");
}

TEST(EndeCodeExample, ParsesBackAndConsumesExactly) {
  CParaSet node;
  // The two trailing FF octets lie past the sequence's length, so parse stops at 12 and leaves
  // them unread.
  ParseResult r = ParseHex(node, "30 83 00 00 07 02 01 05 04 02 61 62 FF FF", kExample);
  EXPECT_EQ(r.tree, "{id:5,name:\"ab\"}");
  EXPECT_EQ(r.consumed, 12);
  EXPECT_EQ(r.dropped, 12);
  EXPECT_EQ(node.type(), CParaSet::TYPE_STRUCT);
  EXPECT_EQ(node["id"].type(), CParaSet::TYPE_INT);
  EXPECT_EQ(node["name"].type(), CParaSet::TYPE_STRING);
}

TEST(EndeCodeExample, NamesAreTrimmedAndFieldsKeepTheirSequence) {
  CParaSet node;
  node["id"] = 5;
  node["name"] = "ab";
  // The kPadded rows are stored in reverse seq order with padded names; getting exactly the
  // kExample octets shows that loading trims the names and orders fields by seq.
  EXPECT_EQ(BuildHex(node, kPadded), "30 83 00 00 07 02 01 05 04 02 61 62");
}

// ---- primitive elements --------------------------------------------------

struct IntCase {
  int value;
  const char* hex;
};

TEST(EndeCodeBuild, IntegersTakeTheFewestOctetsThatKeepTheSign) {
  // 128 needs a leading 00 so that its top bit does not read as negative, and -129 needs FF 7F for
  // the same reason; -128 fits one octet as 80.
  const IntCase cases[] = {
      {0, "02 01 00"},          {5, "02 01 05"},          {127, "02 01 7F"},
      {128, "02 02 00 80"},     {300, "02 02 01 2C"},     {-1, "02 01 FF"},
      {-128, "02 01 80"},       {-129, "02 02 FF 7F"},    {32768, "02 03 00 80 00"},
      {0x7FFFFFFF, "02 04 7F FF FF FF"},                  {-2147483647 - 1, "02 04 80 00 00 00"},
  };
  for (const IntCase& c : cases) {
    CParaSet node("n", c.value);
    EXPECT_EQ(BuildHex(node, 2), c.hex) << c.value;
    CParaSet back;
    // Each encoding also parses back to its own value, so the minimal form is read just as it is
    // written.
    EXPECT_EQ(ParseHex(back, c.hex, 2).tree, std::to_string(c.value));
  }
}

TEST(EndeCodeBuild, ElementsByTheNodesOwnKind) {
  CParaSet text("t", "ab");
  // Type -1 takes the element kind from the node itself, here a string, which gives OCTET STRING
  // 04.
  EXPECT_EQ(BuildHex(text, -1), "04 02 61 62");
  CParaSet longText;
  longText = std::string(200, 'x');
  // 200 is more than 127, so the length takes the long form 81 C8; the first 11 characters of the
  // hex cover the header and one 'x'.
  EXPECT_EQ(BuildHex(longText, 4).substr(0, 11), "04 81 C8 78");
  CParaSet real;
  real = 1.5;
  AsnReal reference(1.5);
  EXPECT_EQ(BuildHex(real, -1), tessel_test::Encode(reference));
  EXPECT_EQ(BuildHex(real, 9, -1, 0x80), tessel_test::Encode(reference)) << "REAL keeps 09";
  CParaSet nothing;
  EXPECT_EQ(BuildHex(nothing, 2), "") << "a TYPE_NULL node writes nothing";
  CParaSet tagged("n", 5);
  // A context tag replaces the INTEGER tag 02, while the length and content stay the same.
  EXPECT_EQ(BuildHex(tagged, 2, -1, 0x80), "80 01 05");
}

TEST(EndeCodeBuild, ShortBuffersFail) {
  CParaSet n300("n", 300);
  // 300 needs the two content octets 01 2C, four in all, so a 4-octet buffer fits exactly and a
  // 3-octet buffer fails.
  EXPECT_EQ(BuildHex(n300, 2, -1, -1, 4), "02 02 01 2C");
  EXPECT_EQ(BuildHex(n300, 2, -1, -1, 3), "null");
  CParaSet node;
  node["id"] = 5;
  node["name"] = "ab";
  EXPECT_EQ(BuildHex(node, kExample, -1, -1, 4), "null") << "a header needs five octets";
  // The whole sequence needs 12 octets, so 11 fails and 12 fits exactly.
  EXPECT_EQ(BuildHex(node, kExample, -1, -1, 11), "null");
  EXPECT_EQ(BuildHex(node, kExample, -1, -1, 12), "30 83 00 00 07 02 01 05 04 02 61 62");
}

TEST(EndeCodeBuild, UnknownTypesDescriptorsAndNonStringOctetsFail) {
  CParaSet node;
  node["id"] = 5;
  node["name"] = 7;  // an OCTET STRING field over an integer node
  EXPECT_EQ(BuildHex(node, kExample), "null");
  node["name"] = std::string("ok");
  EXPECT_EQ(BuildHex(node, 1900), "null") << "descriptor not loaded";
  // Type 48 with a type extension of 1900, an id that no row has, fails too.
  EXPECT_EQ(BuildHex(node, 48, 1900), "null");
  CParaSet n("n", 1);
  EXPECT_EQ(BuildHex(n, 16), "null");
  EXPECT_EQ(BuildHex(n, 3), "null");
}

// ---- sequences and the missing-field rule --------------------------------

TEST(EndeCodeBuild, MissingFields) {
  CParaSet absent;
  absent["a"] = 1;
  // The length 3 covers only 02 01 01; the absent optional field writes nothing.
  EXPECT_EQ(BuildHex(absent, kOptional), "30 83 00 00 03 02 01 01") << "optional left out";
  EXPECT_EQ(absent.GetMapValue().count("opt"), 1u) << "the lookup leaves an empty entry";
  EXPECT_EQ(absent.GetMapValue()["opt"], nullptr);

  CParaSet noList;
  noList["n"] = 2;
  // The list field writes 30 00 and n writes 02 01 02, so the content length is 2 + 3 = 5.
  EXPECT_EQ(BuildHex(noList, kMissingList), "30 83 00 00 05 30 00 02 01 02")
      << "a missing universal SEQUENCE OF goes out empty";
  // The header takes 5 of the 6 octets, which leaves one octet where 30 00 needs two.
  EXPECT_EQ(BuildHex(noList, kMissingList, -1, -1, 6), "null") << "no room for 30 00";

  CParaSet nullChild;
  nullChild["a"] = 1;
  nullChild["opt"];  // present, TYPE_NULL
  EXPECT_EQ(BuildHex(nullChild, kOptional), "30 83 00 00 03 02 01 01");

  CParaSet withNull;
  withNull["nil"] = 9;  // ignored: a NULL field always writes 05 00
  withNull["x"] = 1;
  EXPECT_EQ(BuildHex(withNull, kWithNull), "30 83 00 00 05 05 00 02 01 01");
  CParaSet noNil;
  noNil["x"] = 1;
  // With or without a node named nil, the NULL field writes the same 05 00.
  EXPECT_EQ(BuildHex(noNil, kWithNull), "30 83 00 00 05 05 00 02 01 01");
}

TEST(EndeCodeBuild, ASequenceOverAnArrayIsMisuseOfTheTree) {
  CParaSet arr;
  arr[0] = 1;
  int remaining = 64;
  unsigned char buf[64];
  // A sequence descriptor over an array node throws FRexception instead of returning null.
  EXPECT_THROW(Codec()->build(arr, buf, remaining, kExample, -1, -1), Tessel::FRexception);
}

// ---- sequence-of and named values ----------------------------------------

TEST(EndeCodeSequenceOf, ArrayOfIntegersBothWays) {
  CParaSet arr;
  arr[0] = 1;
  arr[1] = 2;
  arr[2] = 3;
  // Three INTEGERs of 3 octets each give the content length 9.
  const std::string hex = "30 83 00 00 09 02 01 01 02 01 02 02 01 03";
  EXPECT_EQ(BuildHex(arr, 257, 2), hex);
  CParaSet back;
  ParseResult r = ParseHex(back, hex, kIntList);  // single SEQUENCE OF: the bare sequence
  EXPECT_EQ(r.tree, "[1,2,3]");
  EXPECT_EQ(r.dropped, 14);
  ASSERT_EQ(back.type(), CParaSet::TYPE_ARRAY);
  for (CParaSet* c : back.GetVctValue()) {
    // Parsed elements are named "root", not by position.
    EXPECT_EQ(c->name(), "root");
    EXPECT_EQ(c->type(), CParaSet::TYPE_INT);
  }
}

TEST(EndeCodeSequenceOf, EmptySlotsAndEmptyEntriesAreSkipped) {
  CParaSet arr;
  arr[2] = 7;  // slots 0 and 1 empty
  // Empty slots write nothing, so only 02 01 07 is left, of length 3.
  EXPECT_EQ(BuildHex(arr, 257, 2), "30 83 00 00 03 02 01 07");

  CParaSet node;
  node["attrs"]["a"] = 1;
  node["attrs"]["b"] = 2;
  // After clear, "b" stays in the map as an empty entry, and build skips it just as it skips empty
  // slots.
  node["attrs"].clear("b");
  node["one"] = 3;
  node["k"] = 4;
  // Named value a=1 is 04 01 61 02 01 01, 6 octets, then 11 with its header; attrs wraps that to
  // 16, "one" takes 8 + 5 = 13, and k takes 3, so 16 + 13 + 3 = 32 = 0x20.
  const std::string hex =
      "30 83 00 00 20"
      " 30 83 00 00 0B 30 83 00 00 06 04 01 61 02 01 01"
      " 30 83 00 00 08 04 03 6F 6E 65 02 01 03"
      " 02 01 04";
  EXPECT_EQ(BuildHex(node, kNamed), hex);
  CParaSet back;
  // The SEQUENCE OF named values comes back as a struct keyed by name, not as an array.
  EXPECT_EQ(ParseHex(back, hex, kNamed).tree, "{attrs:{a:1},k:4,one:3}");
}

TEST(EndeCodeSequenceOf, BuildAsStringSendsNamedIntegersAsText) {
  LogCapture cap;
  CParaSet node;
  node["attrs"]["a"] = 12;
  node["one"] = 3;
  node["k"] = 4;
  // 12 becomes the text "12" (04 02 31 32), one octet longer than 02 01 0C, so the attrs lengths
  // and the total each grow by one; the named value "one" becomes 04 01 33.
  EXPECT_EQ(BuildHex(node, kNamed, -1, -1, 4096, true),
            "30 83 00 00 21"
            " 30 83 00 00 0C 30 83 00 00 07 04 01 61 04 02 31 32"
            " 30 83 00 00 08 04 03 6F 6E 65 04 01 33"
            " 02 01 04")
      << "the plain INTEGER field k stays an integer";
  EXPECT_EQ(node["attrs"]["a"].type(), CParaSet::TYPE_STRING) << "converted in the tree";
  // The conversion of the tree's integer to a string leaves its trace in the log.
  EXPECT_TRUE(cap.contains("[Frame][CParaSet::operator =(const std::string strValue)], m_iValType = 2"));
}

TEST(EndeCodeSequenceOf, ParseReplacesTheFormerElements) {
  CParaSet node;
  node[0] = 9;
  node[1] = 8;
  // The earlier elements 9 and 8 are gone; only the parsed element remains.
  EXPECT_EQ(ParseHex(node, "30 83 00 00 03 02 01 01", 257, 2).tree, "[1]");
}

TEST(EndeCodeSequenceOf, ElementsThatAreNotThereFailTheWhole) {
  CParaSet node;
  // An OCTET STRING element where the extension asks for INTEGER fails the whole sequence.
  EXPECT_EQ(ParseHex(node, "30 03 04 01 61", 257, 2).tree, "null");
  CParaSet nulls;
  // With extension -1, a NULL element fails the whole sequence as well.
  EXPECT_EQ(ParseHex(nulls, "30 02 05 00", 257, -1).tree, "null");
}

// Each element of a primitive type is read as the element alone would be,
// with the same checks; one bad element fails the whole sequence.
TEST(EndeCodeSequenceOf, ElementsOfEachPrimitiveType) {
  struct Case {
    int ext;
    const char* elements;  // the sequence's content, in hex
    const char* tree;
  } cases[] = {
      {2, "02 01 FF 02 02 00 80 02 02 FF 7F 02 03 80 00 00 02 03 7F FF FF"
          " 02 04 7F FF FF FF 02 04 80 00 00 00",
       "[-1,128,-129,-8388608,8388607,2147483647,-2147483648]"},
      {4, "04 00 04 02 61 62 04 01 00", "[\"\",\"ab\",\"\\x00\"]"},
      {9, "09 00 09 03 80 FE 01", "[d:0,d:0.25]"},
      {2, "", "[]"},
      {2, "02 00", "null"},                    // INTEGER without content
      {2, "02 05 01 02 03 04 05", "null"},     // more than four octets
      {2, "02 01 05 04 01 61", "null"},        // an element of another type
      {2, "02 01 05 A2 03 02 01 05", "null"},  // under a context tag
      {2, "02 01 05 05 00", "null"},           // a NULL element
      {2, "02 01 05 02 03 01", "null"},        // longer than the sequence
      {2, "02 81 01", "null"},                 // length octet only
      {4, "02 01 05", "null"},
      {9, "09 01 FF", "null"},                 // malformed REAL contents
  };
  for (const Case& c : cases) {
    const std::string content = Octets(c.elements);
    // Every content here is shorter than 128 octets, so a single short-form length octet is
    // enough.
    const std::string octets = std::string("\x30", 1) +
                               static_cast<char>(content.size()) + content;
    CParaSet node;
    ParseResult r = ParseOctets(node, octets, 257, c.ext);
    EXPECT_EQ(r.tree, c.tree) << c.ext << ": " << c.elements;
    if (r.tree == "null") continue;
    EXPECT_EQ(r.consumed, static_cast<int>(octets.size())) << c.elements;
    EXPECT_EQ(r.dropped, static_cast<int>(octets.size())) << c.elements;
    // A parsed sequence never holds an empty slot, and each element is named "root".
    for (CParaSet* element : node.GetVctValue()) {
      ASSERT_NE(element, nullptr) << c.elements;
      EXPECT_EQ(element->name(), "root") << c.elements;
    }
  }
}

TEST(EndeCodeNamed, ANullValueStillConsumesItsElement) {
  // A named value holding NULL, then an INTEGER the caller reads next.
  CParaSet node;
  // 30 05 04 01 61 05 00 is the 7-octet named value "a" holding NULL; 02 01 07 follows outside it.
  std::string octets = Octets("30 05 04 01 61 05 00 02 01 07");
  int remaining = static_cast<int>(octets.size());
  unsigned char* in = reinterpret_cast<unsigned char*>(&octets[0]);
  unsigned char* end = Codec()->parse(node, in, remaining, 258, -1, -1);
  // Parse stops at the end of the named value, 7 of 10 octets, so 3 remain for the caller.
  ASSERT_EQ(end, in + 7);
  EXPECT_EQ(remaining, 3);
  EXPECT_EQ(node.name(), "a");
  EXPECT_TRUE(node.isNull());
  CParaSet next;
  // Passing on the returned position and the same `remaining` reads the trailing INTEGER, ending
  // at all 10 octets.
  EXPECT_EQ(Codec()->parse(next, end, remaining, 2, -1, -1), in + 10);
  EXPECT_EQ(next.asInt(), 7);
}

TEST(EndeCodeNamed, RepeatedNamesKeepTheFirstAndTrace) {
  LogCapture cap;
  CParaSet node;
  // The sequence length 0x10 = 16 covers both 8-octet named values, which share the name "a"; the
  // first value is kept, yet all 18 octets are dropped.
  ParseResult r = ParseHex(node, "30 10 30 06 04 01 61 02 01 01 30 06 04 01 61 02 01 02", 257, 258);
  EXPECT_EQ(r.tree, "{a:1}");
  EXPECT_EQ(r.dropped, 18);
  EXPECT_TRUE(
      cap.contains("[Frame][CEndeCode::parse] SomeOne recall this func at wrong place ,Please check."));
  CParaSet overrun;  // the second element runs past the sequence's length
  // Here the length 0x0C = 12 ends inside the second named value, so the whole parse fails.
  EXPECT_EQ(ParseHex(overrun, "30 0C 30 06 04 01 61 02 01 01 30 06 04 01 61 02 01 02", 257, 258)
                .tree,
            "null");
}

// ---- parse: optional fields, nesting and wrappers ------------------------

TEST(EndeCodeParse, OptionalAndRequiredFieldsAtTheEnd) {
  struct Case {
    const char* hex;
    int type;
    const char* tree;
  } cases[] = {
      {"30 03 02 01 01", kOptional, "{a:1}"},                 // context field absent: skipped
      {"30 06 02 01 01 80 01 02", kOptional, "{a:1,opt:2}"},  // present
      {"30 03 80 01 02", kOptional, "{opt:2}"},               // universal field not there, octets left
      {"30 00", kExample, "null"},                            // universal field, no octets left
      {"30 05 05 00 02 01 01", kWithNull, "{x:1}"},           // NULL read and dropped
      {"30 03 02 01 01", kWithNull, "{x:1}"},                 // NULL not there
  };
  // A missing context-tagged field is skipped; a missing universal field fails only when no octets
  // are left, as "30 00" does for kExample.
  for (const Case& c : cases) {
    CParaSet node;
    EXPECT_EQ(ParseHex(node, c.hex, c.type).tree, c.tree) << c.hex;
  }
}

TEST(EndeCodeParse, ANestedSequenceStopsAtItsOwnLength) {
  CParaSet node;
  node["in"]["a"] = 1;
  node["b"] = 7;
  const std::string hex = BuildHex(node, kOuter);
  // The outer length 0x0B is 8 for the inner sequence (5 of header plus 02 01 01) and 3 for 81 01
  // 07.
  EXPECT_EQ(hex, "30 83 00 00 0B 30 83 00 00 03 02 01 01 81 01 07");
  CParaSet back;
  // The extra 81 01 09 lies past the outer length, so it is neither read nor counted: 16 consumed.
  ParseResult r = ParseHex(back, hex + " 81 01 09", kOuter);
  EXPECT_EQ(r.tree, "{b:7,in:{a:1}}");
  EXPECT_EQ(r.consumed, 16);
  EXPECT_EQ(r.dropped, 16);
}

TEST(EndeCodeParse, TagsFromA0AreWrappersOnlyWhenRead) {
  CParaSet node;
  node["v"] = 5;
  // Build writes A1 in place of 02 around the bare content, but parse reads a tag of A0 or above
  // as a wrapper around a whole element, so the built form does not parse back.
  EXPECT_EQ(BuildHex(node, kWrapped), "30 83 00 00 03 A1 01 05") << "the tag replaces 02";
  CParaSet built;
  EXPECT_EQ(ParseHex(built, "30 83 00 00 03 A1 01 05", kWrapped).tree, "null");
  CParaSet wrapped;
  // Here A1 wraps the full element 02 01 05, which is the form parse accepts.
  ParseResult r = ParseHex(wrapped, "30 83 00 00 05 A1 03 02 01 05", kWrapped);
  EXPECT_EQ(r.tree, "{v:5}");
  EXPECT_EQ(r.dropped, 10);
  CParaSet ctx;  // below A0 a tag reads as it is written
  EXPECT_EQ(ParseHex(ctx, "80 01 05", 2, -1, 0x80).tree, "5");
}

TEST(EndeCodeParse, ValuesUnderATagOfTheirOwn) {
  CParaSet node;
  node["w"] = 5;
  node["p"] = "ab";
  // Both A2 and 82 wrap the whole inner element: A2 03 02 01 05 and 82 04 04 02 61 62, giving 5 +
  // 6 = 0x0B.
  EXPECT_EQ(BuildHex(node, kTagged), "30 83 00 00 0B A2 03 02 01 05 82 04 04 02 61 62");
  CParaSet back;
  EXPECT_EQ(ParseHex(back, "30 05 A2 03 02 01 05", kTagged).tree, "{w:5}");

  // A long value gets a long-form length, and fails when that does not fit.
  CParaSet big;
  big["w"] = std::string(200, 'x');
  const std::string built = BuildHex(big, kTagged);
  // The OCTET STRING is 04 81 C8 plus 200 octets, 203 in all (0xCB); A2 81 CB adds 3 more, so the
  // content is 206 = 0xCE.
  EXPECT_EQ(built.substr(0, 32), "30 83 00 00 CE A2 81 CB 04 81 C8") << built.substr(0, 40);
  // The tag needs a 3-octet header (A2 81 CB), so 5 + 2 + 203 falls one octet short and 5 + 3 +
  // 203 fits exactly.
  EXPECT_EQ(BuildHex(big, kTagged, -1, -1, 5 + 2 + 203), "null");
  EXPECT_EQ(BuildHex(big, kTagged, -1, -1, 5 + 3 + 203).size(), built.size());
  CParaSet bigBack;
  EXPECT_EQ(ParseHex(bigBack, built, kTagged).tree, "{w:\"" + std::string(200, 'x') + "\"}");
}

TEST(EndeCodeParse, RealsBothWays) {
  CParaSet node;
  node["d"] = -0.25;
  const std::string hex = BuildHex(node, kReal);
  CParaSet back;
  // Parse drops exactly the octets build wrote, whatever REAL encoding it chose.
  EXPECT_EQ(ParseHex(back, hex, kReal).dropped, static_cast<int>(Octets(hex).size()));
  EXPECT_EQ(back["d"].asDouble(), -0.25);
  EXPECT_EQ(back["d"].type(), CParaSet::TYPE_DOUBLE);
  CParaSet bad;
  EXPECT_EQ(ParseHex(bad, "09 01 FF", 9).tree, "null") << "malformed REAL contents";
}

TEST(EndeCodeParse, MalformedHeadersAndContentsFail) {
  struct Case {
    const char* hex;
    int type;
  } cases[] = {
      {"1F 01 01", 2},                        // multi-octet tag
      {"30 80 02 01 05 00 00", 257},          // indefinite length
      {"02 85 00 00 00 00 01 05", 2},         // five length octets
      {"04 84 80 00 00 00 61", 4},            // 2^31: longer than the input
      {"04 84 80 00 00 01 61", 4},            // above 2^31
      {"04 84 7F FF FF FF 61", 4},            // header + length overflow an int
      {"02 03 01 02", 2},                     // longer than the input
      {"02 00", 2},                           // INTEGER without content
      {"02 05 01 02 03 04 05", 2},            // more than four octets
      {"05 01 00", 5},                        // NULL with content
      {"02", 2},                              // no length octet
      {"30 04 04 05 61 62", 258},             // name longer than the element
      {"30 03 02 01 05", 258},                // no name
      {"30 03 04 01 61", 258},                // name without value
      {"30 03 02 01 05", 48},                 // no descriptor -1
      {"07 01 00", 7},                        // unknown type
  };
  // Each case fails with a null tree, whether the header or the content is bad.
  for (const Case& c : cases) {
    CParaSet node;
    EXPECT_EQ(ParseHex(node, c.hex, c.type).tree, "null") << c.hex;
  }
}

TEST(EndeCodeParse, TagsThatDoNotMatchConsumeNothing) {
  CParaSet node;
  // A tag that does not match returns the position unchanged rather than null: nothing is consumed
  // and the node stays null.
  ParseResult r = ParseHex(node, "04 01 61", 2);
  EXPECT_EQ(r.consumed, 0);
  EXPECT_EQ(r.dropped, 0);
  EXPECT_TRUE(node.isNull());
  CParaSet expected;  // a type extension of 64..255 names the tag to expect
  // An extension of 0x80 makes parse expect tag 80, so a 02 element does not match and is left
  // unread.
  r = ParseHex(expected, "02 01 05", 2, 0x80);
  EXPECT_EQ(r.consumed, 0);
}

TEST(EndeCodeParse, OctetStringsUpTo655359Octets) {
  CParaSet fits;
  // The three length octets 09 FF FF give 655359, so the whole input is 5 + 655359 = 655364
  // octets; the next length, 0A 00 00 = 655360, fails.
  const std::string longest = Octets("04 83 09 FF FF") + std::string(655359, 'a');
  EXPECT_EQ(ParseOctets(fits, longest, 4).consumed, 655364);
  EXPECT_EQ(fits.count(), 655359);
  CParaSet fails;
  EXPECT_EQ(ParseOctets(fails, Octets("04 83 0A 00 00") + std::string(655360, 'a'), 4).tree, "null");
}

TEST(EndeCodeParse, IntoAFilledNodeKeepsWhatIsThereAndTraces) {
  LogCapture cap;
  CParaSet node;
  node["id"] = 1;
  // The existing id:1 is kept over the parsed 5, and name is added beside it.
  EXPECT_EQ(ParseHex(node, "30 07 02 01 05 04 02 61 62", kExample).tree, "{id:1,name:\"ab\"}");
  EXPECT_TRUE(
      cap.contains("[Frame][CEndeCode::parse] SomeOne recall this func at wrong place ,Please check."));
}

// ---- recursive descriptors -----------------------------------------------

TEST(EndeCodeDepth, RecursiveDescriptorsStopAtTheNestingLimit) {
  // Builds `levels` nodes, each with v set to its depth and the next one under "next"; the
  // innermost holds v = levels.
  auto chain = [](int levels) {
    CParaSet* root = new CParaSet();
    CParaSet* at = root;
    for (int i = 0; i < levels; ++i) {
      (*at)["v"] = i;
      at = &(*at)["next"];
    }
    (*at)["v"] = levels;
    return root;
  };
  std::unique_ptr<CParaSet> shallow(chain(3));
  const std::string hex = BuildHex(*shallow, kChain);
  CParaSet back;
  EXPECT_EQ(ParseHex(back, hex, kChain).tree, "{next:{next:{next:{v:3},v:2},v:1},v:0}");

  std::unique_ptr<CParaSet> deep(chain(100));
  // A hundred levels go past the nesting limit, so build fails even with a 64 KiB buffer.
  EXPECT_EQ(BuildHex(*deep, kChain, -1, -1, 1 << 16), "null");

  std::unique_ptr<CParaSet> within(chain(40));
  const std::string hex40 = BuildHex(*within, kChain, -1, -1, 1 << 16);
  ASSERT_NE(hex40, "null");
  CParaSet back40;
  // Forty levels stay within the limit and parse back to the same tree.
  EXPECT_EQ(ParseHex(back40, hex40, kChain).tree, Dump(*within));

  // 100 nested sequences written by hand.
  auto constructed = [](unsigned char tag, const std::string& content) {
    // Writes a constructed element with the 83 long form: a 3-octet big-endian length ahead of the
    // content.
    const size_t n = content.size();
    return std::string(1, static_cast<char>(tag)) + '\x83' + static_cast<char>(n >> 16) +
           static_cast<char>(n >> 8) + static_cast<char>(n) + content;
  };
  std::string content = Octets("02 01 00");
  // Each round wraps the content so far in tag 80 after an INTEGER, which gives 100 levels below
  // the outer sequence.
  for (int i = 0; i < 100; ++i) content = Octets("02 01 00") + constructed(0x80, content);
  CParaSet tooDeep;
  EXPECT_EQ(ParseOctets(tooDeep, constructed(0x30, content), kChain).tree, "null");
}

// ---- loading -------------------------------------------------------------

TEST(EndeCodeLoad, OneInstanceLoadedOnceAndNeverAgain) {
  CEndeCode* codec = Codec();
  ASSERT_NE(codec, nullptr);
  // The row is added after the codec has loaded, so it must not reach the codec.
  ASSERT_TRUE(ExecRegistry("insert into MCDB..bms_desc_Asn1ParaDesc values (" +
                           std::to_string(kLateRow) + ", 1, 'x', 2, 0, -1)"));
  std::vector<CEndeCode*> seen(4, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    // Concurrent Instance calls must all return the same pointer that Codec returned.
    threads.emplace_back([&seen, i] { seen[i] = CEndeCode::Instance(); });
  }
  for (std::thread& t : threads) t.join();
  for (CEndeCode* p : seen) EXPECT_EQ(p, codec);
  CParaSet node;
  node["x"] = 1;
  EXPECT_EQ(BuildHex(node, kLateRow), "null") << "rows added after the load are not seen";
  // Removes the late row so the table again holds only the test rows.
  ExecRegistry("delete from MCDB..bms_desc_Asn1ParaDesc where iID = " + std::to_string(kLateRow));
}

// The codec reads its descriptors through the loader the database layer
// installs, once per process.
TEST(EndeCodeLoader, TheInstalledLoaderRunsOnceForTheCodec) {
  ASSERT_NE(Codec(), nullptr);
  // Codec saved whatever loader was installed before it wrapped it; this checks that it is the
  // database layer's loader.
  EXPECT_EQ(InstalledLoader(), &Tessel::LoadRegistryDescriptors);
  EXPECT_EQ(LoaderCalls(), 1);
  Codec();
  // A second Codec call does not load again.
  EXPECT_EQ(LoaderCalls(), 1);
}

// In a process of its own, without any registry: what a loader gives is what
// the codec encodes by, names trimmed; an empty load knows no descriptor.
TEST(EndeCodeLoaderDeathTest, TheCodecEncodesByWhatItsLoaderGives) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The child process installs its loader before its first Instance call, so the codec knows only
  // these rows; kExample stays unknown there, and _Exit hands the result back as the exit code.
  EXPECT_EXIT(
      {
        Tessel::SetDescriptorLoader([](std::vector<Tessel::DescriptorRow>& rows) {
          // The name " id " must be trimmed for build to find the node's "id".
          rows.push_back({kLateRow, 1, " id ", 2, 0, -1});
          rows.push_back({kLateRow, 2, "name", 4, 0, -1});
          return 0UL;
        });
        CEndeCode* codec = CEndeCode::Instance();
        CParaSet node;
        node["id"] = 5;
        node["name"] = "ab";
        unsigned char buf[64];
        int remaining = sizeof buf;
        unsigned char* end = codec->build(node, buf, remaining, kLateRow, -1, -1);
        const bool built = end != nullptr && Hex(buf, static_cast<size_t>(end - buf)) ==
                                                 "30 83 00 00 07 02 01 05 04 02 61 62";
        remaining = sizeof buf;
        const bool unknown = codec->build(node, buf, remaining, kExample, -1, -1) == nullptr;
        std::_Exit(built && unknown ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// In a process of its own: the first Instance() runs the load, which fails
// here because the table is gone; the failure is logged once, the instance
// still exists and stays empty, concurrent first callers share it.
TEST(EndeCodeLoadDeathTest, AFailedLoadIsLoggedAndLeavesTheCodecEmpty) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The child creates the installation, drops the descriptor table, and only then makes the first
  // Instance calls, so the load fails.
  EXPECT_EXIT(
      {
        EnsureRegistry();
        ExecRegistry("drop table MCDB..bms_desc_Asn1ParaDesc");
        LogCapture cap;
        std::vector<CEndeCode*> seen(4, nullptr);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < seen.size(); ++i) {
          // Four threads race on the first Instance call; all must get the same, empty codec.
          threads.emplace_back([&seen, i] { seen[i] = CEndeCode::Instance(); });
        }
        for (std::thread& t : threads) t.join();
        bool ok = seen[0] != nullptr;
        for (CEndeCode* p : seen) ok = ok && p == seen[0];
        int failures = 0;
        bool statement = false;
        for (const LogRecord& r : cap.records()) {
          // The failure must be logged once, with the general database error code, however many
          // threads made the call.
          if (r.text == "[Frame][CEndeCode::Init] executeSql failed. errCode = 184549395l") {
            ++failures;
            ok = ok && r.code == Tessel::DB_ERR_GENERAL;
          }
          // The select statement must appear in the log as well.
          if (r.text.find("select iID, iSeq, sName, iType, iTypeExt, iMsgType from "
                          "MCDB..bms_desc_Asn1ParaDesc order by iID, iSeq") != std::string::npos) {
            statement = true;
          }
        }
        CParaSet node;
        node["id"] = 5;
        int remaining = 32;
        unsigned char buf[32];
        ok = ok && failures == 1 && statement &&
             CEndeCode::Instance()->build(node, buf, remaining, kExample, -1, -1) == nullptr;
        if (!ok) {
          // On failure the captured log goes to stderr, so the child's output shows what was
          // logged.
          for (const std::string& t : cap.texts()) std::fprintf(stderr, "log: %s\n", t.c_str());
        }
        std::fflush(stderr);
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
