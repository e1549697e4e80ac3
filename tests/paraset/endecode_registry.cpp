/*
 * Creates one throw-away installation per process, fills its descriptor table with the rows of
 * TestDescriptors, and hands out the codec singleton. EnsureRegistry must run before ExecRegistry,
 * because it creates the installation and points the server path at it. Codec then replaces the
 * installed descriptor loader with a counting wrapper once per process, so a load that has not yet
 * happened is counted.
 */
#include "tests/paraset/endecode_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>

#include <tessel/platform/config/installation.h>
#include <tessel/platform/config/server_path.h>
#include <tessel/platform/dbengine/db_engine.h>
#include <tessel/platform/rwdb/rwdb.h>
#include "support/temp_dir.h"

namespace endecode_test {

// Built once, on the first call. The kPadded rows come with seq 2 before seq 1 and with padded
// names, so the build tests show whether loading sorts by seq and trims names.
const std::vector<DescRow>& TestDescriptors() {
  static const std::vector<DescRow> rows = {
      {kExample, 1, "id", 2, 0, -1},
      {kExample, 2, "name", 4, 0, -1},
      {kOptional, 1, "a", 2, 0, -1},
      {kOptional, 2, "opt", 2, 0, 0x80},
      {kMissingList, 1, "list", 257, 2, -1},
      {kMissingList, 2, "n", 2, 0, -1},
      {kWithNull, 1, "nil", 5, 0, -1},
      {kWithNull, 2, "x", 2, 0, -1},
      {kWrapped, 1, "v", 2, 0, 0xA1},
      {kIntList, 1, "arr", 257, 2, -1},
      {kOuter, 1, "in", kInner, 0, -1},
      {kOuter, 2, "b", 2, 0, 0x81},
      {kInner, 1, "a", 2, 0, -1},
      {kInner, 2, "b", 2, 0, 0x81},
      {kNamed, 1, "attrs", 257, 258, -1},
      {kNamed, 2, "one", 258, 0, -1},
      {kNamed, 3, "k", 2, 0, -1},
      {kTagged, 1, "w", 256, 0, 0xA2},
      {kTagged, 2, "p", 256, 0, 0x82},
      {kChain, 1, "v", 2, 0, -1},
      {kChain, 2, "next", kChain, 0, 0x80},
      {kReal, 1, "d", 9, 0, -1},
      {kPadded, 2, " name", 4, 0, -1},  // rows arrive out of order
      {kPadded, 1, "  id  ", 2, 0, -1},
      {kText, 1, "s", 4, 0, -1},
      {kText, 2, "n", 2, 0, -1},
  };
  return rows;
}

namespace {

struct Registry {
  tessel_test::TempDir dir;
};

// Set on the first EnsureRegistry call and never freed, so the installation directory stays for
// the whole process.
Registry* g_registry = nullptr;

}  // namespace

bool ExecRegistry(const std::string& sql) {
  RWDBConnection* conn = nullptr;
  GuardConn guard(conn, CVrelDBConnPoolMgr::Instance()->GetDBConnMgr());
  if (conn == nullptr) return false;
  RWDBResult result = conn->executeSql(sql);
  EXPECT_TRUE(result.isValid()) << sql << ": " << result.status().message();
  return result.isValid();
}

void EnsureRegistry() {
  if (g_registry != nullptr) return;
  g_registry = new Registry();  // lives as long as the process
  QUORVcommon::InstallationOptions options;
  options.password = "Endecode-1";
  std::string error;
  // On failure the ASSERT returns from this function with g_registry already set, so later calls
  // do not try again.
  ASSERT_EQ(0, QUORVcommon::CreateInstallation(g_registry->dir.path(), options, &error)) << error;
  ::setenv(kQuorvServerPathEnv, g_registry->dir.path().c_str(), 1);
  // One insert per row, with the values in the struct's field order; names go between quotes
  // unchanged.
  for (const DescRow& r : TestDescriptors()) {
    ASSERT_TRUE(ExecRegistry("insert into MCDB..bms_desc_Asn1ParaDesc values (" +
                             std::to_string(r.id) + ", " + std::to_string(r.seq) + ", '" + r.name +
                             "', " + std::to_string(r.type) + ", " + std::to_string(r.typeExt) +
                             ", " + std::to_string(r.msgType) + ")"));
  }
}

namespace {

std::atomic<int> g_loads{0};
Tessel::DescriptorLoader g_installed = nullptr;

unsigned long CountingLoader(std::vector<Tessel::DescriptorRow>& rows) {
  g_loads.fetch_add(1);
  return g_installed(rows);
}

}  // namespace

Tessel::CEndeCode* Codec() {
  EnsureRegistry();
  // A function-local static, so the wrap happens once even when several threads call; with no
  // loader installed nothing is wrapped and LoaderCalls stays 0.
  static const bool counted = [] {
    g_installed = Tessel::GetDescriptorLoader();
    if (g_installed != nullptr) Tessel::SetDescriptorLoader(&CountingLoader);
    return true;
  }();
  (void)counted;
  return Tessel::CEndeCode::Instance();
}

int LoaderCalls() { return g_loads.load(); }

Tessel::DescriptorLoader InstalledLoader() { return g_installed; }

}  // namespace endecode_test
