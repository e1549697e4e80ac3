// A charset changed in one process is seen in the others over the bus.
#include <tessel/charset.h>
#include <tessel/messaging.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/bus_fixture.h"
#include <tessel/platform/asn1/asn1.h>
#include <tessel/platform/log/log_process.h>
#include "tests/charset/charset_peer.h"

namespace {

using namespace charset_peer;

// The set `peer` (type, handle) has cached for `devId`, or "<error N>".
std::string PeerCharset(unsigned int type, unsigned int handle, unsigned int devId) {
  Tessel::SMsgTarget target;
  target.procType = type;
  target.procHandle = handle;
  AsnInt req(devId);
  AsnOcts resp;
  const int rc = Tessel::SynSendMsg(target, kCmdGetCharset, req, &resp, 5);
  return rc == 0 ? resp.str() : "<error " + std::to_string(rc) + ">";
}

// Asks until the peer answers `want` (the event travels on its own).
std::string WaitForPeer(unsigned int type, unsigned int handle, unsigned int devId,
                        const std::string& want) {
  std::string got;
  for (int i = 0; i < 100 && (got = PeerCharset(type, handle, devId)) != want; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return got;
}

class CharsetAcrossProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus_.ok());
    TEEventMgrEx::Instance()->RegisterHandler(new Tessel::CRefreshHandle(Tessel::kFrameTaskMgrNo));
  }
  void TearDown() override {
    TEEventMgrEx::Instance()->WaitIdle(5000);
    TEEventMgrEx::Destroy();
  }
  tessel_test::BusFixture bus_{TESSEL_BUS_PEER};
};

TEST_F(CharsetAcrossProcesses, UpdateReachesTheDeviceProcessAndEveryCache) {
  ASSERT_NE(bus_.StartPeer(51, 0), nullptr);  // the device-update process
  ASSERT_NE(bus_.StartPeer(77, 1), nullptr);  // any other server process
  LogCapture capture;
  Tessel::DevCharsetMap update{{301, "gb18030"}, {kRefusedDev, "big5"}};
  EXPECT_EQ(Tessel::Charset::UpdateDevCharset(update), 0);
  // Only the refused device is traced: the other send succeeded.
  EXPECT_EQ(capture.texts(),
            std::vector<std::string>{"[Frame][UpdateDevCharset] SynSendMsg failure, iRet = 0, "
                                     "returnCode = " + std::to_string(kRefusedCode)});
  for (unsigned int type : {51u, 77u}) {
    const unsigned int handle = type == 51 ? 0 : 1;
    EXPECT_EQ(WaitForPeer(type, handle, 301, "GB18030"), "GB18030") << type;
    EXPECT_EQ(WaitForPeer(type, handle, kRefusedDev, "BIG5"), "BIG5") << type;
  }
  // The posting process refreshes through the bus like the others.
  ASSERT_TRUE(TEEventMgrEx::Instance()->WaitIdle(5000));
  EXPECT_EQ(Tessel::CDevCharset::Instance().GetCharset(301), "GB18030");
}

TEST_F(CharsetAcrossProcesses, NoDeviceProcessStillRefreshesTheOthers) {
  ASSERT_NE(bus_.StartPeer(77, 1), nullptr);
  LogCapture capture;
  Tessel::light_string name = "iso-8859-1";
  EXPECT_EQ(Tessel::Charset::UpdateDevCharset(302u, name), 0);
  bool traced = false;
  for (const std::string& t : capture.texts()) {
    traced |= t.rfind("[Frame][UpdateDevCharset] SynSendMsg failure, iRet = ", 0) == 0;
  }
  EXPECT_TRUE(traced);
  EXPECT_EQ(WaitForPeer(77, 1, 302, "ISO-8859-1"), "ISO-8859-1");
}

}  // namespace
