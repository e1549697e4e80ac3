// The code-set converter on glibc iconv and the server's language.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <thread>
#include <vector>

#include <tessel/platform/config/server_path.h>
#include <tessel/platform/textconv/code_set_convert.h>
#include <tessel/platform/textconv/quorv_msg.h>
#include "tests/support/temp_dir.h"

namespace {

using namespace QUORVGlobalUtils;

const std::string kZhongWen = "\xe4\xb8\xad\xe6\x96\x87";  // 中文 in UTF-8
const std::string kGrin = "\xf0\x9f\x98\x80";              // U+1F600, outside GBK

// Source and target set names go to QUORVCodeSetConvert along with the input octets. result is the
// code expected back.
struct ConvertCase {
  const char* name;
  const char* from;
  const char* to;
  std::string in;
  int result;
  std::string out;  // expected on success
};

class Convert : public ::testing::TestWithParam<ConvertCase> {};

// What devices rely on, and how each kind of failure is told apart.
const ConvertCase kConvertCases[] = {
    {"ChineseToGbk", "UTF-8", "GBK", kZhongWen, CONVERT_OK, "\xd6\xd0\xce\xc4"},
    {"GbkToChinese", "GBK", "UTF-8", "\xd6\xd0\xce\xc4", CONVERT_OK, kZhongWen},
    {"GbkIsCodePage936Euro", "GBK", "UTF-8", "\x80", CONVERT_OK, "\xe2\x82\xac"},
    {"EuroToGbkIs80", "UTF-8", "GBK", "\xe2\x82\xac", CONVERT_OK, "\x80"},
    {"AsciiUnchanged", "UTF-8", "GBK", "abc 123", CONVERT_OK, "abc 123"},
    {"EmptyText", "UTF-8", "GBK", "", CONVERT_OK, ""},
    {"Latin1", "ISO-8859-1", "UTF-8", "caf\xe9", CONVERT_OK, "caf\xc3\xa9"},
    {"Gb18030HoldsWhatGbkCannot", "UTF-8", "GB18030", kGrin, CONVERT_OK, "\x94\x39\xfc\x36"},
    {"OutsideGbkFails", "UTF-8", "GBK", "a" + kGrin + "b", CONVERT_UNMAPPABLE, ""},
    {"EuroNotInLatin1", "UTF-8", "ISO-8859-1", "\xe2\x82\xac", CONVERT_UNMAPPABLE, ""},
    {"InvalidUtf8", "UTF-8", "GBK", "a\xff", CONVERT_INVALID_INPUT, ""},
    {"InvalidGbk", "GBK", "UTF-8", "\xd6\x20", CONVERT_INVALID_INPUT, ""},
    {"IncompleteUtf8Tail", "UTF-8", "GBK", "a\xe4\xb8", CONVERT_INCOMPLETE, ""},
    {"IncompleteGbkTail", "GBK", "UTF-8", "\xd6\xd0\xce", CONVERT_INCOMPLETE, ""},
    {"UnknownTarget", "UTF-8", "NO-SUCH-SET", "a", CONVERT_UNKNOWN_SET, ""},
    {"UnknownSource", "NO-SUCH-SET", "UTF-8", "a", CONVERT_UNKNOWN_SET, ""},
    {"EmptyNameIsNotTheLocale", "UTF-8", "", "a", CONVERT_UNKNOWN_SET, ""},
    {"NoIgnoreOption", "UTF-8", "GBK//IGNORE", kGrin, CONVERT_UNKNOWN_SET, ""},
    {"NoTranslitOption", "UTF-8", "ISO-8859-1//TRANSLIT", "\xe2\x82\xac", CONVERT_UNKNOWN_SET, ""},
};

// out starts as untouched so that each failing case shows it left alone, neither cleared nor half
// written.
TEST_P(Convert, ResultAndOutput) {
  const ConvertCase& c = GetParam();
  std::string out = "untouched";
  EXPECT_EQ(QUORVCodeSetConvert(c.from, c.to, c.in, out), c.result);
  EXPECT_EQ(out, c.result == CONVERT_OK ? c.out : std::string("untouched"));
}

// Case names come from the table. Failures are told apart as unmappable characters, invalid
// octets, a sequence cut off at the end, and unknown set names. An empty name and names carrying
// //IGNORE or //TRANSLIT count as unknown, not as the locale or as iconv options.
INSTANTIATE_TEST_SUITE_P(Facts, Convert, ::testing::ValuesIn(kConvertCases),
                         [](const ::testing::TestParamInfo<ConvertCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(ConvertInPlace, SameStringAsInputAndOutput) {
  std::string text = kZhongWen;
  // The same string serves as input and output in both directions, so the input must be fully read
  // before the output replaces it.
  ASSERT_EQ(QUORVCodeSetConvert("UTF-8", "GBK", text, text), CONVERT_OK);
  EXPECT_EQ(text, "\xd6\xd0\xce\xc4");
  ASSERT_EQ(QUORVCodeSetConvert("GBK", "UTF-8", text, text), CONVERT_OK);
  EXPECT_EQ(text, kZhongWen);
  // A failure leaves the shared string as it was.
  std::string bad = kZhongWen + kGrin;
  EXPECT_EQ(QUORVCodeSetConvert("UTF-8", "GBK", bad, bad), CONVERT_UNMAPPABLE);
  EXPECT_EQ(bad, kZhongWen + kGrin);
}

TEST(ConvertGrowth, OutputLongerThanTheFirstGuess) {
  // ASCII to UTF-16 doubles the length, past the first buffer.
  const std::string in(5000, 'x');
  std::string out;
  ASSERT_EQ(QUORVCodeSetConvert("UTF-8", "UTF-16LE", in, out), CONVERT_OK);
  // 5000 octets of x become 10000, two per character, and converting back gives the input.
  ASSERT_EQ(out.size(), 10000u);
  std::string back;
  ASSERT_EQ(QUORVCodeSetConvert("UTF-16LE", "UTF-8", out, back), CONVERT_OK);
  EXPECT_EQ(back, in);
}

TEST(ConvertGrowth, StatefulSetIsClosedProperly) {
  // ISO-2022-JP must return to ASCII at the end of the text.
  std::string jp, back;
  const std::string nihon = "\xe6\x97\xa5\xe6\x9c\xac";  // 日本
  ASSERT_EQ(QUORVCodeSetConvert("UTF-8", "ISO-2022-JP", nihon, jp), CONVERT_OK);
  // The last three octets are the escape back to ASCII, written only when the converter is flushed
  // at the end of the text.
  EXPECT_EQ(jp.substr(jp.size() - 3), "\x1b(B");
  ASSERT_EQ(QUORVCodeSetConvert("ISO-2022-JP", "UTF-8", jp, back), CONVERT_OK);
  EXPECT_EQ(back, nihon);
}

TEST(ConvertAfterFailure, NextConversionStartsClean) {
  std::string out;
  // The incomplete tail must leave no partial sequence behind, so the next call converts kZhongWen
  // cleanly.
  ASSERT_EQ(QUORVCodeSetConvert("UTF-8", "GBK", "a\xe4\xb8", out), CONVERT_INCOMPLETE);
  ASSERT_EQ(QUORVCodeSetConvert("UTF-8", "GBK", kZhongWen, out), CONVERT_OK);
  EXPECT_EQ(out, "\xd6\xd0\xce\xc4");
}

TEST(ConvertThreads, EachThreadConvertsOnItsOwn) {
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // Each thread counts into its own slot of failures, so no counter is shared. Texts differ by
    // thread and round: thread 2, round 7 appends 2007.
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 500; ++i) {
        std::string gbk, back;
        const std::string text = kZhongWen + std::to_string(t * 1000 + i);
        if (QUORVCodeSetConvert("UTF-8", "GBK", text, gbk) != CONVERT_OK ||
            QUORVCodeSetConvert("GBK", "UTF-8", gbk, back) != CONVERT_OK || back != text) {
          ++failures[t];
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

// ---- the server's language ----------------------------------------------------

class Language : public ::testing::Test {
 protected:
  // QUORVMsg is one shared instance, so SetUp points the server path at the fresh folder and
  // reloads. TearDown removes the variable and reloads again so later tests do not keep this
  // folder's language.
  void SetUp() override {
    ::setenv(kQuorvServerPathEnv, dir_.path().c_str(), 1);
    QUORVcommon::QUORVMsg::instance()->reload();
  }
  void TearDown() override {
    ::unsetenv(kQuorvServerPathEnv);
    QUORVcommon::QUORVMsg::instance()->reload();
  }
  void WriteConfig(const std::string& body) {
    // The reload is needed because the language is read once and kept until reload.
    dir_.write("etc/conf/sysconfigure.xml", "<sysconfigure>" + body + "</sysconfigure>");
    QUORVcommon::QUORVMsg::instance()->reload();
  }
  tessel_test::TempDir dir_;
};

TEST_F(Language, FromTheSystemConfiguration) {
  const struct {
    const char* body;
    const char* language;
  } cases[] = {
      {"<language>zh_CN</language>", "zh_CN"},
      {"<language> ja_JP </language>", "ja_JP"},
      {"<language></language>", "en_US"},
      {"<primaryFixIP>10.0.0.1</primaryFixIP>", "en_US"},
      {"<dbServers><language>zh_CN</language></dbServers>", "en_US"},  // only at the top
  };
  // Spaces around the name are trimmed, and an empty or missing language gives en_US. A language
  // element nested inside another element is not used.
  for (const auto& c : cases) {
    WriteConfig(c.body);
    EXPECT_EQ(QUORVcommon::QUORVMsg::instance()->getLanguage(), c.language) << c.body;
  }
}

TEST_F(Language, NoConfigurationFileMeansEnglish) {
  // The fresh folder has no sysconfigure.xml, so the default en_US is reported.
  EXPECT_EQ(QUORVcommon::QUORVMsg::instance()->getLanguage(), "en_US");
}

TEST_F(Language, ReadOnceUntilReload) {
  WriteConfig("<language>zh_CN</language>");
  EXPECT_EQ(QUORVcommon::QUORVMsg::instance()->getLanguage(), "zh_CN");
  // The file is rewritten without a reload, so the kept zh_CN is still reported until reload is
  // called.
  dir_.write("etc/conf/sysconfigure.xml", "<sysconfigure><language>fr_FR</language></sysconfigure>");
  EXPECT_EQ(QUORVcommon::QUORVMsg::instance()->getLanguage(), "zh_CN");
  QUORVcommon::QUORVMsg::instance()->reload();
  EXPECT_EQ(QUORVcommon::QUORVMsg::instance()->getLanguage(), "fr_FR");
}

}  // namespace
