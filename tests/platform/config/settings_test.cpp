// The settings service: groups, sub-groups and parameters of the settings
// file, and the one the installer writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <tessel/platform/config/installation.h>
#include <tessel/platform/config/server_path.h>
#include <tessel/platform/config/settings.h>
#include "support/temp_dir.h"

namespace {

using QUORVSetting::Setting;

// Each test gets a fresh temporary directory as the server path. The tests write
// `etc/conf/settings.xml` under it, and `Setting::instance()` is expected to see whatever that
// file holds at the moment of each call.
class SettingsTest : public ::testing::Test {
 protected:
  // Overwrite flag 1 replaces the previous test's directory; `TearDown` unsets the variable so no
  // later test inherits it.
  void SetUp() override { setenv(kQuorvServerPathEnv, dir_.path().c_str(), 1); }
  void TearDown() override { unsetenv(kQuorvServerPathEnv); }

  tessel_test::TempDir dir_;
};

// Nests `fm` and `sm` three groups deep. Only `fm` has a sub-group (`msgProcess`), and its
// `svctag` value " FM " carries spaces that the lookups below expect to be trimmed to "FM".
const char kSettings[] = R"(<settings>
  <group name="quorv"><group name="sac"><group name="services">
    <group name="fm"><param name="svctag"> FM </param>
      <group name="msgProcess"><param name="executableFile">fmproc</param></group></group>
    <group name="sm"><param name="svctag">SM</param></group>
  </group></group></group>
</settings>)";

TEST_F(SettingsTest, GroupsAndParametersByPath) {
  dir_.write("etc/conf/settings.xml", kSettings);
  Setting* s = Setting::instance();
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(s, Setting::instance());

  // Pre-filled with "stale" to prove that a successful call replaces the vector rather than
  // appending to it.
  std::vector<std::string> groups = {"stale"};
  EXPECT_EQ(Setting::SUCCESS, s->getGroupSubGroups("/quorv/sac/services/", groups));
  EXPECT_EQ((std::vector<std::string>{"fm", "sm"}), groups);
  // Leading and trailing slashes are both optional: "quorv/sac" resolves like "/quorv/sac/".
  EXPECT_EQ(Setting::SUCCESS, s->getGroupSubGroups("quorv/sac", groups));
  EXPECT_EQ((std::vector<std::string>{"services"}), groups);
  // A group that holds only parameters succeeds with an empty list; it is not NOT_FOUND.
  EXPECT_EQ(Setting::SUCCESS, s->getGroupSubGroups("/quorv/sac/services/sm", groups));
  EXPECT_TRUE(groups.empty());

  struct Case {
    const char* group;
    const char* param;
    int rc;
    const char* value;
  };
  // A parameter name may walk into sub-groups with '/'. Every NOT_FOUND row, including an unknown
  // group and an empty name, must leave the output string at "unchanged".
  const Case cases[] = {
      {"/quorv/sac/services/fm/", "svctag", Setting::SUCCESS, "FM"},
      {"/quorv/sac/services/fm/", "msgProcess/executableFile", Setting::SUCCESS, "fmproc"},
      {"/quorv/sac/services/sm/", "msgProcess/executableFile", Setting::NOT_FOUND, "unchanged"},
      {"/quorv/sac/services/xx/", "svctag", Setting::NOT_FOUND, "unchanged"},
      {"/quorv/sac/services/fm/", "", Setting::NOT_FOUND, "unchanged"},
  };
  for (const Case& c : cases) {
    // Labels any failure inside the loop with its group and parameter, e.g.
    // "/quorv/sac/services/xx/svctag".
    SCOPED_TRACE(std::string(c.group) + c.param);
    std::string value = "unchanged";
    EXPECT_EQ(c.rc, s->getParamValue(c.group, c.param, value));
    EXPECT_EQ(c.value, value);
  }
  // An absent group in a readable file is NOT_FOUND, kept apart from FILE_ERROR.
  EXPECT_EQ(Setting::NOT_FOUND, s->getGroupSubGroups("/quorv/none/", groups));
}

// Both a missing file and truncated XML must give FILE_ERROR, for each of the two lookup calls.
TEST_F(SettingsTest, MissingOrBrokenFile) {
  std::vector<std::string> groups;
  std::string value;
  EXPECT_EQ(Setting::FILE_ERROR, Setting::instance()->getGroupSubGroups("/quorv/", groups));
  dir_.write("etc/conf/settings.xml", "<settings><group");
  EXPECT_EQ(Setting::FILE_ERROR, Setting::instance()->getParamValue("/quorv/", "x", value));
}

// With default options the installer writes exactly one service, "tessel", with its executable and
// tag.
TEST_F(SettingsTest, InstallerWritesTheServiceOfTheTesselProgramOnce) {
  ASSERT_EQ(0, QUORVcommon::CreateInstallation(dir_.path(), QUORVcommon::InstallationOptions()));
  std::vector<std::string> groups;
  ASSERT_EQ(Setting::SUCCESS,
            Setting::instance()->getGroupSubGroups("/quorv/sac/services/", groups));
  EXPECT_EQ((std::vector<std::string>{"tessel"}), groups);
  std::string value;
  EXPECT_EQ(Setting::SUCCESS, Setting::instance()->getParamValue(
                                  "/quorv/sac/services/tessel/", "msgProcess/executableFile", value));
  EXPECT_EQ("tessel", value);
  EXPECT_EQ(Setting::SUCCESS,
            Setting::instance()->getParamValue("/quorv/sac/services/tessel/", "svctag", value));
  EXPECT_EQ("TESSEL", value);

  // An operator's settings survive a second installation.
  dir_.write("etc/conf/settings.xml", kSettings);
  // The second installation still returns 0 but must leave the existing file alone, so the groups
  // read back are `kSettings`' `fm` and `sm`.
  ASSERT_EQ(0, QUORVcommon::CreateInstallation(dir_.path(), QUORVcommon::InstallationOptions()));
  ASSERT_EQ(Setting::SUCCESS,
            Setting::instance()->getGroupSubGroups("/quorv/sac/services/", groups));
  EXPECT_EQ((std::vector<std::string>{"fm", "sm"}), groups);
}

}  // namespace
