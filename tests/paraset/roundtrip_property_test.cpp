// Round trip of random parameter trees through the common messages:
// tree -> message -> octets -> message -> tree, for the shapes the
// conversions carry back unchanged: no table, one table at the root, or
// several named tables; one-row tables of scalars and many-row tables of
// arrays; integer, text and real columns.
#include <gtest/gtest.h>
#include <tessel/para_asn.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>

#include "para_asn_util.h"

namespace {

using namespace para_asn_test;
using Tessel::AsnCommonRequest;
using Tessel::AsnCommonResponse;
using Tessel::CParaSet;

class TreeMaker {
 public:
  explicit TreeMaker(unsigned seed) : rng_(seed) {}

  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool Chance(int percent) { return Uniform(1, 100) <= percent; }

  int Int() {
    switch (Uniform(0, 5)) {
      case 0:
        return INT_MIN;
      case 1:
        return INT_MAX;
      case 2:
        return Uniform(-2, 2);
      default:
        return std::uniform_int_distribution<int>(INT_MIN, INT_MAX)(rng_);
    }
  }

  double Real() {
    static const double kSpecial[] = {0.0,
                                      -0.0,
                                      0.1,
                                      -1.5,
                                      1e300,
                                      4.9e-324,
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::min()};
    if (Chance(30)) return kSpecial[Uniform(0, sizeof kSpecial / sizeof kSpecial[0] - 1)];
    for (;;) {  // any bit pattern but NaN
      unsigned long long bits = std::uniform_int_distribution<unsigned long long>()(rng_);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      if (!std::isnan(d)) return d;
    }
  }

  // Any octets but zero (texts travel as C strings), empty included.
  std::string Text() {
    std::string s(Uniform(0, 20), ' ');
    for (char& c : s) c = static_cast<char>(Chance(80) ? Uniform(0x20, 0x7E) : Uniform(1, 255));
    return s;
  }

  // A key that is no path and no reserved name: [a-z0-9_-], not empty.
  std::string Name(std::set<std::string>* used) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789_-";
    for (;;) {
      std::string s(Uniform(1, 8), 'a');
      for (char& c : s) c = kChars[Uniform(0, sizeof kChars - 2)];
      if (used->insert(s).second) return s;
    }
  }

  // Columns of integers, texts or reals: scalars for one row, arrays of
  // `rows` elements otherwise.
  void Table(CParaSet& node) {
    const int rows = Chance(30) ? 1 : Uniform(2, 8);
    node["##RowCount"] = rows;
    std::set<std::string> names;
    const int columns = Uniform(1, 5);
    for (int c = 0; c < columns; ++c) {
      CParaSet& col = node[Name(&names)];
      const int kind = Uniform(0, 2);
      for (int k = 0; k < rows; ++k) {
        CParaSet& cell = rows == 1 ? col : col[k];
        if (kind == 0) {
          cell = Int();
        } else if (kind == 1) {
          cell = Text().c_str();
        } else {
          cell = Real();
        }
      }
    }
  }

  // "##TableCount" and the tables: none, one at the root, or named ones.
  void Tables(CParaSet& root) {
    const int shape = Uniform(0, 9);
    if (shape == 0) {
      root["##TableCount"] = 0;
    } else if (shape <= 4) {
      root["##TableCount"] = 1;
      Table(root);
    } else {
      const int n = Uniform(2, 4);
      root["##TableCount"] = n;
      std::set<std::string> names;
      for (int i = 0; i < n; ++i) Table(root[Name(&names)]);
    }
  }

  void Request(CParaSet& root) {
    root["##UserID"] = Int();
    if (Chance(50)) {
      AsnDistinguishedResource res;
      for (int i = Uniform(0, 3); i > 0; --i) res.AddRdn(Chance(50) ? "NE" : "Port", Text());
      root["##ResID"] = &res;
    }
    Tables(root);
  }

  void Response(CParaSet& root) {
    root["##retCode"] = Int();
    if (Chance(50)) root["##retCodeEx"] = Int();
    if (Chance(50)) root["##ver"] = Text().c_str();
    Tables(root);
  }

 private:
  std::mt19937 rng_;
};

// Message -> octets -> message; the second encoding must match the first.
template <class Msg>
bool ThroughOctets(Msg& sent, Msg* received) {
  const std::string octets = EncodePdu(sent);
  EXPECT_FALSE(octets.empty());
  if (!DecodePdu(*received, octets)) {
    ADD_FAILURE() << "decoding failed: " << Hex(octets);
    return false;
  }
  EXPECT_EQ(Hex(EncodePdu(*received)), Hex(octets));
  return true;
}

constexpr unsigned kSeed = 20261212;
constexpr int kTrees = 400;

// Random trees of `make` survive tree -> message -> octets -> message -> tree.
template <class Msg>
void TreesComeBackEqual(unsigned seed, void (TreeMaker::*make)(CParaSet&),
                        int (CParaSet::*toMsg)(Msg&), int (CParaSet::*toTree)(Msg&)) {
  TreeMaker maker(seed);
  for (int i = 0; i < kTrees; ++i) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", tree " + std::to_string(i));
    CParaSet tree;
    (maker.*make)(tree);
    Msg sent, received;
    ASSERT_EQ((tree.*toMsg)(sent), 0);
    ASSERT_TRUE(ThroughOctets(sent, &received));
    CParaSet back;
    ASSERT_EQ((back.*toTree)(received), 0);
    ASSERT_EQ(Diff(tree, back), "");
  }
}

TEST(RoundTripProperty, RequestTreesComeBackEqual) {
  TreesComeBackEqual<AsnCommonRequest>(kSeed, &TreeMaker::Request, &CParaSet::Para2CommonReqAsn,
                                       &CParaSet::CommonReqAsn2Para);
}

TEST(RoundTripProperty, ResponseTreesComeBackEqual) {
  TreesComeBackEqual<AsnCommonResponse>(kSeed + 1, &TreeMaker::Response,
                                        &CParaSet::Para2CommonRspAsn, &CParaSet::CommonRspAsn2Para);
}

// The other way round: a message of those shapes survives message -> tree
// -> message unchanged, octet for octet (schema items come back in key
// order, so the generated tables list their columns that way).
TEST(RoundTripProperty, MessagesComeBackOctetForOctet) {
  TreeMaker make(kSeed + 2);
  for (int i = 0; i < kTrees; ++i) {
    SCOPED_TRACE("seed " + std::to_string(kSeed + 2) + ", tree " + std::to_string(i));
    CParaSet tree;
    make.Response(tree);
    AsnCommonResponse first, second;
    ASSERT_EQ(tree.Para2CommonRspAsn(first), 0);
    CParaSet middle;
    ASSERT_EQ(middle.CommonRspAsn2Para(first), 0);
    ASSERT_EQ(middle.Para2CommonRspAsn(second), 0);
    ASSERT_EQ(Hex(EncodePdu(second)), Hex(EncodePdu(first)));
  }
}

}  // namespace
