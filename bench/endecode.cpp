// The descriptor-driven codec against protobuf's descriptor-driven
// DynamicMessage on the same content: 50 scalar fields (20 integers, 20
// texts, 10 reals), a nested sequence of three and an array of 1 000
// integers.  Both layouts are described at run time: ours by rows of a
// throw-away registry, protobuf's by a FileDescriptorProto built in code.
//   build  / serialise: the tree (a filled message) to octets
//   parse  / parse:     octets to a new tree (a new message)
//   fill+serialise:     DynamicMessage filled from the tree by reflection,
//                       then serialised, as build reads the tree itself
#include <tessel/endecode.h>

#include <benchmark/benchmark.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/scratch_install.h"
#include <tessel/platform/config/installation.h>
#include <tessel/platform/config/server_path.h>
#include <tessel/platform/dbengine/db_engine.h>
#include <tessel/platform/rwdb/rwdb.h>

namespace {

namespace pb = google::protobuf;
using Tessel::CEndeCode;
using Tessel::CParaSet;

// Layout ids of the registry rows. Each field row of the message sits under kMessage, and the row
// named "nested" takes kNested as its type, so the three rows under kNested give the nested
// sequence its layout. build and parse are both given kMessage.
const int kMessage = 3000;
const int kNested = 3001;
// Fixes the field count on both sides. Protobuf numbers field i as i + 1, so "nested" is field 51
// and "arr" is field 52; Fill reaches them as message->field(kScalars) and message->field(kScalars
// + 1).
const int kScalars = 50;
const int kArray = 1000;

// Field i of the message: integers, texts and reals in turn (i % 5: 0, 1 int;
// 2, 3 text; 4 real).
int ScalarKind(int i) {
  // For example, i = 10 gives k = 0 and kind 2; i = 7 gives k = 2 and kind 4; i = 9 gives k = 4
  // and kind 9. Over 50 fields this yields 20 integers, 20 texts and 10 reals.
  const int k = i % 5;
  return k < 2 ? 2 : (k < 4 ? 4 : 9);
}

// Yields "f00" to "f49", which fit the 8-byte buffer. The registry rows, the tree keys and the
// protobuf field names all use this function, so the three sets of names match.
std::string FieldName(int i) {
  char name[8];
  std::snprintf(name, sizeof name, "f%02d", i);
  return name;
}

// std::exit runs the atexit handlers, so once RemoveRoot is registered a failure still removes the
// scratch installation.
void Die(const char* what) {
  std::fprintf(stderr, "bench_endecode: %s\n", what);
  std::exit(1);
}

std::string g_root;

// The error code is ignored so that cleanup at exit never throws.
void RemoveRoot() {
  std::error_code ignored;
  std::filesystem::remove_all(g_root, ignored);
}

// Takes a new GuardConn for each statement. A null connection or an invalid result ends the
// process, with the SQL text as the message.
void Exec(const std::string& sql) {
  RWDBConnection* conn = nullptr;
  GuardConn guard(conn, CVrelDBConnPoolMgr::Instance()->GetDBConnMgr());
  if (conn == nullptr || !conn->executeSql(sql).isValid()) Die(sql.c_str());
}

// One layout row: owner id, 1-based position, name, type, typeExt and a last column fixed at -1.
// The name is placed between single quotes as it is, so it must not contain a quote.
void Row(int id, int seq, const std::string& name, int type, int typeExt) {
  Exec("insert into MCDB..bms_desc_Asn1ParaDesc values (" + std::to_string(id) + ", " +
       std::to_string(seq) + ", '" + name + "', " + std::to_string(type) + ", " +
       std::to_string(typeExt) + ", -1)");
}

CEndeCode* LoadCodec() {
  // Overwrite flag 0: a log level already set in the environment is kept.
  setenv("QUORV_LOG_LEVEL", "5", 0);
  QUORVcommon::InstallationOptions options;
  options.password = "Bench-endecode-1";
  if (!tessel_bench::CreateScratchInstallation("endecode", options, &g_root)) {
    Die("no scratch installation");
  }
  // Registered only after the installation exists, so RemoveRoot always has a root to remove.
  std::atexit(RemoveRoot);
  for (int i = 0; i < kScalars; ++i) Row(kMessage, i + 1, FieldName(i), ScalarKind(i), 0);
  Row(kMessage, kScalars + 1, "nested", kNested, 0);
  Row(kMessage, kScalars + 2, "arr", 257, 2);
  Row(kNested, 1, "a", 2, 0);
  Row(kNested, 2, "b", 4, 0);
  Row(kNested, 3, "c", 9, 0);
  return CEndeCode::Instance();
}

// Sample values: f05 (kind 2) gets 5007, f02 gets "value of field 2", and f04 gets 4 * 0.37 + 1/3,
// about 1.813.
CParaSet MakeTree() {
  CParaSet tree;
  for (int i = 0; i < kScalars; ++i) {
    CParaSet& f = tree[FieldName(i)];
    switch (ScalarKind(i)) {
      case 2: f = 1000 * i + 7; break;
      case 4: f = "value of field " + std::to_string(i); break;
      default: f = i * 0.37 + 1.0 / 3; break;
    }
  }
  tree["nested"]["a"] = 42;
  tree["nested"]["b"] = "nested text";
  tree["nested"]["c"] = 2.5;
  CParaSet& arr = tree["arr"];
  // The last element is 999 * 131 = 130869, well within int32 for protobuf's side.
  for (int i = kArray - 1; i >= 0; --i) arr[i] = i * 131;  // grows once
  return tree;
}

// The same layout for protobuf, proto3 (the array packed).
struct Proto {
  // The pool owns the built file, and message and nested point into it, so the descriptors are
  // valid only while this Proto lives.
  pb::DescriptorPool pool;
  pb::DynamicMessageFactory factory;
  const pb::Descriptor* message = nullptr;
  const pb::Descriptor* nested = nullptr;

  Proto() {
    pb::FileDescriptorProto file;
    file.set_name("bench_endecode.proto");
    file.set_syntax("proto3");
    pb::DescriptorProto* n = file.add_message_type();
    n->set_name("Nested");
    const char* nestedNames[] = {"a", "b", "c"};
    const pb::FieldDescriptorProto::Type nestedTypes[] = {pb::FieldDescriptorProto::TYPE_INT32,
                                                          pb::FieldDescriptorProto::TYPE_STRING,
                                                          pb::FieldDescriptorProto::TYPE_DOUBLE};
    for (int i = 0; i < 3; ++i) {
      pb::FieldDescriptorProto* f = n->add_field();
      f->set_name(nestedNames[i]);
      f->set_number(i + 1);
      f->set_type(nestedTypes[i]);
      f->set_label(pb::FieldDescriptorProto::LABEL_OPTIONAL);
    }
    pb::DescriptorProto* m = file.add_message_type();
    m->set_name("Message");
    for (int i = 0; i < kScalars; ++i) {
      pb::FieldDescriptorProto* f = m->add_field();
      f->set_name(FieldName(i));
      f->set_number(i + 1);
      f->set_label(pb::FieldDescriptorProto::LABEL_OPTIONAL);
      const int kind = ScalarKind(i);
      // The same kind mapping as ScalarKind, so field i has the matching type on both sides.
      f->set_type(kind == 2 ? pb::FieldDescriptorProto::TYPE_INT32
                            : kind == 4 ? pb::FieldDescriptorProto::TYPE_STRING
                                        : pb::FieldDescriptorProto::TYPE_DOUBLE);
    }
    pb::FieldDescriptorProto* nf = m->add_field();
    nf->set_name("nested");
    nf->set_number(kScalars + 1);
    nf->set_type(pb::FieldDescriptorProto::TYPE_MESSAGE);
    // The file sets no package, so "Nested" resolves to the top-level message added above.
    nf->set_type_name("Nested");
    nf->set_label(pb::FieldDescriptorProto::LABEL_OPTIONAL);
    pb::FieldDescriptorProto* af = m->add_field();
    af->set_name("arr");
    af->set_number(kScalars + 2);
    af->set_type(pb::FieldDescriptorProto::TYPE_INT32);
    af->set_label(pb::FieldDescriptorProto::LABEL_REPEATED);
    // BuildFile returns null for an invalid descriptor; the run then stops.
    if (pool.BuildFile(file) == nullptr) Die("protobuf descriptor");
    message = pool.FindMessageTypeByName("Message");
    nested = pool.FindMessageTypeByName("Nested");
  }

  // Each call makes a fresh message from the factory's prototype, owned by the caller.
  std::unique_ptr<pb::Message> New() { return std::unique_ptr<pb::Message>(factory.GetPrototype(message)->New()); }

  // Fills `msg` from the tree by reflection.
  void Fill(CParaSet& tree, pb::Message& msg) {
    // Relies on message->field(i) being the i-th declared field, which matches FieldName(i). The
    // array is filled with AddInt32, which appends, so a message that is not cleared would gain
    // 1000 more elements on each call.
    const pb::Reflection* r = msg.GetReflection();
    for (int i = 0; i < kScalars; ++i) {
      const pb::FieldDescriptor* f = message->field(i);
      // The map holds pointers and dereferences them unchecked, so every name must already be in
      // the tree, which MakeTree provides.
      CParaSet& v = *tree.GetMapValue()[FieldName(i)];
      switch (ScalarKind(i)) {
        case 2: r->SetInt32(&msg, f, v.asInt()); break;
        case 4: {
          std::string s;
          v.getBytes(s);
          r->SetString(&msg, f, std::move(s));
          break;
        }
        default: r->SetDouble(&msg, f, v.asDouble()); break;
      }
    }
    CParaSet& n = tree["nested"];
    pb::Message* nm = r->MutableMessage(&msg, message->field(kScalars), &factory);
    const pb::Reflection* nr = nm->GetReflection();
    nr->SetInt32(nm, nested->field(0), n["a"].asInt());
    nr->SetString(nm, nested->field(1), n["b"].asString());
    nr->SetDouble(nm, nested->field(2), n["c"].asDouble());
    const pb::FieldDescriptor* arr = message->field(kScalars + 1);
    for (CParaSet* e : tree["arr"].GetVctValue()) r->AddInt32(&msg, arr, e->asInt());
  }
};

CEndeCode* g_codec = nullptr;
Proto* g_proto = nullptr;

// Returns the whole 64 KiB buffer. Only the first `length` octets, taken from the end pointer
// minus the start, are the encoded message.
std::vector<unsigned char> BuildOnce(CParaSet& tree, int& length) {
  std::vector<unsigned char> buf(1 << 16);
  int remaining = static_cast<int>(buf.size());
  unsigned char* end = g_codec->build(tree, buf.data(), remaining, kMessage, -1, -1);
  if (end == nullptr) Die("build failed");
  length = static_cast<int>(end - buf.data());
  return buf;
}

// The tree is built once outside the loop, so only build is timed. remaining is restored to the
// full size before every call, so each build starts alike.
void BM_TesselBuild(benchmark::State& state) {
  CParaSet tree = MakeTree();
  std::vector<unsigned char> buf(1 << 16);
  for (auto _ : state) {
    int remaining = static_cast<int>(buf.size());
    unsigned char* end = g_codec->build(tree, buf.data(), remaining, kMessage, -1, -1);
    benchmark::DoNotOptimize(end);
  }
}

// Each iteration parses into a fresh tree from exactly `length` octets, so building the tree is
// part of the timing.
void BM_TesselParse(benchmark::State& state) {
  CParaSet tree = MakeTree();
  int length = 0;
  std::vector<unsigned char> octets = BuildOnce(tree, length);
  for (auto _ : state) {
    CParaSet back;
    int remaining = length;
    unsigned char* end = g_codec->parse(back, octets.data(), remaining, kMessage, -1, -1);
    if (end == nullptr) Die("parse failed");
    benchmark::DoNotOptimize(end);
  }
  state.counters["octets"] = length;
}

// The message is filled once, so only serialisation is timed; the octets counter reports the size
// of the last output.
void BM_ProtoSerialise(benchmark::State& state) {
  CParaSet tree = MakeTree();
  std::unique_ptr<pb::Message> msg = g_proto->New();
  g_proto->Fill(tree, *msg);
  std::string out;
  for (auto _ : state) {
    out.clear();
    msg->SerializeToString(&out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["octets"] = static_cast<double>(out.size());
}

void BM_ProtoFillSerialise(benchmark::State& state) {
  CParaSet tree = MakeTree();
  std::unique_ptr<pb::Message> msg = g_proto->New();
  std::string out;
  for (auto _ : state) {
    // Clear must come before Fill: without it, AddInt32 would lengthen the array by 1000 on every
    // iteration.
    msg->Clear();
    g_proto->Fill(tree, *msg);
    out.clear();
    msg->SerializeToString(&out);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_ProtoParse(benchmark::State& state) {
  CParaSet tree = MakeTree();
  std::unique_ptr<pb::Message> msg = g_proto->New();
  g_proto->Fill(tree, *msg);
  const std::string octets = msg->SerializeAsString();
  for (auto _ : state) {
    // A new message per parse, matching the fresh tree in BM_TesselParse.
    std::unique_ptr<pb::Message> back = g_proto->New();
    if (!back->ParseFromString(octets)) Die("protobuf parse failed");
    benchmark::DoNotOptimize(back.get());
  }
}

BENCHMARK(BM_TesselBuild);
BENCHMARK(BM_ProtoSerialise);
BENCHMARK(BM_ProtoFillSerialise);
BENCHMARK(BM_TesselParse);
BENCHMARK(BM_ProtoParse);

}  // namespace

int main(int argc, char** argv) {
  // Keep freed heap memory in the process, so that neither side pays for
  // page faults of a heap the other side's run trimmed.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // proto lives on main's stack, and RunWithRatios returns before it is destroyed, so g_proto
  // stays valid for every benchmark.
  g_codec = LoadCodec();
  Proto proto;
  g_proto = &proto;
  // Each row names the tessel run first and the protobuf run second.
  return tessel_bench::RunWithRatios(
      argc, argv,
      {
          {"build / serialise", "BM_TesselBuild", "BM_ProtoSerialise"},
          {"build / fill+serialise", "BM_TesselBuild", "BM_ProtoFillSerialise"},
          {"parse / parse", "BM_TesselParse", "BM_ProtoParse"},
      });
}
