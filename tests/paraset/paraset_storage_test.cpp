// How nodes keep their names, children and memory: names of every length,
// key order and lookups, deep copies that share nothing, containers that
// survive assignment, nodes made on one thread and destroyed on another.
#include <tessel/paraset.h>

#include <cstddef>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Tessel::CParaSet;

void ExpectSameTree(CParaSet& a, CParaSet& b, const std::string& where);

// Both empty, or both holding the same tree.
void ExpectSameChild(CParaSet* a, CParaSet* b, const std::string& where) {
  // Both sides must agree on whether a slot is empty. An ASSERT here returns from this void
  // helper, so a mismatch stops the recursion before a null pointer is dereferenced.
  ASSERT_EQ(a == nullptr, b == nullptr) << where;
  if (a != nullptr) ExpectSameTree(*a, *b, where);
}

// Same names, kinds, values and shape; no node or resource shared.
void ExpectSameTree(CParaSet& a, CParaSet& b, const std::string& where) {
  // This check runs again at every level of the recursion, so any child node reachable from both
  // trees fails the comparison, not just a shared root.
  ASSERT_NE(&a, &b) << where;
  EXPECT_EQ(a.name(), b.name()) << where;
  // The type is asserted, not just expected, because the switch below reads each side's value
  // through the accessor for that type.
  ASSERT_EQ(a.type(), b.type()) << where;
  EXPECT_EQ(a.GetDesc(), b.GetDesc()) << where;
  switch (a.type()) {
    case CParaSet::TYPE_INT: EXPECT_EQ(a.asInt(), b.asInt()) << where; break;
    case CParaSet::TYPE_DOUBLE: EXPECT_EQ(a.asDouble(), b.asDouble()) << where; break;
    case CParaSet::TYPE_STRING: {
      std::string x, y;
      // String values are compared as the std::string filled by getBytes, not through asString.
      a.getBytes(x);
      b.getBytes(y);
      EXPECT_EQ(x, y) << where;
      break;
    }
    // Other kinds have no scalar value to compare. They are checked only through the vector and
    // map below, which are walked for every node whatever its type.
    default: break;
  }
  std::vector<CParaSet*>& va = a.GetVctValue();
  std::vector<CParaSet*>& vb = b.GetVctValue();
  ASSERT_EQ(va.size(), vb.size()) << where;
  for (std::size_t i = 0; i < va.size(); ++i) {
    ExpectSameChild(va[i], vb[i], where + "[" + std::to_string(i) + "]");
  }
  std::map<std::string, CParaSet*>& ma = a.GetMapValue();
  std::map<std::string, CParaSet*>& mb = b.GetMapValue();
  ASSERT_EQ(ma.size(), mb.size()) << where;
  // The two maps have equal size, so ib stays valid while ia runs. Since std::map is sorted,
  // walking both in step pairs the entries by key order.
  for (auto ia = ma.begin(), ib = mb.begin(); ia != ma.end(); ++ia, ++ib) {
    ASSERT_EQ(ia->first, ib->first) << where;
    ExpectSameChild(ia->second, ib->second, where + "." + ia->first);
  }
}

// ---- names -----------------------------------------------------------------

TEST(ParaSetNames, EveryLengthSurvivesCopyAssignmentAndRename) {
  // The lengths are 0, 1, 14, 15, 16, 100 and 10. The last is built with an explicit length so
  // that the NUL and the bytes after it stay in the name.
  const std::string names[] = {"",
                               "a",
                               "fourteen_chars",
                               "fifteen__chars!",
                               "sixteen___chars!",
                               std::string(100, 'n'),
                               std::string("nul\0inside", 10)};
  for (const std::string& name : names) {
    // The trace records the length, because the names themselves may not print readably.
    SCOPED_TRACE(name.size());
    CParaSet node("start");
    node.SetName(name);
    // Assigning a value must leave the name untouched.
    node = 5;
    EXPECT_EQ(name, node.name());

    CParaSet copy(node);
    EXPECT_EQ(name, copy.name());

    // The target starts with a long name, so each candidate must replace it, whichever way the
    // storage changes.
    CParaSet assigned("some other name longer than fifteen");
    assigned = node;
    EXPECT_EQ(name, assigned.name());

    // Renamed across the in-place limit both ways.
    copy.SetName("short");
    EXPECT_EQ("short", copy.name());
    copy.SetName(name);
    EXPECT_EQ(name, copy.name());
    EXPECT_EQ(name, node.name());

    // The source lies inside the target: the name moves out of a child.
    CParaSet parent("parent of a long-named child");
    parent["child"].SetName(name);
    parent["child"] = 1;
    // The source is a child of the target. The name must still come out right even though the
    // target's old children are replaced while the source is being read.
    parent = parent["child"];
    EXPECT_EQ(name, parent.name());
  }
}

// The keys are 1, 15 and 40 characters long.
TEST(ParaSetNames, ChildNamedAfterItsKeyWhateverItsLength) {
  CParaSet root;
  const std::string keys[] = {"k", "fifteen__chars!", std::string(40, 'k')};
  for (const std::string& key : keys) {
    root[key] = 1;
    EXPECT_EQ(key, root[key].name());
    EXPECT_EQ(key, root.find(key)->name());
  }
  CParaSet copy(root);
  for (const std::string& key : keys) EXPECT_EQ(key, copy[key].name());
}

// ---- key order and lookups ---------------------------------------------------

// Keys that order differently under a signed or a length-first comparison.
TEST(ParaSetKeys, LookupsAgreeWithTheMapOrder) {
  // Keys with bytes above 0x7f sort after plain ASCII when compared bytewise as unsigned. In
  // bytewise order "port10" < "port100" < "port9".
  const std::vector<std::string> keys = {"b",    "a",  "ab", "a\x7f", "a\x80", "a\xff", "\x80",
                                         "\xff", "B",  "aa", "abc",   "ab ",   "0",     "port10",
                                         "port9", "port100"};
  CParaSet root;
  for (std::size_t i = 0; i < keys.size(); ++i) root[keys[i]] = static_cast<int>(i);
  // Assigning to the same keys a second time must overwrite the entries; the size check below
  // proves nothing was duplicated.
  for (std::size_t i = 0; i < keys.size(); ++i) root[keys[i]] = static_cast<int>(i);  // no new entries

  std::map<std::string, CParaSet*>& map = root.GetMapValue();
  ASSERT_EQ(keys.size(), map.size());
  // std::set<std::string> orders by std::string comparison, which gives the reference order for
  // the node's map.
  const std::set<std::string> sorted(keys.begin(), keys.end());
  auto it = map.begin();
  for (const std::string& key : sorted) {
    EXPECT_EQ(key, it->first);
    ++it;
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    CParaSet* found = root.find(keys[i]);
    ASSERT_NE(nullptr, found) << i;
    EXPECT_EQ(static_cast<int>(i), found->asInt()) << i;
    // The index is the key's rank in sorted order. For example "0" (0x30) ranks 0, "B" (0x42)
    // ranks 1 and "a" (0x61) ranks 2.
    EXPECT_EQ(static_cast<int>(std::distance(sorted.begin(), sorted.find(keys[i]))),
              root.GetIndexByName(keys[i]));
  }
  // "a\x81" falls between "a\x80" and "a\xff", "port1" is a prefix of existing keys, and "abcd"
  // extends "abc". None of them exists.
  EXPECT_EQ(nullptr, root.find("a\x81"));
  EXPECT_EQ(nullptr, root.find("port1"));
  EXPECT_EQ(nullptr, root.find("abcd"));
  EXPECT_EQ(keys.size(), map.size());  // find never creates
}

TEST(ParaSetKeys, DeepPathsReachTheSameNodes) {
  CParaSet root;
  for (int i = 0; i < 200; ++i) {
    // Each dotted path builds three levels. Since i % 7 is used, the 200 ports spread over seven
    // top-level entries, ne0 to ne6.
    root["ne" + std::to_string(i % 7) + ".port" + std::to_string(i) + ".speed"] = i;
  }
  for (int i = 0; i < 200; ++i) {
    const std::string path = "ne" + std::to_string(i % 7) + ".port" + std::to_string(i) + ".speed";
    ASSERT_NE(nullptr, root.find(path)) << path;
    EXPECT_EQ(i, root.find(path)->asInt()) << path;
    // A creating lookup on an existing path must return the very node that find reports.
    EXPECT_EQ(&root[path], root.find(path)) << path;
  }
  EXPECT_EQ(7u, root.GetMapValue().size());
}

// ---- copies and containers ---------------------------------------------------

TEST(ParaSetStorage, DeepCopySharesNothing) {
  CParaSet src("src");
  std::string desc = "columns";
  src["tbl"].SetDesc(desc);
  for (int r = 0; r < 50; ++r) {
    // Each of the 50 rows fills three array columns of int, text and double; for example r = 3
    // stores 0.75 in load.
    src["tbl"]["id"][r] = r;
    src["tbl"]["name"][r] = ("row " + std::to_string(r)).c_str();
    src["tbl"]["load"][r] = r / 4.0;
  }
  src["tbl"]["##RowCount"] = 50;
  src["tree"]["a"]["b"]["c"] = "deep";
  src["tree"]["long key beyond the in-place limit"] = 3;
  src["tree"]["x"] = 1;
  src["tree"]["y"] = 2;
  src["tree"].clear("x");  // an empty entry at the front, one in the middle
  src["tree"]["m"] = 0;
  src["tree"].clear("m");

  // The copy is taken while the cleared entries x and m exist. It is compared against src only
  // after src removes them, so the copy is expected not to carry cleared entries.
  CParaSet copy(src);
  src["tree"].remove("x");
  src["tree"].remove("m");
  ExpectSameTree(src, copy, "src");

  // The target's own subtree "old" must disappear when it is assigned.
  CParaSet assigned("assigned");
  assigned["old"]["child"] = 1;
  assigned = copy;
  ExpectSameTree(copy, assigned, "copy");
}

// References to the target's map and vector are taken before the assignment and must still name
// its containers afterwards.
TEST(ParaSetStorage, ContainersOutliveAssignment) {
  CParaSet src("src");
  src["k"] = 1;
  src["v"][0] = 2;

  CParaSet target("target");
  std::map<std::string, CParaSet*>& map = target.GetMapValue();
  std::vector<CParaSet*>& vct = target.GetVctValue();
  target = src;
  EXPECT_EQ(&map, &target.GetMapValue());
  EXPECT_EQ(&vct, &target.GetVctValue());
  // The map holds only src's k and v.
  EXPECT_EQ(2u, map.size());

  CParaSet tree("tree");
  tree["inner"]["k"] = 3;
  tree["inner"]["v"][0] = 4;
  tree["other"] = 5;
  std::map<std::string, CParaSet*>& tree_map = tree.GetMapValue();
  // After this assignment, "other" must be gone and inner's children must sit directly under tree.
  tree = tree["inner"];  // copied aside first, then moved in
  EXPECT_EQ(&tree_map, &tree.GetMapValue());
  EXPECT_EQ(2u, tree_map.size());
  EXPECT_EQ(3, tree["k"].asInt());
  EXPECT_EQ(nullptr, tree.find("other"));
}

// AddRow puts into each column what a creating lookup by position followed
// by an assignment would: checked against exactly that, on tables whose
// columns are new, have gaps, are occupied, or are not arrays at all.
TEST(ParaSetStorage, AddRowEqualsLookupThenAssignment) {
  struct Case {
    const char* what;
    void (*table)(CParaSet&);
    int position;
  };
  // Each table shape is applied twice, once to the table that gets AddRow and once to the table
  // built by hand. Position 3 on new columns leaves slots 0 to 2 empty.
  const Case cases[] = {
      {"new columns", [](CParaSet&) {}, 0},
      {"past the end", [](CParaSet&) {}, 3},
      {"a gap", [](CParaSet& t) { t["id"][0] = 1; t["id"][2] = 3; }, 1},
      {"an occupied slot", [](CParaSet& t) { t["id"][0] = 1; t["id"][1] = "old"; }, 1},
      {"a scalar column", [](CParaSet& t) { t["id"] = 4; }, 0},
      {"a struct column", [](CParaSet& t) { t["id"]["a"] = 1; t["id"]["b"] = 2; }, 1},
  };
  auto fill_row = [](CParaSet& row) {
    row["id"] = 7;
    std::string desc = "described";
    row["s"]["a"] = 1.5;
    row["s"]["b"] = "x";
    row["s"].SetDesc(desc);
    // Only slot 2 of the row's own v is set, so slots 0 and 1 are empty.
    row["v"][2] = 5;  // copied compact
    row["e"] = 1;
    row.clear("e");  // an empty entry still makes its column
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CParaSet row("row");
    fill_row(row);

    CParaSet added("tbl");
    c.table(added);
    added.AddRow(c.position, row);

    CParaSet expected("tbl");
    c.table(expected);
    // For each row entry, a creating lookup by position is always made, but a value is assigned
    // only when the entry is not empty. So a cleared entry still creates its cell and leaves it
    // empty.
    for (auto& entry : row.GetMapValue()) {
      CParaSet& cell = expected[entry.first][c.position];
      if (entry.second != nullptr) cell = *entry.second;
    }
    // None of these tables has a row count, so one AddRow yields 1.
    expected["##RowCount"] = 1;
    ExpectSameTree(expected, added, "tbl");
  }
}

TEST(ParaSetStorage, NodesMadeOnOneThreadDieOnAnother) {
  // Each thread writes only its own slot. The joins below order those writes before any read.
  std::vector<std::unique_ptr<CParaSet>> trees(4);
  std::vector<std::thread> makers;
  for (std::size_t t = 0; t < trees.size(); ++t) {
    // t is captured by value because the loop variable keeps changing.
    makers.emplace_back([&trees, t] {
      auto tree = std::make_unique<CParaSet>("tree");
      for (int i = 0; i < 2000; ++i) (*tree)["n" + std::to_string(i % 13) + ".leaf" + std::to_string(i)] = i;
      trees[t] = std::move(tree);
    });
  }
  for (std::thread& m : makers) m.join();
  std::vector<std::thread> users;
  for (std::size_t t = 0; t < trees.size(); ++t) {
    users.emplace_back([&trees, t] {
      // Each user copies a neighbour's tree, so it reads nodes another thread made. Since 1999 %
      // 13 = 10, the last leaf sits at "n10.leaf1999".
      CParaSet copy(*trees[(t + 1) % trees.size()]);
      EXPECT_EQ(1999, copy.find("n10.leaf1999")->asInt());
    });
  }
  for (std::thread& u : users) u.join();
  trees.clear();  // every node freed by a thread that did not make it
}

}  // namespace
