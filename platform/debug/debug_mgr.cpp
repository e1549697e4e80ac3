#include <tessel/platform/debug/debug_mgr.h>

#include <ace/Guard_T.h>
#include <ace/Object_Manager.h>
#include <ace/Recursive_Thread_Mutex.h>

#include <atomic>
#include <sstream>

#include <tessel/platform/asn1/asn_type.h>
#include <tessel/platform/log/log_process.h>

QuorvDebugMgr* QuorvDebugMgr::m_pInstance = nullptr;

namespace {

std::atomic<QuorvDebugMgr*>& Published() {
  static std::atomic<QuorvDebugMgr*> instance{nullptr};
  return instance;
}

ACE_Recursive_Thread_Mutex& StaticLock() {
  return *ACE_Static_Object_Lock::instance();
}

}  // namespace

QuorvDebugMgr* QuorvDebugMgr::Instance() {
  QuorvDebugMgr* p = Published().load(std::memory_order_acquire);
  if (p == nullptr) {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(StaticLock());
    if (m_pInstance == nullptr) {
      m_pInstance = new QuorvDebugMgr();
      Published().store(m_pInstance, std::memory_order_release);
    }
    p = m_pInstance;
  }
  return p;
}

void QuorvDebugMgr::Destroy() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(StaticLock());
  Published().store(nullptr, std::memory_order_release);
  delete m_pInstance;
  m_pInstance = nullptr;
}

void QuorvDebugMgr::Trace(const char* module, int level, const std::string& text,
                          const AsnType* asn, bool /*flag1*/, bool /*flag2*/) {
  if (!LogProcess::isBackDate(LOG_LEVEL_DEBUG)) return;
  std::ostringstream record;
  record << '[' << (module != nullptr ? module : "") << "][" << level << ']' << text;
  if (asn != nullptr) asn->Print(record);
  LogProcess::Debug(record.str(), LocationInfo::getLocationUnavailable());
}
