// The parameter tree node: kinds, assignment, copy, lookup, removal, reading.
#include <tessel/paraset.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tessel/platform/log/log_process.h>
#include "thrown_by.h"

namespace {

using Tessel::CParaSet;

// Expected log text when a std::string goes into a node whose kind takes it only with a warning;
// the test appends the node's former kind number.
const std::string kStringWarning =
    "[Frame][CParaSet::operator =(const std::string strValue)], m_iValType = ";
// Expected log text for the int assignments that warn; like the string prefix it stops just before
// the former kind number.
const std::string kIntWarning =
    "[Frame][CParaSet::operator=(const int iValue)], Some one recall this function at a wrong "
    "place, Please check, m_iValType = ";


// A node of each kind the assignment rules distinguish.
CParaSet MakeNode(int kind) {
  CParaSet p("n");
  switch (kind) {
    case CParaSet::TYPE_NULL: break;
    case CParaSet::TYPE_DOUBLE: p = 1.5; break;
    case CParaSet::TYPE_INT: p = 3; break;
    case CParaSet::TYPE_STRING: p = "s"; break;
    // Slot 0 stays empty, so this array holds two slots with a null first one.
    case CParaSet::TYPE_ARRAY: p[1] = 1; break;
    case CParaSet::TYPE_STRUCT: p["c"] = 1; break;
    // SetType changes only the kind, so these nodes carry no value of their own.
    default: p.SetType(static_cast<CParaSet::ValueType>(kind)); break;  // RESID without one, 6
  }
  return p;
}

// Plain kind numbers, so per-kind tables such as the expected type codes can be indexed by kind.
const int kAllKinds[] = {0, 1, 2, 3, 4, 5, 6, 7};

// ---- kinds and construction ------------------------------------------------

TEST(ParaSetKinds, ConstructorsStartEmpty) {
  CParaSet def;
  EXPECT_EQ("root", def.name());
  EXPECT_EQ(CParaSet::TYPE_NULL, def.type());
  EXPECT_TRUE(def.isNull());
  EXPECT_EQ(0, def.GetTableCount());
  EXPECT_TRUE(def.GetDesc().empty());
  EXPECT_EQ(nullptr, def.asResID());
  // SetType alone exposes the default scalar fields without assigning anything.
  def.SetType(CParaSet::TYPE_INT);
  EXPECT_EQ(0, def.asInt());  // integer field starts at 0
  def.SetType(CParaSet::TYPE_DOUBLE);
  EXPECT_EQ(0.0, def.asDouble());

  CParaSet i("i", -4);
  EXPECT_EQ("i", i.name());
  EXPECT_EQ(CParaSet::TYPE_INT, i.type());
  EXPECT_EQ(-4, i.asInt());
  CParaSet s("s", "text");
  EXPECT_EQ(CParaSet::TYPE_STRING, s.type());
  EXPECT_STREQ("text", s.asString());

  // A null name falls back to "root", and a null text still gives a string node, with length zero.
  EXPECT_EQ("root", CParaSet(static_cast<const char*>(nullptr)).name());
  CParaSet null_text("t", static_cast<const char*>(nullptr));
  EXPECT_EQ(0, null_text.count());
  EXPECT_EQ(CParaSet::TYPE_STRING, null_text.type());
}

TEST(ParaSetKinds, AsnTypeCodes) {
  // The code getType reports for each kind, indexed by kind number; several kinds share one code.
  const int expected[] = {5, 9, 2, 4, 257, 48, 5, 48};
  for (int kind : kAllKinds) {
    CParaSet p;
    p.SetType(static_cast<CParaSet::ValueType>(kind));
    EXPECT_EQ(expected[kind], p.getType()) << "kind " << kind;
    EXPECT_EQ(kind == 0, p.isNull());
  }
}

// ---- scalar assignment -----------------------------------------------------

struct AssignCase {
  const char* op;
  int kind;
  int result;  // kind afterwards, or the FRexception thrown
  // Checked only when the assignment succeeds; a refused assignment must log nothing.
  bool warns;
};

class ParaSetAssign : public ::testing::TestWithParam<AssignCase> {};

TEST_P(ParaSetAssign, FollowsTheKindTable) {
  const AssignCase& c = GetParam();
  CParaSet p = MakeNode(c.kind);
  LogCapture cap;
  // ThrownBy gives 0 when the body throws nothing and the FRexception value otherwise, so one
  // lambda covers both outcomes.
  int thrown = ThrownBy([&] {
    std::string op = c.op;
    if (op == "char*") p = "v";
    if (op == "string") p = std::string("v");
    if (op == "int") p = 7;
    if (op == "double") p = 2.5;
  });
  // A negative result is an error code: the node keeps its kind and nothing is logged.
  if (c.result < 0) {
    EXPECT_EQ(c.result, thrown);
    EXPECT_EQ(c.kind, p.type());
    EXPECT_TRUE(cap.records().empty());
    return;
  }
  EXPECT_EQ(0, thrown);
  EXPECT_EQ(c.result, p.type());
  std::vector<LogRecord> r = cap.records();
  if (c.warns) {
    ASSERT_EQ(1u, r.size());
    // Only the std::string operator has its own prefix; every other warning row uses the int one.
    const std::string& prefix = std::string(c.op) == "string" ? kStringWarning : kIntWarning;
    EXPECT_EQ(prefix + std::to_string(c.kind), r[0].text);
    EXPECT_EQ(LOG_LEVEL_ERROR, r[0].level);
  } else {
    EXPECT_TRUE(r.empty());
  }
  switch (p.type()) {
    case CParaSet::TYPE_STRING: EXPECT_STREQ("v", p.asString()); break;
    case CParaSet::TYPE_INT: EXPECT_EQ(7, p.asInt()); break;
    case CParaSet::TYPE_DOUBLE:
      // An int given to a double node is stored as 7.0, and the node stays a double.
      EXPECT_EQ(std::string(c.op) == "int" ? 7.0 : 2.5, p.asDouble());
      break;
    default: ADD_FAILURE() << "unexpected kind";
  }
}

constexpr int kAssignErr = Tessel::CPARASET_ERR_INVALID_ASSIGNMENT;

// Read by operator: a C string is taken only by null and string nodes; a std::string is always
// taken and makes any node a string, warning unless the node was null or a string; an int is taken
// by all, keeps a double node a double and warns from kind 3 up; a double is taken only by null
// and double nodes.
INSTANTIATE_TEST_SUITE_P(
    AllKinds, ParaSetAssign,
    ::testing::Values(
        AssignCase{"char*", 0, 3, false}, AssignCase{"char*", 1, kAssignErr, false},
        AssignCase{"char*", 2, kAssignErr, false}, AssignCase{"char*", 3, 3, false},
        AssignCase{"char*", 4, kAssignErr, false}, AssignCase{"char*", 5, kAssignErr, false},
        AssignCase{"char*", 6, kAssignErr, false}, AssignCase{"char*", 7, kAssignErr, false},
        AssignCase{"string", 0, 3, false}, AssignCase{"string", 1, 3, true},
        AssignCase{"string", 2, 3, true}, AssignCase{"string", 3, 3, false},
        AssignCase{"string", 4, 3, true}, AssignCase{"string", 5, 3, true},
        AssignCase{"string", 6, 3, true}, AssignCase{"string", 7, 3, true},
        AssignCase{"int", 0, 2, false}, AssignCase{"int", 1, 1, false},
        AssignCase{"int", 2, 2, false}, AssignCase{"int", 3, 2, true},
        AssignCase{"int", 4, 2, true}, AssignCase{"int", 5, 2, true},
        AssignCase{"int", 6, 2, true}, AssignCase{"int", 7, 2, true},
        AssignCase{"double", 0, 1, false}, AssignCase{"double", 1, 1, false},
        AssignCase{"double", 2, kAssignErr, false}, AssignCase{"double", 3, kAssignErr, false},
        AssignCase{"double", 4, kAssignErr, false}, AssignCase{"double", 5, kAssignErr, false},
        AssignCase{"double", 6, kAssignErr, false}, AssignCase{"double", 7, kAssignErr, false}));

// Wider integers keep their low 32 bits and read back as a signed int: 0xFFFFFFFF gives -1,
// 0x100000005 gives 5, and 0xFFFFFFFF80000000 keeps 0x80000000, the smallest int.
TEST(ParaSetAssignWidth, UnsignedAndLongKeepTheLow32Bits) {
  CParaSet p;
  p = 4294967295u;
  EXPECT_EQ(CParaSet::TYPE_INT, p.type());
  EXPECT_EQ(-1, p.asInt());
  p = 0x100000005L;
  EXPECT_EQ(5, p.asInt());
  p = 0xFFFFFFFF80000000UL;
  EXPECT_EQ(std::numeric_limits<int>::min(), p.asInt());
  CParaSet d;
  d = 1.0;
  d = 3000000000u;  // a double node takes the 32-bit integer as a double
  EXPECT_EQ(CParaSet::TYPE_DOUBLE, d.type());
  // 3000000000 cut to a signed 32-bit value is 3000000000 - 4294967296 = -1294967296, which the
  // double node then stores.
  EXPECT_EQ(-1294967296.0, d.asDouble());
}

// Changing a struct into an integer changes only the kind: the children stay in the map and count
// reads 1 as for any scalar, until clear empties the map.
TEST(ParaSetAssignWidth, KindChangeKeepsChildrenOwned) {
  LogCapture cap;
  CParaSet p;
  p["a"]["b"] = 1;
  p[std::string("c")] = "x";
  p = 5;  // warns, becomes an integer
  EXPECT_EQ(CParaSet::TYPE_INT, p.type());
  EXPECT_EQ(1, p.count());
  EXPECT_EQ(2u, p.GetMapValue().size());
  CParaSet copy(p);  // hidden children are copied too
  EXPECT_EQ(2u, copy.GetMapValue().size());
  p.clear();
  EXPECT_TRUE(p.GetMapValue().empty());
}

// ---- resources ---------------------------------------------------------------

TEST(ParaSetResource, AssignedAsACopyFromEveryKind) {
  AsnDistinguishedResource res("NE=12,Board=3");
  for (int kind : kAllKinds) {
    CParaSet p = MakeNode(kind);
    // A null resource pointer is ignored for every kind, so the node keeps the kind MakeNode gave
    // it.
    p = static_cast<const AsnDistinguishedResource*>(nullptr);
    EXPECT_EQ(kind, p.type());
    p = &res;
    EXPECT_EQ(CParaSet::TYPE_RESID, p.type());
    ASSERT_NE(nullptr, p.asResID());
    // The node holds its own copy, not the caller's object.
    EXPECT_NE(&res, p.asResID());
    EXPECT_EQ("NE=12,Board=3", p.asResID()->GetText());
    // A resource node reports the struct type code, yet counts no children and has size 0.
    EXPECT_EQ(CParaSet::CODE_STRUCT, p.getType());
    EXPECT_EQ(0, p.count());
    EXPECT_EQ(0, p.size());
  }
}

TEST(ParaSetResource, ReplacedCopiedAndDestroyed) {
  AsnDistinguishedResource first("NE=1");
  AsnDistinguishedResource second("NE=2");
  CParaSet p("r");
  p = &first;
  p = &second;
  EXPECT_EQ("NE=2", p.asResID()->GetText());
  // Assigning the pointer the node already holds must keep the resource readable; the text is
  // unchanged afterwards.
  p = p.asResID();  // its own resource
  EXPECT_EQ("NE=2", p.asResID()->GetText());

  CParaSet copy(p);
  ASSERT_NE(nullptr, copy.asResID());
  EXPECT_NE(p.asResID(), copy.asResID());
  // The copy still reads NE=2 after the original changes, so it holds a separate resource.
  p.asResID()->SetText("NE=3");
  EXPECT_EQ("NE=2", copy.asResID()->GetText());

  CParaSet target;
  target["x"] = 1;
  // The target, a struct with child x, takes the resource as it reads now, "NE=3", and becomes a
  // resource node.
  target = p;
  EXPECT_EQ("NE=3", target.asResID()->GetText());

  LogCapture cap;
  p = 4;  // warns; the resource stays held but is no longer the value
  EXPECT_EQ(CParaSet::TYPE_INT, p.type());
  // asResID still returns the held resource after the kind change, but a copy of p has none, so
  // copying follows the kind rather than every stored field.
  EXPECT_NE(nullptr, p.asResID());
  EXPECT_EQ(nullptr, CParaSet(p).asResID());
  p.clear();
  EXPECT_EQ(nullptr, p.asResID());
}

// ---- assignment from typed values -------------------------------------------

struct TypedCase {
  const char* what;
  TEValue value;
  int category;  // CParaSet kind it lands in, or 0 for none
  int as_int;
  double as_double;
  // Expected raw octets for string results, read back through getBytes so zero octets count.
  std::string bytes;
};

std::vector<TypedCase> TypedCases() {
  // A text with a zero octet inside, to show that strings and blobs keep their full length.
  const std::string zeros("a\0b", 3);
  // Category 0 rows are values with no matching scalar kind: a decimal, dates, a typed null and an
  // empty value; they reset a scalar node instead of setting it.
  return {
      {"char", TEValue(RWDBValue('c')), 3, 0, 0, "c"},
      {"uchar", TEValue(RWDBValue(static_cast<unsigned char>(0))), 3, 0, 0, std::string(1, '\0')},
      {"string", TEValue(RWCString(zeros), false), 3, 0, 0, zeros},
      {"blob", TEValue(RWCString(zeros), true), 3, 0, 0, zeros},
      {"short", TEValue(static_cast<short>(-5)), 2, -5, 0, ""},
      {"ushort", TEValue(static_cast<unsigned short>(65535)), 2, 65535, 0, ""},
      {"tiny", TEValue(RWDBValue(static_cast<signed char>(-3))), 2, -3, 0, ""},
      {"int", TEValue(-70000), 2, -70000, 0, ""},
      {"uint", TEValue(4294967295u), 2, -1, 0, ""},
      {"long", TEValue(-9L), 2, -9, 0, ""},
      {"ulong", TEValue(10UL), 2, 10, 0, ""},
      {"longlong", TEValue(RWDBValue(11LL)), 2, 11, 0, ""},
      {"float", TEValue(1.5f), 1, 0, 1.5, ""},
      {"double", TEValue(0.25), 1, 0, 0.25, ""},
      {"decimal", TEValue(RWDBValue::decimal("1.5")), 0, 0, 0, ""},
      {"date", TEValue(RWDBValue(RWDate(1, 1, 2000))), 0, 0, 0, ""},
      {"datetime", TEValue(RWDBValue(RWDBDateTime(2000, 1, 1))), 0, 0, 0, ""},
      {"null int", TEValue(RWDBValue::null(RWDBValue::Int)), 0, 0, 0, ""},
      {"empty", TEValue(), 0, 0, 0, ""},
  };
}

TEST(ParaSetTypedValue, ByTypeCodeAndKind) {
  for (const TypedCase& c : TypedCases()) {
    for (int kind : kAllKinds) {
      SCOPED_TRACE(std::string(c.what) + " into kind " + std::to_string(kind));
      CParaSet p = MakeNode(kind);
      // Kinds up to TYPE_STRING (null, double, int, string) are the scalar ones; a typed value
      // into any other kind throws.
      const bool scalar_kind = kind <= CParaSet::TYPE_STRING;
      // A scalar node takes the value when it is null, already has the value's kind, or the value
      // has no kind; for example a short into a double node throws, although a plain unsigned int
      // assigned directly is taken.
      const bool takes = scalar_kind && (c.category == 0 || kind == 0 || kind == c.category);
      int thrown = ThrownBy([&] { p = c.value; });
      if (!takes) {
        EXPECT_EQ(Tessel::CPARASET_ERR_INVALID_ASSIGNMENT, thrown);
        EXPECT_EQ(kind, p.type());
        continue;
      }
      ASSERT_EQ(0, thrown);
      if (c.category == 0) {  // reset, kind unchanged
        EXPECT_EQ(kind, p.type());
        // A reset keeps the kind but leaves the integer at -1, the double at 0.0 and the text
        // empty, each read by switching kind.
        p.SetType(CParaSet::TYPE_INT);
        EXPECT_EQ(-1, p.asInt());
        p.SetType(CParaSet::TYPE_DOUBLE);
        EXPECT_EQ(0.0, p.asDouble());
        p.SetType(CParaSet::TYPE_STRING);
        EXPECT_EQ(0, p.count());
        continue;
      }
      EXPECT_EQ(c.category, p.type());
      if (c.category == CParaSet::TYPE_STRING) {
        std::string out;
        EXPECT_EQ(static_cast<int>(c.bytes.size()), p.getBytes(out));
        EXPECT_EQ(c.bytes, out);
      } else if (c.category == CParaSet::TYPE_INT) {
        EXPECT_EQ(c.as_int, p.asInt());
      } else {
        EXPECT_EQ(c.as_double, p.asDouble());
      }
    }
  }
}

TEST(ParaSetTypedValue, NullIntoIntegerNode) {
  CParaSet p("n", 12);
  // An empty value into an int node keeps it an int and not null, holding -1, which asString also
  // gives as text.
  p = TEValue();
  EXPECT_EQ(CParaSet::TYPE_INT, p.type());
  EXPECT_FALSE(p.isNull());
  EXPECT_EQ(-1, p.asInt());
  EXPECT_STREQ("-1", p.asString());
}

TEST(ParaSetTypedValue, DatabaseValueIsWrapped) {
  CParaSet p;
  // A bare RWDBValue follows the same rules as a typed value: a string fills a null node, and a
  // double into an int node throws.
  p = RWDBValue(RWCString("abc"));
  EXPECT_EQ(CParaSet::TYPE_STRING, p.type());
  EXPECT_STREQ("abc", p.asString());
  CParaSet q("q", 1);
  EXPECT_EQ(Tessel::CPARASET_ERR_INVALID_ASSIGNMENT, ThrownBy([&] { q = RWDBValue(2.5); }));
}

// ---- deep copy ---------------------------------------------------------------

TEST(ParaSetCopy, IsDeepAndCompact) {
  CParaSet src("src");
  std::string desc = "described";
  src.SetDesc(desc);
  // A table count is set to show that a copy does not take it while an assignment keeps the
  // target's own.
  src.SetTableCount(4);
  src["arr"][1] = 10;
  src["arr"][3] = "x";
  src["m"]["keep"] = 2.5;
  src["m"]["gone"] = 1;
  // clear leaves the name "gone" in the map with an empty entry, which the copy skips.
  src["m"].clear("gone");

  CParaSet copy(src);
  EXPECT_EQ("src", copy.name());
  EXPECT_EQ("described", copy.GetDesc());
  EXPECT_EQ(0, copy.GetTableCount());  // counts are not copied
  // Slots 0 and 2 of src["arr"] are empty, so the copy packs slots 1 and 3 into positions 0 and 1.
  ASSERT_EQ(2, copy["arr"].count());   // empty slots dropped
  EXPECT_EQ(10, copy["arr"][0].asInt());
  EXPECT_STREQ("x", copy["arr"][1].asString());
  EXPECT_EQ(1u, copy["m"].GetMapValue().size());  // empty entries skipped
  EXPECT_EQ(nullptr, copy.find("m.gone"));

  copy["m"]["keep"] = 9.0;
  copy["arr"][0] = 11;
  EXPECT_EQ(2.5, src["m"]["keep"].asDouble());
  EXPECT_EQ(10, src["arr"][1].asInt());
  // src keeps all four slots; only the copy is packed.
  EXPECT_EQ(4, src["arr"].count());

  CParaSet assigned("other");
  assigned.SetTableCount(7);
  assigned["old"] = 1;
  assigned = src;
  EXPECT_EQ("src", assigned.name());
  EXPECT_EQ(7, assigned.GetTableCount());  // an assigned node keeps its own
  // Assignment drops the target's old children and takes the source's name.
  EXPECT_EQ(nullptr, assigned.find("old"));
  EXPECT_EQ(2, assigned["arr"].count());
}

TEST(ParaSetCopy, FromItselfOrFromInside) {
  CParaSet p;
  p["a"][2] = 1;
  CParaSet& same = p;
  p = same;  // no change at all
  EXPECT_EQ(3, p["a"].count());

  // setValue from the node itself packs the three slots, two of them empty, into one, keeping the
  // value from slot 2.
  p.setValue(p);  // a copy of itself: compacted, nothing lost
  EXPECT_EQ(1, p["a"].count());
  EXPECT_EQ(1, p["a"][0].asInt());

  CParaSet tree;
  tree["x"]["y"] = 5;
  tree["z"] = 1;
  tree = tree["x"];  // the source lives inside the target
  // The node takes x's name and children and drops z, so the source's content has to outlive the
  // target losing its old children.
  EXPECT_EQ("x", tree.name());
  EXPECT_EQ(5, tree["y"].asInt());
  EXPECT_EQ(nullptr, tree.find("z"));
}

// ---- lookup ------------------------------------------------------------------

TEST(ParaSetLookup, CreatingPath) {
  CParaSet p;
  // A dotted key creates each missing level as a struct, which also turns the null root into a
  // struct.
  p["a.b.c"] = 5;
  EXPECT_EQ(CParaSet::TYPE_STRUCT, p.type());
  CParaSet* a = p.find("a");
  ASSERT_NE(nullptr, a);
  EXPECT_EQ("a", a->name());
  EXPECT_EQ(CParaSet::TYPE_STRUCT, a->type());
  EXPECT_EQ("b", a->find("b")->name());
  CParaSet* c = p.find("a.b.c");
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(CParaSet::TYPE_INT, c->type());
  EXPECT_EQ(5, c->asInt());
  EXPECT_EQ(&p["a"]["b"]["c"], c);
  EXPECT_TRUE(p.checkParaValid("a.b.c"));
  EXPECT_FALSE(p.checkParaValid("a.x"));
  // operator[] creates the node even though nothing is assigned to it.
  p["a.n"];
  EXPECT_FALSE(p.checkParaValid("a.n"));  // exists, not valued

  // Brackets are ordinary key characters here; a trailing dot adds nothing.
  p["k[1]"] = 1;
  EXPECT_EQ(1u, p.GetMapValue().count("k[1]"));
  // The empty part after a trailing dot is skipped, so both keys reach the same child.
  EXPECT_EQ(&p["a"], &p["a."]);
}

TEST(ParaSetLookup, NameOnAScalarMakesAStruct) {
  CParaSet p("p", 9);
  // A name lookup on an integer node switches its kind to struct but keeps the stored integer,
  // which SetType brings back.
  p["child"] = 1;
  EXPECT_EQ(CParaSet::TYPE_STRUCT, p.type());
  p.SetType(CParaSet::TYPE_INT);
  EXPECT_EQ(9, p.asInt());  // scalar fields untouched
}

TEST(ParaSetLookup, PositionsAndTheirErrors) {
  CParaSet p;
  // A position on a null node makes it an array of position + 1 slots, with earlier slots null and
  // the new child named "root".
  CParaSet& slot = p[3];
  EXPECT_EQ(CParaSet::TYPE_ARRAY, p.type());
  EXPECT_EQ(4, p.count());
  EXPECT_EQ("root", slot.name());
  EXPECT_EQ(nullptr, p.GetVctValue()[0]);
  EXPECT_EQ(&slot, p.GetVctValue()[3]);
  // A copy drops the three empty slots.
  EXPECT_EQ(1, CParaSet(p).count());

  // An array does not take a name, and a negative position is a data error, not a subscript error.
  EXPECT_EQ(Tessel::CPARASET_ERR_INVALID_ASSIGNMENT, ThrownBy([&] { p["x"]; }));
  EXPECT_EQ(Tessel::CPARASET_ERR_INVALID_DATA, ThrownBy([&] { p[-1]; }));

  CParaSet s;
  s["b"] = 1;
  s["a"] = 2;
  s["c"] = 3;
  // On a struct a position counts children in key order, not insertion order: keys b, a, c sort to
  // a, b, c, so a is at 0, c at 2, and 3 is past the end.
  EXPECT_EQ("a", s[0].name());
  EXPECT_EQ(3, s[2].asInt());
  EXPECT_EQ(Tessel::CPARASET_ERR_INVALID_SUBSCRIPT, ThrownBy([&] { s[3]; }));
  EXPECT_EQ(2, s.GetIndexByName("c"));
  // GetIndexByName looks only at the part before the first dot.
  EXPECT_EQ(2, s.GetIndexByName("c.d"));
  EXPECT_EQ(0, s.GetIndexByName(std::string("a")));
  EXPECT_EQ(-1, s.GetIndexByName("z"));
  EXPECT_EQ(-1, p.GetIndexByName("x"));  // not a struct

  s.clear("a");
  // The emptied entry keeps position 0, and indexing refills it with a new null child of the same
  // name.
  EXPECT_EQ("a", s[0].name());  // an emptied entry gets a fresh child
  EXPECT_TRUE(s[0].isNull());

  CParaSet scalar("v", 4);
  EXPECT_EQ(&scalar, &scalar[7]);  // other kinds answer with themselves
}

TEST(ParaSetLookup, FindWithPositions) {
  CParaSet p;
  p["ne"]["port"] = 1;
  p["ports"][2]["speed"] = 100;
  p["tbl"]["col"][3] = "v";
  p[std::string("sp ace")] = 2;

  struct Case {
    const char* path;
    bool found;
  } cases[] = {
      {"ne", true},          {"ne.port", true},       {"ports[2].speed", true},
      {"tbl.col[3]", true},  {"ports[ 2 ].speed", true}, {"sp ace", true},
      {"nx", false},         {"ne.px", false},        {"ports[3]", false},
      {"ports[-1]", false},  {"ne.port.deeper", false}, {"ports[2].x", false},
  };
  // Paths mix dotted names and bracketed positions; spaces inside brackets are allowed, while a
  // position past the end, a negative position or a name below a scalar is not found.
  for (const Case& c : cases) {
    EXPECT_EQ(c.found, p.find(c.path) != nullptr) << c.path;
  }
  EXPECT_EQ(100, p.find(std::string("ports[2].speed"))->asInt());

  // A named empty slot is filled, nothing else is created.
  const std::size_t names = p.GetMapValue().size();
  // find on an existing empty slot creates a child there; a missing path creates nothing, as the
  // unchanged key count shows.
  CParaSet* filled = p.find("ports[0]");
  ASSERT_NE(nullptr, filled);
  EXPECT_EQ("root", filled->name());
  EXPECT_EQ(filled, p["ports"].GetVctValue()[0]);
  EXPECT_EQ(nullptr, p.find("absent.path"));
  EXPECT_EQ(names, p.GetMapValue().size());

  CParaSet arr;
  arr[0] = 7;
  // A path that starts with a bracket addresses the node's own slot.
  EXPECT_EQ(7, arr.find("[0]")->asInt());
  // An empty path gives the node itself, a null path gives null.
  EXPECT_EQ(&arr, arr.find(""));
  EXPECT_EQ(nullptr, arr.find(static_cast<const char*>(nullptr)));
}

// ---- removal -----------------------------------------------------------------

TEST(ParaSetRemoval, ClearAndRemoveByName) {
  CParaSet p;
  p["a"] = 1;
  p["b"] = 2;
  // clear empties the child but keeps its name and position, so count stays 2 while find reports
  // it absent; remove then drops the name as well.
  EXPECT_TRUE(p.clear("a"));
  EXPECT_FALSE(p.clear("a"));  // already empty
  EXPECT_FALSE(p.clear(std::string("zz")));
  EXPECT_EQ(0, p.GetIndexByName("a"));
  EXPECT_EQ(nullptr, p.find("a"));
  EXPECT_EQ(2, p.count());

  EXPECT_TRUE(p.remove("a"));
  EXPECT_FALSE(p.remove("a"));
  EXPECT_EQ(-1, p.GetIndexByName("a"));
  EXPECT_TRUE(p.remove(std::string("b")));
  EXPECT_EQ(CParaSet::TYPE_STRUCT, p.type());  // kind stays with no child left
  EXPECT_EQ(0, p.count());
}

TEST(ParaSetRemoval, RemoveByPosition) {
  CParaSet arr;
  arr[0] = 0;
  arr[2] = 2;
  arr[3] = 3;
  EXPECT_EQ(Tessel::CPARASET_ERR_INVALID_DATA, ThrownBy([&] { arr.remove(-1); }));
  EXPECT_EQ(Tessel::CPARASET_ERR_INVALID_SUBSCRIPT, ThrownBy([&] { arr.remove(4); }));
  // Removing an empty slot returns true and changes nothing; removing a filled slot takes it out
  // and moves later slots down, so {0, empty, 2, 3} becomes {empty, 2, 3}.
  EXPECT_TRUE(arr.remove(1));  // empty slot: nothing changes
  EXPECT_EQ(4, arr.count());
  EXPECT_TRUE(arr.remove(0));
  ASSERT_EQ(3, arr.count());
  EXPECT_EQ(nullptr, arr.GetVctValue()[0]);
  EXPECT_EQ(2, arr[1].asInt());

  CParaSet s;
  s["b"] = 1;
  s["a"] = 2;
  EXPECT_EQ(Tessel::CPARASET_ERR_INVALID_SUBSCRIPT, ThrownBy([&] { s.remove(2); }));
  // On a struct the position follows key order, so position 0 removes "a", not "b", which was
  // inserted first.
  EXPECT_TRUE(s.remove(0));
  EXPECT_EQ(nullptr, s.find("a"));
  EXPECT_NE(nullptr, s.find("b"));

  CParaSet scalar("v", 1);
  // A scalar has nothing to remove, but a negative position still throws.
  EXPECT_FALSE(scalar.remove(0));
  EXPECT_EQ(Tessel::CPARASET_ERR_INVALID_DATA, ThrownBy([&] { scalar.remove(-2); }));
}

TEST(ParaSetRemoval, ClearKeepsIdentity) {
  CParaSet p("keep", 3);
  std::string desc = "d";
  p.SetDesc(desc);
  p.SetTableCount(2);
  p["x"][1] = "y";
  // clear keeps name, description and table count and drops the children; the old integer field
  // also survives.
  p.clear();
  EXPECT_EQ(CParaSet::TYPE_NULL, p.type());
  EXPECT_EQ("keep", p.name());
  EXPECT_EQ("d", p.GetDesc());
  EXPECT_EQ(2, p.GetTableCount());
  EXPECT_TRUE(p.GetMapValue().empty());
  p.SetType(CParaSet::TYPE_INT);
  EXPECT_EQ(3, p.asInt());
}

// ---- reading -----------------------------------------------------------------

TEST(ParaSetReading, AsStringFormats) {
  struct Case {
    double value;
    const char* text;
  } doubles[] = {
      {0.1, "0.1"},        {100.0, "100"},      {-2.5, "-2.5"},
      {123456789.0, "1.23457e+08"}, {1e-5, "1e-05"}, {0.0001, "0.0001"},
      {1.0 / 3, "0.333333"},
  };
  // Doubles print with six significant digits and an exponent for large or small values, in the
  // style of %g.
  for (const Case& c : doubles) {
    CParaSet p;
    p = c.value;
    EXPECT_STREQ(c.text, p.asString());
    EXPECT_EQ(CParaSet::TYPE_DOUBLE, p.type());
  }
  CParaSet i("i", -12);
  EXPECT_STREQ("-12", i.asString());
  CParaSet s;
  s["a"] = 1;
  // A struct or null node gives a null pointer, not an empty text.
  EXPECT_EQ(nullptr, s.asString());
  EXPECT_EQ(nullptr, CParaSet().asString());
}

TEST(ParaSetReading, NumbersCountsAndSizes) {
  struct Case {
    const char* text;
    int value;
  } texts[] = {{"42abc", 42}, {"abc", 0}, {"  -7", -7}, {"", 0}, {"4294967296", 0}};
  // The text is read as a leading number: leading spaces are skipped, trailing letters end it,
  // text without digits gives 0, and 4294967296, beyond int range, gives 0 too.
  for (const Case& c : texts) EXPECT_EQ(c.value, CParaSet("s", c.text).asInt()) << c.text;

  CParaSet d;
  d = 2.5;
  CParaSet i("i", 3);
  CParaSet s("s", "abcd");
  CParaSet a;
  a[4];
  CParaSet st;
  st["x"];
  CParaSet r;
  r.SetType(CParaSet::TYPE_RESID);
  CParaSet n;
  // Per kind: a double reads -1 as an int while an int reads as a double; count is the text length
  // or the slot or child count, and 1 for a scalar; size is 8 for a double, 4 for an int, and the
  // count otherwise; resources and null nodes have neither.
  struct Kind {
    CParaSet* node;
    int as_int;
    double as_double;
    int count;
    int size;
  } kinds[] = {
      {&d, -1, 2.5, 1, 8}, {&i, 3, 3.0, 1, 4},  {&s, 0, 0.0, 4, 4}, {&a, -1, 0.0, 5, 5},
      {&st, -1, 0.0, 1, 1}, {&r, -1, 0.0, 0, 0}, {&n, -1, 0.0, 0, 0},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.node->type());
    EXPECT_EQ(k.as_int, k.node->asInt());
    EXPECT_EQ(k.as_double, k.node->asDouble());
    EXPECT_EQ(k.count, k.node->count());
    EXPECT_EQ(k.size, k.node->size());
  }
}

TEST(ParaSetReading, ValueByKind) {
  CParaSet d;
  d = 0.5;
  EXPECT_EQ(RWDBValue::Double, d.value().type());
  EXPECT_EQ(0.5, d.value().asDouble());
  CParaSet i("i", 8);
  EXPECT_EQ(RWDBValue::Int, i.value().type());
  EXPECT_EQ(8, i.value().asInt());
  CParaSet s;
  s.setBytes(std::string("x\0y", 3));
  TEValue v = s.value();
  EXPECT_EQ(RWDBValue::String, v.type());
  EXPECT_EQ(std::string("x\0y", 3), v.asString().std());
  // The null kind and every kind above string throw a data error from value().
  for (int kind : {0, 4, 5, 6, 7}) {
    CParaSet p = MakeNode(kind);
    EXPECT_EQ(Tessel::CPARASET_ERR_INVALID_DATA, ThrownBy([&] { p.value(); })) << kind;
  }
}

// ---- byte strings ----------------------------------------------------------

TEST(ParaSetBytes, SetAndGetRawOctets) {
  unsigned char raw[] = {0x00, 0x01, 0x00, 0x02};
  CParaSet p;
  // Raw octets, zeros included, make a string node of the full length.
  p.setBytes(raw, 4);
  EXPECT_EQ(CParaSet::TYPE_STRING, p.type());
  EXPECT_EQ(4, p.count());
  EXPECT_EQ(4u, p.value().asBlob().length());

  struct Case {
    unsigned int length, offset;
    std::string copied;
  } cases[] = {
      {4, 0, std::string("\0\1\0\2", 4)}, {10, 1, std::string("\1\0\2", 3)},
      {2, 1, std::string("\1\0", 2)},     {4, 4, ""}, {4, 9, ""}, {0, 0, ""},
  };
  // getBytes copies at most length octets from offset, limited to what is left; an offset at or
  // past the end copies nothing, and length 10 from offset 1 copies the three octets that remain.
  for (const Case& c : cases) {
    char buf[8];
    std::memset(buf, 'Z', sizeof(buf));
    p.getBytes(buf, c.length, c.offset);
    EXPECT_EQ(c.copied, std::string(buf, c.copied.size()));
    EXPECT_EQ('Z', buf[c.copied.size()]);  // no terminator written
  }

  // A null buffer or a zero length leaves the stored text as it was.
  p.setBytes(nullptr, 3);
  p.setBytes(raw, 0);
  EXPECT_EQ(4, p.count());  // unchanged

  CParaSet i("i", 1);
  char buf[4] = {'Z', 'Z', 'Z', 'Z'};
  // On an integer node getBytes writes nothing into the buffer, and setBytes throws in both forms.
  i.getBytes(buf, 4, 0);
  EXPECT_EQ('Z', buf[0]);
  EXPECT_EQ(Tessel::CPARASET_ERR_INVALID_ASSIGNMENT, ThrownBy([&] { i.setBytes(raw, 4); }));
  EXPECT_EQ(Tessel::CPARASET_ERR_INVALID_ASSIGNMENT,
            ThrownBy([&] { i.setBytes(std::string("ab")); }));
}

TEST(ParaSetBytes, StringForms) {
  CParaSet p;
  EXPECT_EQ(3, p.setBytes(std::string("\0a\0", 3)));
  std::string out = "old";
  EXPECT_EQ(3, p.getBytes(out));
  EXPECT_EQ(std::string("\0a\0", 3), out);

  CParaSet i("i", 5);
  out = "keep";
  // On an int node getBytes returns 4, as size() does, and leaves the output untouched; a struct
  // returns 0.
  EXPECT_EQ(4, i.getBytes(out));
  EXPECT_EQ("keep", out);
  CParaSet st;
  st["a"];
  EXPECT_EQ(0, st.getBytes(out));
  EXPECT_EQ("keep", out);
}

}  // namespace
