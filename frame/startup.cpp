#include <tessel/startup.h>

#include <tessel/charset.h>
#include <tessel/messaging.h>
#include <tessel/trace.h>

#include <ace/Guard_T.h>
#include <ace/OS_NS_stdlib.h>
#include <ace/Thread_Manager.h>

#include <memory>

#include "db/login_record.h"
#include "util/singleton.h"
#include <tessel/platform/bus/app_mgr.h>
#include <tessel/platform/bus/identity.h>
#include <tessel/platform/dbengine/db_engine.h>
#include <tessel/platform/debug/debug_mgr.h>
#include <tessel/platform/event/event_mgr.h>
#include <tessel/platform/log/log_process.h>
#include <tessel/platform/security/sac_instance.h>
#include <tessel/platform/security/trace_client.h>

namespace Tessel {

namespace {

const unsigned short kMainController = 3001;
const long kStartUpEvent = 0x30000;

// Overwrites a secret in place, keeping its length.  Volatile, so that the
// stores are not dropped as dead before the string frees its memory.
void WipeCC(std::string& text) {
  volatile char* p = text.empty() ? nullptr : &text[0];
  for (std::size_t i = 0; i < text.size(); ++i) p[i] = static_cast<char>(0xCC);
}

// Wipes the super user and password of a login record when it ends.
template <typename Record>
class LoginRecordWiper {
 public:
  explicit LoginRecordWiper(Record& record) : m_record(record) {}
  ~LoginRecordWiper() {
    WipeCC(m_record.superUser);
    WipeCC(m_record.superPassword);
  }
  LoginRecordWiper(const LoginRecordWiper&) = delete;
  LoginRecordWiper& operator=(const LoginRecordWiper&) = delete;

 private:
  Record& m_record;
};

}  // namespace

std::atomic<CFrameTaskMgr*> CFrameTaskMgr::m_pInstance{nullptr};

CFrameTaskMgr::CFrameTaskMgr() {
  const int threads = QuorvGetProcId() == kMainController ? 50 : 10;
  QuorvAppMgr* app = QuorvAppMgr::Instance();
  std::unique_ptr<QuorvGnlTaskMgr> mgr(
      new QuorvGnlTaskMgr(app, ACE_Thread_Manager::instance(), kFrameTaskMgrNo, threads));
  if (mgr->Start() == 0) {
    Trace("Initialize frame task manager fail!\n");
    QuorvAppMgr::Destroy();
    mgr.reset();
    m_bStartFailed = true;  // Instance ends the process once the lock is released
    return;
  }
  // Owned by the application manager from here; one that cannot take it
  // (its number already in use) is of no use to anyone.
  if (app != nullptr && app->TMInsertTaskMgr(mgr.get(), true) != 0) m_pTaskMgr = mgr.release();
}

CFrameTaskMgr* CFrameTaskMgr::Instance() {
  CFrameTaskMgr* failed = nullptr;
  CFrameTaskMgr* frame = SingletonInstance(m_pInstance, [&failed]() -> CFrameTaskMgr* {
    CFrameTaskMgr* made = new CFrameTaskMgr();
    if (!made->m_bStartFailed) return made;
    failed = made;  // not published
    return nullptr;
  });
  // Exit-time teardown destroys the static-object lock: it must not be held.
  if (failed != nullptr) {
    delete failed;
    ACE_OS::exit(1);
  }
  return frame;
}

void CFrameTaskMgr::Destroy() {
  SingletonDestroy(m_pInstance, [](CFrameTaskMgr* p) { delete p; });
}

void Init() {
  // Requests reach the process once it can serve them, on every way out.
  struct ServeOnReturn {
    ~ServeOnReturn() {
      if (QuorvAppMgr* app = QuorvAppMgr::Current()) app->StartServing();
    }
  } serveOnReturn;
  CFrameTaskMgr::Instance();
  TEEventMgr* events = TEEventMgr::Instance();
  if (events == nullptr) return;
  events->PostEvent(kStartUpEvent, 0, nullptr);
  if (QuorvGetProcId() == kMainController) return;  // no charset refresh there

  MCDBLoginRecord record;
  if (FillMCDBLoginRecord(record) != 0) return;
  LoginRecordWiper<MCDBLoginRecord> wiper(record);
  TEEventMgrEx* extended = TEEventMgrEx::Instance();
  if (extended == nullptr) return;
  TELoginRecord login{record.accessLib, record.serviceName, record.superUser,
                      record.superPassword, record.dbName};
  LoginRecordWiper<TELoginRecord> loginWiper(login);
  extended->SetLoginRecord(login);
  extended->RegisterHandler(new CRefreshHandle(kFrameTaskMgrNo));  // the manager owns it
}

void DestroyQuorv() {
  QuorvAppMgr::Destroy();
  QuorvDebugMgr::Destroy();
  QUORVsac::QUORVInstance::cleanup();
  QUORVcommon::TraceClient::Destroy();
  VrelClearDBEngineEnv();
  LogProcess::Destroy();  // last: the steps above may still log
}

}  // namespace Tessel
