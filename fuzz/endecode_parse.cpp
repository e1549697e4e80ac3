// The descriptor-driven codec's parse over untrusted octets.  The first
// octet picks a message descriptor; the rest is the message.  Whatever
// parse accepts must account for every octet it says it read, and build must
// write that tree back into octets that parse reads as the same tree.
//
// The descriptors live in a throw-away registry made at start-up.  Their
// fields are all optional (context tags, distinct within a descriptor), so
// that a field parse skipped over stays skipped after the tree is rebuilt;
// primitive fields keep their tags below 0xA0, where parse and build agree.
#include <tessel/endecode.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <tessel/platform/config/installation.h>
#include <tessel/platform/config/server_path.h>
#include <tessel/platform/dbengine/db_engine.h>
#include <tessel/platform/rwdb/rwdb.h>

namespace {

using Tessel::CEndeCode;
using Tessel::CParaSet;

struct Row {
  int id, seq;
  const char* name;
  int type, typeExt, msgType;
};

const Row kRows[] = {
    // A message with every kind of field.
    {2000, 1, "id", 2, 0, 0x80},
    {2000, 2, "name", 4, 0, 0x81},
    {2000, 3, "inner", 2001, 0, 0xA2},
    {2000, 4, "ints", 257, 2, 0xA3},
    {2000, 5, "attrs", 257, 258, 0xA4},
    {2000, 6, "named", 258, 0, 0xA5},
    {2000, 7, "tagged", 256, 0, 0xA6},
    {2000, 8, "reals", 257, 9, 0xA7},
    {2000, 9, "texts", 257, 4, 0xA8},
    {2000, 10, "structs", 257, 2001, 0xA9},
    {2000, 11, "any", 257, -1, 0xAA},
    {2000, 12, "chain", 2002, 0, 0xAB},
    // A nested sequence that may hold itself.
    {2001, 1, "a", 2, 0, 0x80},
    {2001, 2, "b", 4, 0, 0x81},
    {2001, 3, "more", 2001, 0, 0xA2},
    // A recursive chain.
    {2002, 1, "v", 2, 0, 0x80},
    {2002, 2, "next", 2002, 0, 0xA1},
    // Messages that are a single sequence-of.
    {2003, 1, "items", 257, 2001, -1},
    {2004, 1, "pairs", 257, 258, -1},
};

const int kMessages[] = {2000, 2001, 2002, 2003, 2004};

std::string g_root;

void RemoveRoot() {
  std::error_code ignored;
  if (!g_root.empty()) std::filesystem::remove_all(g_root, ignored);
}

bool Exec(const std::string& sql) {
  RWDBConnection* conn = nullptr;
  GuardConn guard(conn, CVrelDBConnPoolMgr::Instance()->GetDBConnMgr());
  return conn != nullptr && conn->executeSql(sql).isValid();
}

void Fail(const char* what) {
  std::fprintf(stderr, "endecode_parse: %s\n", what);
  std::abort();
}

// Exact text of a tree; empty entries are no data.
std::string Dump(CParaSet& node) {
  char buf[64];
  switch (node.type()) {
    case CParaSet::TYPE_INT:
      return std::to_string(node.asInt());
    case CParaSet::TYPE_DOUBLE:
      std::snprintf(buf, sizeof buf, "d%a", node.asDouble());
      return buf;
    case CParaSet::TYPE_STRING: {
      std::string bytes;
      node.getBytes(bytes);
      return "s" + std::to_string(bytes.size()) + ":" + bytes;
    }
    case CParaSet::TYPE_ARRAY: {
      std::string out = "[";
      for (CParaSet* c : node.GetVctValue()) out += (c == nullptr ? "-" : Dump(*c) + ",");
      return out + "]";
    }
    case CParaSet::TYPE_STRUCT: {
      std::string out = "{";
      for (auto& e : node.GetMapValue()) {
        if (e.second != nullptr) out += e.first + "=" + Dump(*e.second) + ",";
      }
      return out + "}";
    }
    default:
      return "null";
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QUORV_LOG_LEVEL", "6", 0);
  char templ[] = "/tmp/fuzz_endecode.XXXXXX";
  if (mkdtemp(templ) == nullptr) Fail("no scratch folder");
  g_root = templ;
  std::atexit(RemoveRoot);
  QUORVcommon::InstallationOptions options;
  options.password = "Fuzz-endecode-1";
  std::string error;
  if (QUORVcommon::CreateInstallation(g_root, options, &error) != 0) Fail(error.c_str());
  setenv(kQuorvServerPathEnv, g_root.c_str(), 1);
  for (const Row& r : kRows) {
    if (!Exec("insert into MCDB..bms_desc_Asn1ParaDesc values (" + std::to_string(r.id) + ", " +
              std::to_string(r.seq) + ", '" + r.name + "', " + std::to_string(r.type) + ", " +
              std::to_string(r.typeExt) + ", " + std::to_string(r.msgType) + ")")) {
      Fail("cannot store the descriptors");
    }
  }
  if (CEndeCode::Instance() == nullptr) Fail("no codec");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int message = kMessages[data[0] % (sizeof kMessages / sizeof kMessages[0])];
  std::vector<unsigned char> in(data + 1, data + size);
  const int length = static_cast<int>(in.size());
  CEndeCode* codec = CEndeCode::Instance();

  CParaSet tree;
  int remaining = length;
  unsigned char* end = codec->parse(tree, in.data(), remaining, message, -1, -1);
  if (end == nullptr) return 0;
  if (end < in.data() || end > in.data() + length) Fail("parse ended outside its input");
  if (remaining != length - static_cast<int>(end - in.data())) Fail("remaining disagrees with the end");
  if (end == in.data()) return 0;  // not a message of this descriptor

  // A single sequence-of message is read bare; build it the same way.
  const bool bare = message == 2003 || message == 2004;
  std::vector<unsigned char> out(static_cast<size_t>(length) * 4 + 64);
  int room = static_cast<int>(out.size());
  unsigned char* built = bare ? codec->build(tree, out.data(), room, 257, message == 2003 ? 2001 : 258, -1)
                              : codec->build(tree, out.data(), room, message, -1, -1);
  if (built == nullptr) Fail("build refused a tree that parse made");
  const int written = static_cast<int>(built - out.data());
  if (room != static_cast<int>(out.size()) - written) Fail("build's remaining disagrees");

  CParaSet again;
  int left = written;
  if (codec->parse(again, out.data(), left, message, -1, -1) != built || left != 0) {
    Fail("parse refused what build wrote");
  }
  if (Dump(tree) != Dump(again)) Fail("the tree changed on the way round");
  return 0;
}
