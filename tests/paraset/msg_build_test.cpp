// Command messages built from a tree: kind octet, length field and payload,
// the enlarged buffer, and the ways to get no message.
#include <tessel/endecode.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <tessel/platform/bus/cmd_msg.h>
#include "tests/paraset/endecode_registry.h"

namespace {

using Tessel::BMSParaSetEnCode;
using Tessel::CParaSet;
using namespace endecode_test;

struct MsgDeleter {
  void operator()(QuorvCmdMSG* msg) const { QuorvDeleteMsg(msg); }
};
using MsgPtr = std::unique_ptr<QuorvCmdMSG, MsgDeleter>;

// A kText tree whose encoding is exactly `octets` long (n = 1 takes three).
CParaSet TextTree(int octets) {
  // 5 header octets and 02 01 01, then the string's own header.
  int size = octets - 5 - 3 - 2;
  if (size >= 128) --size;
  if (size >= 256) --size;
  if (size >= 65536) --size;
  CParaSet tree;
  tree["s"] = std::string(static_cast<size_t>(size), 'q');
  tree["n"] = 1;
  return tree;
}

TEST(BMSParaSetEnCode, KindLengthAndPayloadByTheSizeOfTheEncoding) {
  EnsureRegistry();
  struct Case {
    int octets;
    unsigned char kind;
  } cases[] = {{100, 10}, {65486, 10}, {65487, 11}, {70000, 11}};
  for (const Case& c : cases) {
    CParaSet tree = TextTree(c.octets);
    MsgPtr msg(BMSParaSetEnCode(tree, kText));
    ASSERT_NE(msg, nullptr) << c.octets;
    const unsigned char* data = msg->Data();
    EXPECT_EQ(data[0], c.kind) << c.octets;
    EXPECT_EQ(quorvbus::Get32(data, quorvbus::kOffLength), static_cast<uint32_t>(c.octets + 2));
    EXPECT_EQ(QuorvMsgGetLength(msg.get()), static_cast<unsigned>(c.octets + 50));
    for (unsigned i = 1; i < 50; ++i) {
      if (i < 44 || i >= 48) {
        EXPECT_EQ(data[i], 0) << "header octet " << i;
      }
    }
    // The payload is what the codec writes for the tree.
    std::string expected(static_cast<size_t>(c.octets), '\0');
    int remaining = c.octets;
    unsigned char* out = reinterpret_cast<unsigned char*>(&expected[0]);
    ASSERT_EQ(Tessel::CEndeCode::Instance()->build(tree, out, remaining, kText, -1, -1),
              out + c.octets);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data) + 50, expected.size()), expected);
  }
}

TEST(BMSParaSetEnCode, NoMessage) {
  EnsureRegistry();
  CParaSet empty;
  EXPECT_EQ(BMSParaSetEnCode(empty, kText), nullptr) << "a TYPE_NULL tree";
  CParaSet tree = TextTree(100);
  EXPECT_EQ(BMSParaSetEnCode(tree, -1), nullptr);
  EXPECT_EQ(BMSParaSetEnCode(tree, 1900), nullptr) << "descriptor not loaded";
  CParaSet huge = TextTree(65486 * 64 + 1);
  EXPECT_EQ(BMSParaSetEnCode(huge, kText), nullptr) << "larger than the enlarged buffer";
  // A struct field that is an array: the tree's misuse error is caught.
  CParaSet arr;
  arr[0] = 1;
  EXPECT_EQ(BMSParaSetEnCode(arr, kText), nullptr);
}

TEST(BMSParaSetEnCode, AMessageThatCannotBeAllocatedIsNull) {
  EnsureRegistry();
  CParaSet tree = TextTree(100);
  QuorvCmdMSG::SetSizeLimit(149);
  QuorvCmdMSG* msg = BMSParaSetEnCode(tree, kText);
  QuorvCmdMSG::SetSizeLimit(0);
  EXPECT_EQ(msg, nullptr);
  QuorvDeleteMsg(msg);
}

}  // namespace
