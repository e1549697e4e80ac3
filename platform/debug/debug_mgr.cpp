/*
 * Keeps one lazily created QuorvDebugMgr published through an atomic slot, and turns each trace
 * into a single debug record, written only when LogProcess::isBackDate(LOG_LEVEL_DEBUG) is true.
 */
#include <tessel/platform/debug/debug_mgr.h>

#include <atomic>
#include <sstream>

#include <tessel/platform/asn1/asn_type.h>
#include <tessel/platform/log/log_process.h>
#include <tessel/platform/util/singleton.h>

// Mirrors the published pointer: set by the creating lambda and cleared after the delete in
// Destroy.
QuorvDebugMgr* QuorvDebugMgr::m_pInstance = nullptr;

namespace {

std::atomic<QuorvDebugMgr*>& Published() {
  static std::atomic<QuorvDebugMgr*> instance{nullptr};
  return instance;
}

}  // namespace

QuorvDebugMgr* QuorvDebugMgr::Instance() {
  return platform_util::SingletonInstance(Published(),
                                          [] { return m_pInstance = new QuorvDebugMgr(); });
}

void QuorvDebugMgr::Destroy() {
  platform_util::SingletonDestroy(Published(), [](QuorvDebugMgr* p) {
    delete p;
    m_pInstance = nullptr;
  });
}

void QuorvDebugMgr::Trace(const char* module, int level, const std::string& text,
                          const AsnType* asn, bool /*flag1*/, bool /*flag2*/) {
  if (!LogProcess::isBackDate(LOG_LEVEL_DEBUG)) return;
  std::ostringstream record;
  // A null module prints as empty brackets; module "db", level 3 and text "x" give "[db][3]x".
  record << '[' << (module != nullptr ? module : "") << "][" << level << ']' << text;
  if (asn != nullptr) asn->Print(record);
  LogProcess::Debug(record.str(), LocationInfo::getLocationUnavailable());
}
