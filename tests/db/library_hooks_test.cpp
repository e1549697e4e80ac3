// What the database layer installs below it when the library loads: the
// codec's descriptor loader, read from the registry.
#include <tessel/db.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/library_hooks.h"
#include "support/install_fixture.h"
#include "paraset/descriptor_loader.h"

namespace db_test {
namespace {

using Tessel::DescriptorRow;

// Loader tests on a fresh installation, with rows put into the registry table directly through
// SQL.
class DescriptorLoad : public InstallFixture {
 protected:
  // Runs one statement on a connection held by CDBConnectionGuard and reports only whether the
  // result is valid, so callers wrap it in ASSERT_TRUE.
  static bool Exec(const std::string& sql) {
    Tessel::CDBConnectionGuard guard;
    return guard.Connection().executeSql(sql).isValid();
  }
  // The rows of `rows` with an id of this test's own.
  static std::vector<DescriptorRow> Own(const std::vector<DescriptorRow>& rows) {
    std::vector<DescriptorRow> own;
    // The 9100 to 9199 range separates the rows this suite inserts from any the registry already
    // holds; input order is kept, so the loader's own ordering is what gets checked.
    for (const DescriptorRow& r : rows)
      if (r.id >= 9100 && r.id < 9200) own.push_back(r);
    return own;
  }
};

// Needs no fixture: loading the library alone must have installed LoadRegistryDescriptors as the
// codec's loader.
TEST(LibraryHooks, TheCodecsLoaderIsTheRegistrysOnceTheLibraryIsLoaded) {
  EXPECT_EQ(Tessel::GetDescriptorLoader(), &Tessel::LoadRegistryDescriptors);
}

TEST_F(DescriptorLoad, ReadsEveryFieldInIdAndSeqOrderAsStored) {
  struct Row {
    int id, seq;
    const char* name;
    int type, typeExt, msgType;
  };
  // Stored out of order, with a padded name and an id reused as a type, so the expected list below
  // checks ordering by id then seq and that every value passes through unchanged.
  const Row stored[] = {
      {9102, 2, "b", 4, 0, 0x81}, {9101, 1, "  a  ", 2, 0, -1},
      {9102, 1, "n", 257, 2, -1}, {9101, 2, "x", 9101, 0, 0xA1},
  };
  for (const Row& r : stored) {
    ASSERT_TRUE(Exec("insert into MCDB..bms_desc_Asn1ParaDesc values (" + std::to_string(r.id) +
                     ", " + std::to_string(r.seq) + ", '" + r.name + "', " +
                     std::to_string(r.type) + ", " + std::to_string(r.typeExt) + ", " +
                     std::to_string(r.msgType) + ")"));
  }
  std::vector<DescriptorRow> rows;
  // Zero means success; the vector receives every row of the table, narrowed to this test's range
  // next.
  ASSERT_EQ(0UL, Tessel::LoadRegistryDescriptors(rows));
  const std::vector<DescriptorRow> own = Own(rows);
  const Row expected[] = {
      {9101, 1, "  a  ", 2, 0, -1}, {9101, 2, "x", 9101, 0, 0xA1},
      {9102, 1, "n", 257, 2, -1},   {9102, 2, "b", 4, 0, 0x81},
  };
  ASSERT_EQ(own.size(), 4u);
  for (size_t i = 0; i < own.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(own[i].id, expected[i].id);
    EXPECT_EQ(own[i].seq, expected[i].seq);
    EXPECT_EQ(own[i].name, expected[i].name) << "the codec trims, not the loader";
    EXPECT_EQ(own[i].type, expected[i].type);
    EXPECT_EQ(own[i].typeExt, expected[i].typeExt);
    EXPECT_EQ(own[i].msgType, expected[i].msgType);
  }
}

TEST_F(DescriptorLoad, AFailedReadGivesItsCodeAndNoRows) {
  // With the table gone the read fails, and the loader must return a nonzero code and leave the
  // vector empty.
  ASSERT_TRUE(Exec("drop table MCDB..bms_desc_Asn1ParaDesc"));
  std::vector<DescriptorRow> rows;
  EXPECT_NE(0UL, Tessel::LoadRegistryDescriptors(rows));
  EXPECT_TRUE(rows.empty());
}

}  // namespace
}  // namespace db_test
