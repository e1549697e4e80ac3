// Device character sets within one process: the compact string, the cache
// over the registry, the conversions, the refresh handler and the update.
#include <tessel/charset.h>
#include <tessel/messaging.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/install_fixture.h"
#include "base/block_pool.h"
#include <tessel/platform/asnmods/asn_frame.h>
#include <tessel/platform/bus/bus.h>
#include <tessel/platform/config/sys_configure.h>
#include <tessel/platform/dbengine/comm_db_engine.h>
#include <tessel/platform/dbengine/db_engine.h>
#include <tessel/platform/log/log_process.h>
#include <tessel/platform/rwdb/result.h>
#include <tessel/platform/textconv/code_set_convert.h>
#include <tessel/platform/textconv/quorv_msg.h>
#include "support/temp_dir.h"

namespace Tessel {
// Failures show the text, not the object's octets.
void PrintTo(const light_string& s, std::ostream* os) { *os << '"' << s.str() << '"'; }
}  // namespace Tessel

namespace {

using Tessel::CDevCharset;
using Tessel::Charset;
using Tessel::DevCharsetMap;
using Tessel::light_string;

const std::string kZhongWen = "\xe4\xb8\xad\xe6\x96\x87";  // 中文
// The same two characters as a GBK device holds them: 4 octets where UTF-8 uses 6, so a match
// shows a conversion took place.
const std::string kZhongWenGbk = "\xd6\xd0\xce\xc4";
const std::string kGrin = "\xf0\x9f\x98\x80";  // outside GBK

// How many buffers of the pool serving `octets`-sized requests are handed out now. The string
// tests compare it before and after a string lives to see it takes and gives back one buffer.
long Outstanding(unsigned int octets) {
  return Tessel::blockpool::View(Tessel::blockpool::PoolIndex(octets)).outstanding;
}

// ---- the compact string ----------------------------------------------------------

TEST(LightString, BufferIsLengthPlusOneRoundedToFourFromThePools) {
  // Each length needs one more octet for the terminating zero, rounded up to a multiple of four:
  // 3+1 gives 4, 4+1 gives 8, 7+1 gives 8, 8+1 gives 12, 126+1 gives 128.
  const struct {
    std::size_t length;
    unsigned int octets;  // of its buffer
  } cases[] = {{1, 4}, {3, 4}, {4, 8}, {5, 8}, {7, 8}, {8, 12}, {126, 128}};
  for (const auto& c : cases) {
    EXPECT_EQ(light_string::BufferChars(c.length), c.octets) << c.length;
    // Read before the string is built, so buffers held elsewhere do not change the comparison.
    const long before = Outstanding(c.octets);
    {
      light_string s(std::string(c.length, 'a'));
      EXPECT_EQ(s.size(), c.length);
      EXPECT_EQ(s.c_str()[c.length], '\0');
      EXPECT_EQ(Outstanding(c.octets), before + 1) << c.length;
    }
    // Leaving the scope must give the buffer back to the same pool.
    EXPECT_EQ(Outstanding(c.octets), before) << c.length;
  }
}

TEST(LightString, EmptyStringsShareOneBufferAndOwnNothing) {
  // Default, empty literal, null pointer and empty std::string must all point at one shared empty
  // buffer and take nothing from the pools.
  light_string a, b(""), c(static_cast<const char*>(nullptr)), d{std::string()};
  for (const light_string* s : {&a, &b, &c, &d}) {
    EXPECT_TRUE(s->IsSharedEmpty());
    EXPECT_EQ(s->c_str(), a.c_str());
    EXPECT_STREQ(s->c_str(), "");
  }
  light_string moved("GBK");
  light_string to(std::move(moved));
  // A moved-from string falls back to the shared empty buffer, so its c_str() stays usable.
  EXPECT_TRUE(moved.IsSharedEmpty());
  EXPECT_EQ(to, "GBK");
  // The string is two pointers in size.
  EXPECT_EQ(sizeof(light_string), 2 * sizeof(void*));
}

TEST(LightString, CopiesAreEqualAndOwnTheirBuffers) {
  light_string a("ISO-8859-1");
  light_string b(a);
  EXPECT_EQ(a, b);
  // A copy gets a buffer of its own, which is why assigning to b below leaves a unchanged.
  EXPECT_NE(a.c_str(), b.c_str());
  b = "GBK";
  EXPECT_EQ(a, "ISO-8859-1");
  EXPECT_EQ(b.str(), "GBK");
  EXPECT_TRUE(light_string("A") < light_string("B"));
  // Strings of different length compare unequal even when one is a prefix of the other.
  EXPECT_TRUE(light_string("AB") != light_string("A"));
}

// ---- the cache over the registry and the conversions --------------------------------

class DevCharsets : public db_test::InstallFixture {
 protected:
  void SetUp() override {
    InstallFixture::SetUp();
    // Reloaded so the message settings read the config of the fresh install rather than an earlier
    // test's.
    QUORVcommon::QUORVMsg::instance()->reload();
  }
  void TearDown() override {
    // Clears any query hook so it cannot fire in the next test.
    CVrelCommDBEngine::SetQueryHook({});
    QUORVcommon::QUORVMsg::instance()->reload();
    InstallFixture::TearDown();
  }
  // Writes the device row straight into the registry; the cache sees it only on a lookup that
  // misses.
  void Store(unsigned int devId, const std::string& charset) {
    Run("insert into MCDB.tbl_DevProperty (iDevID, strCharset) values (?, ?)",
        {RWDBValue(devId), RWDBValue(charset)});
  }
  void Remove(unsigned int devId) {
    Run("delete from MCDB.tbl_DevProperty where iDevID = ?", {RWDBValue(devId)});
  }
  // Borrows a connection through GuardConn for the statement. A failed ASSERT here leaves only
  // this helper, so callers go on running.
  void Run(const char* sql, const std::vector<RWDBValue>& values) {
    RWDBConnection* conn = nullptr;
    GuardConn guard(conn, CVrelDBConnPoolMgr::Instance()->GetDBConnMgr());
    ASSERT_NE(conn, nullptr);
    ASSERT_TRUE(conn->executeSql(sql, values).isValid()) << sql;
  }
  // Puts a language element just after the opening root tag of the config file, then reloads so
  // the server language is read again. The file must contain that tag.
  void SetLanguage(const std::string& language) {
    std::string xml = tessel_test::ReadFile(QUORVcommon::SysConfigure::configFilePath());
    const std::string open = "<sysconfigure>";
    const std::size_t at = xml.find(open);
    ASSERT_NE(at, std::string::npos);
    xml.insert(at + open.size(), "<language>" + language + "</language>");
    WriteConfigText(xml);
    QUORVcommon::QUORVMsg::instance()->reload();
  }
};

TEST_F(DevCharsets, StoredNamesAreCachedUpperCase) {
  Store(101, "utf-8");
  Store(102, "gbk");
  Store(103, "Default");
  const struct {
    unsigned int devId;
    const char* cached;
  } cases[] = {{101, "UTF-8"}, {102, "GBK"}, {103, "DEFAULT"}, {104, "UTF-8"}};
  for (const auto& c : cases) {
    EXPECT_EQ(CDevCharset::Instance().GetCharset(c.devId), c.cached) << c.devId;
  }
  // Cached: the registry is not asked again, even when the row goes.
  Remove(102);
  // Counted after the row is gone: the lookup of 102 must come from the cache without a query.
  const unsigned long queries = CVrelCommDBEngine::QueryCount();
  EXPECT_EQ(CDevCharset::Instance().GetCharset(102), "GBK");
  EXPECT_EQ(CVrelCommDBEngine::QueryCount(), queries);
}

TEST_F(DevCharsets, Utf8DeviceGetsACopyBothWays) {
  Store(111, "utf-8");
  LogCapture capture;
  std::string in = kZhongWen, out = "old";
  EXPECT_EQ(Charset::NMSToNE(111, in, out), 0);
  EXPECT_EQ(out, kZhongWen);
  out = "old";
  EXPECT_EQ(Charset::NEToNMS(111, in, out), 0);
  EXPECT_EQ(out, kZhongWen);
  // A UTF-8 device needs no conversion: the input is copied to the output and each direction logs
  // one trace.
  EXPECT_EQ(capture.texts(),
            (std::vector<std::string>{
                "[Frame][NMSToNE] nm is as same as dev, devCharset=UTF-8, iDevID=111",
                "[Frame][NEToNMS] dev is as same as nms, devCharset=UTF-8, iDevID=111"}));
}

TEST_F(DevCharsets, DeviceWithoutPropertyIsUtf8AndAskedAgainEachTime) {
  std::string in = "abc", out;
  unsigned long queries = CVrelCommDBEngine::QueryCount();
  for (int i = 0; i < 3; ++i) {
    out.clear();
    EXPECT_EQ(Charset::NMSToNE(121, in, out), 0);
    EXPECT_EQ(out, in);
    out.clear();
    EXPECT_EQ(Charset::NEToNMS(121, in, out), 0);
    EXPECT_EQ(out, in);
  }
  // Three rounds of two conversions make six queries: a device without a row is not cached, so
  // each call asks the registry.
  EXPECT_EQ(CVrelCommDBEngine::QueryCount(), queries + 6);
  // Once the device has a set, the next call finds it.
  Store(121, "gbk");
  in = kZhongWen;
  EXPECT_EQ(Charset::NMSToNE(121, in, out), 0);
  EXPECT_EQ(out, kZhongWenGbk);
}

// An empty name in the registry is no property: UTF-8, asked again, and
// found once the device has a set.
TEST_F(DevCharsets, EmptyStoredNameIsUtf8AndNotCached) {
  Store(125, "");
  const unsigned long queries = CVrelCommDBEngine::QueryCount();
  // Two lookups of an empty stored name cost two queries, as it is treated like no row.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(CDevCharset::Instance().GetCharset(125), "UTF-8");
  EXPECT_EQ(CVrelCommDBEngine::QueryCount(), queries + 2);
  std::string in = kZhongWen, out;
  EXPECT_EQ(Charset::NMSToNE(125, in, out), 0);
  EXPECT_EQ(out, kZhongWen);
  // Because the empty name was never cached, the next lookup reads the new GBK row.
  Remove(125);
  Store(125, "gbk");
  EXPECT_EQ(CDevCharset::Instance().GetCharset(125), "GBK");
}

TEST_F(DevCharsets, GbkDeviceConvertsBothWays) {
  Store(131, "GBK");
  std::string in = kZhongWen + " abc", gbk, back;
  LogCapture capture;
  ASSERT_EQ(Charset::NMSToNE(131, in, gbk), 0);
  EXPECT_EQ(gbk, kZhongWenGbk + " abc");
  ASSERT_EQ(Charset::NEToNMS(131, gbk, back), 0);
  // The ASCII part passes through unchanged, and a successful round trip logs nothing.
  EXPECT_EQ(back, in);
  EXPECT_TRUE(capture.texts().empty());
}

TEST_F(DevCharsets, ConversionFailureIsTracedAndReturned) {
  Store(141, "gbk");
  // On failure the output must keep its old text; the traces log the return codes as 2 for
  // unmappable and 4 for incomplete.
  std::string in = "a" + kGrin, out = "untouched";
  LogCapture capture;
  EXPECT_EQ(Charset::NMSToNE(141, in, out), QUORVGlobalUtils::CONVERT_UNMAPPABLE);
  EXPECT_EQ(out, "untouched");
  // The first octet of kZhongWenGbk on its own.
  std::string bad = "\xd6";  // half a GBK character
  EXPECT_EQ(Charset::NEToNMS(141, bad, out), QUORVGlobalUtils::CONVERT_INCOMPLETE);
  EXPECT_EQ(out, "untouched");
  EXPECT_EQ(capture.texts(),
            (std::vector<std::string>{
                "[Frame][NMSToNE] QUORVCodeSetConvert failure, iDevID=141, devCharset=GBK, iRet=2",
                "[Frame][NEToNMS] QUORVCodeSetConvert failure, iDevID=141, devCharset=GBK, iRet=4"}));
}

TEST_F(DevCharsets, DefaultFollowsTheServerLanguage) {
  // A stored "default" follows the server language: zh_CN gives GBK, any other language or none
  // gives ISO-8859-1. In the ISO-8859-1 cases a two-octet UTF-8 character becomes one octet.
  Store(151, "default");
  const struct {
    const char* language;  // null: none configured
    const char* set;
    std::string utf8, device;
  } cases[] = {
      {"zh_CN", "GBK", kZhongWen, kZhongWenGbk},
      {"en_US", "ISO-8859-1", "caf\xc3\xa9", "caf\xe9"},
      {"ja_JP", "ISO-8859-1", "caf\xc3\xa9", "caf\xe9"},
      {nullptr, "ISO-8859-1", "caf\xc3\xa9", "caf\xe9"},
  };
  for (const auto& c : cases) {
    if (c.language != nullptr) {
      SetLanguage(c.language);
    } else {
      // Rewrites the fixture's config without a language element, then reloads it.
      WriteConfig(config_);
      QUORVcommon::QUORVMsg::instance()->reload();
    }
    // With no language configured the trace names en_US, so the expected text uses it.
    const std::string language = c.language != nullptr ? c.language : "en_US";
    LogCapture capture;
    std::string in = c.utf8, out, back;
    ASSERT_EQ(Charset::NMSToNE(151, in, out), 0) << language;
    EXPECT_EQ(out, c.device) << language;
    ASSERT_EQ(Charset::NEToNMS(151, out, back), 0) << language;
    EXPECT_EQ(back, c.utf8) << language;
    const std::string tail = " dev charset is default, strLan=" + language + ", devCharset=" + c.set;
    EXPECT_EQ(capture.texts(),
              (std::vector<std::string>{"[Frame][NMSToNE]" + tail, "[Frame][NEToNMS]" + tail}));
  }
}

TEST_F(DevCharsets, RefreshUpperCasesAndReplaces) {
  Store(161, "gbk");
  EXPECT_EQ(CDevCharset::Instance().GetCharset(161), "GBK");
  DevCharsetMap update{{161, "big5"}, {162, "gb18030"}};
  // The refresh replaces 161's cached GBK and adds 162, both upper-cased, without the registry.
  EXPECT_EQ(CDevCharset::Instance().RefreshCharset(update), 0);
  EXPECT_EQ(CDevCharset::Instance().GetCharset(161), "BIG5");
  EXPECT_EQ(CDevCharset::Instance().GetCharset(162), "GB18030");
  std::string in = kGrin, out;
  EXPECT_EQ(Charset::NMSToNE(162, in, out), 0);
  // GB18030 can hold kGrin, which GBK cannot; the result is four octets.
  EXPECT_EQ(out, "\x94\x39\xfc\x36");
}

// A refresh that lands while a miss reads the registry is newer than what
// the registry gave: it stays, and the lookup answers it.
TEST_F(DevCharsets, RefreshDuringAMissIsNotOverwritten) {
  Store(171, "gbk");
  // The hook runs during the registry query of the miss, so the refresh lands between the query
  // and storing its result.
  CVrelCommDBEngine::SetQueryHook([] {
    DevCharsetMap newer{{171, "big5"}};
    CDevCharset::Instance().RefreshCharset(newer);
  });
  EXPECT_EQ(CDevCharset::Instance().GetCharset(171), "BIG5");
  CVrelCommDBEngine::SetQueryHook({});
  // With the hook gone, the cached BIG5 still answers; the older registry row did not replace it.
  EXPECT_EQ(CDevCharset::Instance().GetCharset(171), "BIG5");
}

TEST_F(DevCharsets, ManyThreadsLookUpAndRefreshAtOnce) {
  // Four threads make 200 lookups each over devices 180 to 189. Thread 0 also refreshes every 20th
  // iteration, ten times, with the same GBK value, so any other answer comes from the concurrent
  // access.
  for (unsigned int id = 180; id < 190; ++id) Store(id, "gbk");
  std::vector<std::thread> threads;
  // One counter per thread, so the threads never write the same counter.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 200; ++i) {
        const unsigned int id = 180 + static_cast<unsigned int>(i % 10);
        if (t == 0 && i % 20 == 0) {
          DevCharsetMap update{{id, "gbk"}};
          CDevCharset::Instance().RefreshCharset(update);
        }
        if (CDevCharset::Instance().GetCharset(id) != "GBK") ++wrong[t];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int w : wrong) EXPECT_EQ(w, 0);
}

// ---- the refresh handler -------------------------------------------------------------

TEAsnEventParam* ListParam(const std::vector<std::pair<int, std::string>>& entries) {
  asn_frame::AsnDevCharsetList list;
  for (const auto& e : entries) {
    asn_frame::AsnDevCharset* item = list.Append();
    item->devID = e.first;
    item->charset = e.second;
  }
  // The caller takes ownership of the returned param.
  return new TEAsnEventParam(&list);
}

TEST(RefreshHandle, EventsItIgnoresOrRefuses) {
  DevCharsetMap start{{201, "AAA"}};
  // Device 201 starts as AAA, and each case below must leave it so.
  CDevCharset::Instance().RefreshCharset(start);
  Tessel::CRefreshHandle handle(Tessel::kFrameTaskMgrNo);
  EXPECT_EQ(handle.GetTaskMgrNo(), Tessel::kFrameTaskMgrNo);
  AsnInt notAList(3);
  const struct {
    long eventId;
    TEAsnEventParam* param;
    int result;
    const char* trace;
  } cases[] = {
      {0x30000, ListParam({{201, "bbb"}}), 0,
       "[Frame][CRefreshHandle::ReceiveEvent] eventID is invalid, eventID = 196608"},
      {-1, ListParam({{201, "bbb"}}), 0,
       "[Frame][CRefreshHandle::ReceiveEvent] eventID is invalid, eventID = -1"},
      {0x30001, nullptr, 0, "[Frame][CRefreshHandle::ReceiveEvent] pParam is null, return."},
      {0x30001, new TEAsnEventParam(nullptr), TEAsnEventParam::kNotEncoded,
       "[Frame][CRefreshHandle::ReceiveEvent], pParam->GetAsnEvent failure, iRet = -1, return."},
      {0x30001, new TEAsnEventParam(&notAList), TEAsnEventParam::kDecodeFailed,
       "[Frame][CRefreshHandle::ReceiveEvent], pParam->GetAsnEvent failure, iRet = -2, return."},
  };
  for (const auto& c : cases) {
    // Frees each case's param, including the null one, when the iteration ends.
    std::unique_ptr<TEAsnEventParam> param(c.param);
    LogCapture capture;
    EXPECT_EQ(handle.ReceiveEvent(c.eventId, 0, param.get()), c.result) << c.trace;
    EXPECT_EQ(capture.texts(), std::vector<std::string>{c.trace});
    EXPECT_EQ(CDevCharset::Instance().GetCharset(201), "AAA") << c.trace;
  }
}

TEST(RefreshHandle, StoresTheListAndTheFirstNameOfARepeatedDevice) {
  Tessel::CRefreshHandle handle(Tessel::kFrameTaskMgrNo);
  std::unique_ptr<TEAsnEventParam> param(
      ListParam({{211, "gbk"}, {7, "big5"}, {212, "utf-8"}, {7, "gb18030"}}));
  LogCapture capture;
  EXPECT_EQ(handle.ReceiveEvent(0x30001, 0, param.get()), 0);
  EXPECT_TRUE(capture.texts().empty());
  EXPECT_EQ(CDevCharset::Instance().GetCharset(211), "GBK");
  EXPECT_EQ(CDevCharset::Instance().GetCharset(7), "BIG5");
  EXPECT_EQ(CDevCharset::Instance().GetCharset(212), "UTF-8");
}

// ---- announcing a new set without the bus --------------------------------------------

class LocalUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    // A local task manager and handler without the bus, so each send fails while the event still
    // reaches this process.
    ASSERT_NE(QuorvAddGnlTaskMgr(QuorvAppMgr::Instance(), Tessel::kFrameTaskMgrNo, 2), nullptr);
    ASSERT_EQ(TEEventMgrEx::Instance()->RegisterHandler(
                  new Tessel::CRefreshHandle(Tessel::kFrameTaskMgrNo)),
              0);
  }
  void TearDown() override {
    TEEventMgrEx::Instance()->WaitIdle(5000);
    QuorvAppMgr::Destroy();
    TEEventMgrEx::Destroy();
  }
};

TEST_F(LocalUpdate, EverySendFailsAndTheEventStillRefreshesThisProcess) {
  LogCapture capture;
  DevCharsetMap update{{222, "gb18030"}, {221, "gbk"}};
  // The update returns 0 even though both sends fail.
  EXPECT_EQ(Charset::UpdateDevCharset(update), 0);
  // The refresh arrives as an event, so the lookups wait for the event manager to go idle first.
  ASSERT_TRUE(TEEventMgrEx::Instance()->WaitIdle(5000));
  EXPECT_EQ(CDevCharset::Instance().GetCharset(221), "GBK");
  EXPECT_EQ(CDevCharset::Instance().GetCharset(222), "GB18030");
  const std::string failed = "[Frame][UpdateDevCharset] SynSendMsg failure, iRet = -1, returnCode = 0";
  std::vector<std::string> sendFailures;
  for (const std::string& t : capture.texts()) {
    if (t == failed) sendFailures.push_back(t);
  }
  // Two devices give two failure traces with iRet -1 and returnCode 0.
  EXPECT_EQ(sendFailures.size(), 2u);  // one per device
}

TEST_F(LocalUpdate, OneDeviceForm) {
  light_string name("iso-8859-1");
  // The one-device form announces a single set and refreshes this process the same way.
  EXPECT_EQ(Charset::UpdateDevCharset(231u, name), 0);
  ASSERT_TRUE(TEEventMgrEx::Instance()->WaitIdle(5000));
  EXPECT_EQ(CDevCharset::Instance().GetCharset(231), "ISO-8859-1");
}

}  // namespace
