// main() of the test programs: GoogleTest's, except that a program run as one
// part of its cases (GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX) does not hand that
// to the programs its cases start: a case that runs this program again for
// one case of its own must get that case, whatever part it falls in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class PartNotInherited : public ::testing::Environment {
 public:
  // Runs once the cases of this part are chosen, before the first.
  void SetUp() override {
    unsetenv("GTEST_TOTAL_SHARDS");
    unsetenv("GTEST_SHARD_INDEX");
    unsetenv("GTEST_SHARD_STATUS_FILE");
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new PartNotInherited);
  return RUN_ALL_TESTS();
}
