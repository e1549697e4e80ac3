// The handler that keeps this process's charset cache current.
#include <tessel/platform/asnmods/asn_frame.h>

#include <tessel/charset.h>

namespace Tessel {

CRefreshHandle::CRefreshHandle(unsigned int taskMgrNo) : TEEventHandlerEx(taskMgrNo) {}

CRefreshHandle::~CRefreshHandle() {}

// Other events and a null parameter are traced and return 0; only a failed decode or a failed
// refresh returns non-zero.
int CRefreshHandle::ReceiveEvent(long eventId, long /*arg*/, TEAsnEventParam* pParam) {
  if (eventId != EVENT_DEV_CHARSET_CHANGED) {
    Trace("[CRefreshHandle::ReceiveEvent] eventID is invalid, eventID = %ld", eventId);
    return 0;
  }
  if (pParam == nullptr) {
    Trace("[CRefreshHandle::ReceiveEvent] pParam is null, return.");
    return 0;
  }
  asn_frame::AsnDevCharsetList list;
  int ret = pParam->GetAsnEvent(list);
  if (ret != 0) {
    Trace("[CRefreshHandle::ReceiveEvent], pParam->GetAsnEvent failure, iRet = %d, return.", ret);
    return ret;
  }
  DevCharsetMap charsets;
  for (const asn_frame::AsnDevCharset& item : list) {
    // insert keeps the first name of a device listed twice
    charsets.insert(std::make_pair(static_cast<unsigned int>(item.devID.Value()),
                                   light_string(item.charset.str())));
  }
  // RefreshCharset stores the names in upper case and publishes all changes as one new snapshot;
  // an empty map leaves the cache unchanged.
  ret = CDevCharset::Instance().RefreshCharset(charsets);
  if (ret != 0) Trace("[CRefreshHandle::ReceiveEvent] RefreshCharset failure, iRet = %d", ret);
  return ret;
}

}  // namespace Tessel
