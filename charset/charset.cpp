// Conversions between the server's UTF-8 and a device's character set, and
// the announcement of a device's new set.
#include <tessel/charset.h>
#include <tessel/messaging.h>

#include <tessel/platform/asnmods/asn_frame.h>
#include <tessel/platform/asnmods/emf_common.h>
#include <tessel/platform/textconv/code_set_convert.h>
#include <tessel/platform/textconv/quorv_msg.h>

namespace Tessel {

namespace {

// Process type, command and wait limit for the update request that UpdateDevCharset sends.
const unsigned int kDevUpdateProcType = 51;
const unsigned long kCmdUpdateDev = 19;
const int kUpdateTimeout = 60;

// The set to convert with: "DEFAULT" follows the server's language.
std::string ResolveSet(const char* op, const std::string& set) {
  // Any other name is returned unchanged; the cache stores names in upper case, so only this exact
  // spelling is resolved.
  if (set != "DEFAULT") return set;
  const std::string language = QUORVcommon::QUORVMsg::instance()->getLanguage();
  // For example, language zh_CN gives GBK and any other language gives ISO-8859-1.
  std::string resolved = language == "zh_CN" ? "GBK" : "ISO-8859-1";
  Trace("[%s] dev charset is default, strLan=%s, devCharset=%s", op, language.c_str(),
        resolved.c_str());
  return resolved;
}

}  // namespace

int Charset::NMSToNE(unsigned int devId, std::string& in, std::string& out) {
  const std::string stored = CDevCharset::Instance().GetCharset(devId).str();
  // The cache also returns UTF-8 for a device with no stored set, so text for such a device is
  // copied unchanged.
  if (stored == "UTF-8") {
    Trace("[NMSToNE] nm is as same as dev, devCharset=%s, iDevID=%d", stored.c_str(),
          static_cast<int>(devId));
    out = in;
    return 0;
  }
  const std::string set = ResolveSet("NMSToNE", stored);
  // The converter's result is returned as is; on a non-zero result `out` holds whatever the
  // converter left in it.
  int ret = QUORVGlobalUtils::QUORVCodeSetConvert("UTF-8", set, in, out);
  if (ret != 0) {
    Trace("[NMSToNE] QUORVCodeSetConvert failure, iDevID=%d, devCharset=%s, iRet=%d",
          static_cast<int>(devId), set.c_str(), ret);
  }
  return ret;
}

int Charset::NEToNMS(unsigned int devId, std::string& in, std::string& out) {
  const std::string stored = CDevCharset::Instance().GetCharset(devId).str();
  if (stored == "UTF-8") {
    Trace("[NEToNMS] dev is as same as nms, devCharset=%s, iDevID=%d", stored.c_str(),
          static_cast<int>(devId));
    out = in;
    return 0;
  }
  const std::string set = ResolveSet("NEToNMS", stored);
  // Same path as NMSToNE with source and target swapped, from the device's set to UTF-8.
  int ret = QUORVGlobalUtils::QUORVCodeSetConvert(set, "UTF-8", in, out);
  if (ret != 0) {
    Trace("[NEToNMS] QUORVCodeSetConvert failure, iDevID=%d, devCharset=%s, iRet=%d",
          static_cast<int>(devId), set.c_str(), ret);
  }
  return ret;
}

int Charset::UpdateDevCharset(unsigned int devId, light_string& charset) {
  DevCharsetMap one;
  // A one-entry map, so both overloads take the same path.
  one.emplace(devId, charset);
  return UpdateDevCharset(one);
}

int Charset::UpdateDevCharset(DevCharsetMap& charsets) {
  SMsgTarget target;
  target.procType = kDevUpdateProcType;
  target.procHandle = 0;
  target.attr = 1;
  AsnEmsIfUpdateDevReq request;
  asn_frame::AsnDevCharsetList list;
  for (const auto& entry : charsets) {
    request.iDevID = entry.first;
    // One request serves every device: its octet string is made on the first entry and overwritten
    // for each later one.
    if (request.charset == nullptr) request.charset = new AsnOcts();
    request.charset->Set(entry.second.data(), entry.second.size());
    AsnTopoRespMsg response;
    int ret = SynSendMsg(target, kCmdUpdateDev, request, &response, kUpdateTimeout);
    // A failed send or a non-zero return code is only traced; the device still goes into the event
    // list.
    if (ret != 0 || response.returnCode != 0) {
      Trace("[UpdateDevCharset] SynSendMsg failure, iRet = %d, returnCode = %d", ret,
            static_cast<int>(response.returnCode));
    }
    asn_frame::AsnDevCharset* item = list.Append();
    item->devID = entry.first;
    item->charset.Set(entry.second.data(), entry.second.size());
  }
  // All devices go out in one EVENT_DEV_CHARSET_CHANGED event, which CRefreshHandle::ReceiveEvent
  // turns into a cache refresh; without an event manager nothing is posted.
  if (TEEventMgrEx* mgr = TEEventMgrEx::Instance()) {
    mgr->PostEvent(EVENT_DEV_CHARSET_CHANGED, 0, new TEAsnEventParam(&list));
  }
  // The result is 0 whatever the sends returned.
  return 0;
}

}  // namespace Tessel
