/*
 * Tests the process logger. A LogCapture records each call with its level, code, text and
 * location. The level set by SetLevel decides isBackDate unless a capture is active. SetFile
 * routes records to a file that is read after Destroy, and capture still sees records when the
 * file cannot be opened. Also covers the replaceAll and GetProcessName helpers, and a LogTask that
 * runs a function on a new thread.
 */
#include <tessel/platform/log/log_process.h>
#include <tessel/platform/log/log_task.h>
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

TEST(LogProcessTest, CaptureKeepsLevelCodeTextAndLocation) {
  LogCapture cap;
  LocationInfo here("file.cpp", "void f()", 12);
  LogProcess::Debug("d", here);
  LogProcess::Info("i", here);
  LogProcess::Warn("w", here);
  LogProcess::Error(0x42, "e", LocationInfo::getLocationUnavailable());

  std::vector<LogRecord> r = cap.records();
  ASSERT_EQ(r.size(), 4u);
  // Debug, Info, Warn and Error map to levels 2, 3, 4 and 5.
  const int levels[] = {2, 3, 4, 5};
  const char* texts[] = {"d", "i", "w", "e"};
  for (size_t i = 0; i < r.size(); ++i) {
    EXPECT_EQ(r[i].level, levels[i]);
    EXPECT_EQ(r[i].text, texts[i]);
  }
  EXPECT_EQ(r[0].file, "file.cpp");
  EXPECT_EQ(r[0].function, "void f()");
  EXPECT_EQ(r[0].line, 12);
  EXPECT_EQ(r[0].code, 0u);
  EXPECT_EQ(r[3].code, 0x42u);
  // getLocationUnavailable leaves the file empty.
  EXPECT_EQ(r[3].file, "");
  EXPECT_TRUE(cap.contains("w"));
  cap.clear();
  EXPECT_TRUE(cap.records().empty());
}

TEST(LogProcessTest, LevelThresholdGovernsIsBackDate) {
  int old = LogProcess::GetLevel();
  LogProcess::SetLevel(LOG_LEVEL_ERROR);
  EXPECT_FALSE(LogProcess::isBackDate(LOG_LEVEL_DEBUG));
  EXPECT_FALSE(LogProcess::isBackDate(LOG_LEVEL_WARN));
  EXPECT_TRUE(LogProcess::isBackDate(LOG_LEVEL_ERROR));
  {
    LogCapture cap;  // a capture sees every level
    EXPECT_TRUE(LogProcess::isBackDate(LOG_LEVEL_DEBUG));
  }
  LogProcess::SetLevel(LOG_LEVEL_DEBUG);
  EXPECT_TRUE(LogProcess::isBackDate(LOG_LEVEL_DEBUG));
  // The level is process-wide, so the old one is restored for later tests.
  LogProcess::SetLevel(old);
}

TEST(LogProcessTest, RotatingFileReceivesRecords) {
  tessel_test::TempDir dir;
  int old = LogProcess::GetLevel();
  LogProcess::SetLevel(LOG_LEVEL_DEBUG);
  LogProcess::SetFile(dir.file("quorv.log"));
  LogProcess::Error(7, "written to the file", LocationInfo::getLocationUnavailable());
  LogProcess::Info("info line", LocationInfo("a.cpp", "g", 3));
  LogProcess::Destroy();
  std::string content = tessel_test::ReadFile(dir.file("quorv.log"));
  EXPECT_NE(content.find("[code=0x7] written to the file"), std::string::npos) << content;
  EXPECT_NE(content.find("info line (a.cpp:3 g)"), std::string::npos) << content;
  // Clearing the file and restoring the level undo this test's global settings.
  LogProcess::SetFile("");
  LogProcess::SetLevel(old);
}

TEST(LogProcessTest, UnopenableFileFallsBackToStderr) {
  LogProcess::SetFile("/nonexistent-folder/x/y.log");
  LogCapture cap;
  LogProcess::Error(1, "still logged", LocationInfo::getLocationUnavailable());
  EXPECT_TRUE(cap.contains("still logged"));
  LogProcess::SetFile("");
}

TEST(LogProcessTest, ReplaceAllAndProcessName) {
  struct Case { const char* in; const char* from; const char* to; const char* out; };
  // Replacements are not rescanned, so each "a" in "aaa" becomes "aa", giving six; an empty
  // pattern, or one that is not found, leaves the text as it was.
  const Case cases[] = {
      {"a.b.c", ".", "::", "a::b::c"},
      {"aaa", "a", "aa", "aaaaaa"},
      {"abc", "", "x", "abc"},
      {"abc", "z", "x", "abc"},
      {"", "a", "b", ""},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    replaceAll(s, c.from, c.to);
    EXPECT_EQ(s, c.out) << c.in;
  }
  std::string name;
  EXPECT_EQ(GetProcessName(name), 0u);
  // Matches the name of the test binary.
  EXPECT_EQ(name, "test_platform_log");
}

int Double(void* arg) {
  int* v = static_cast<int*>(arg);
  *v *= 2;
  return 0;
}

TEST(LogTaskTest, RunsItsFunctionOnItsOwnThread) {
  int value = 21;
  LogTask task(&Double, &value, "doubler", 0);
  // The function runs on the new thread, and wait joins it before value is read.
  ASSERT_EQ(task.activate(THR_NEW_LWP | THR_JOINABLE, 1), 0);
  task.wait();
  EXPECT_EQ(value, 42);
  EXPECT_EQ(task.name(), "doubler");
  EXPECT_EQ(task.result(), 0);
}

}  // namespace
