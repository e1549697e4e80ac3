/*
 * Registers command handlers with the task creator as objects are built. Each TModel_RegisterCmd
 * fills its command record, stores request and response factories only when they do not make the
 * empty-body type, and passes the record to the creator when one exists. A file-scope instance
 * registers command 9900001, which closes the process's database pool connections on the frame's
 * task manager.
 */
#include <tessel/messaging.h>

#include <tessel/trace.h>

#include <memory>

#include <tessel/platform/asn1/asn_null.h>
#include <tessel/platform/dbengine/db_engine.h>

namespace {

// True when `factory` makes the empty-body type.
bool MakesNull(AsnType* (*factory)()) {
  // A missing factory counts as not making the empty body, so it stays null as well.
  if (factory == nullptr) return false;
  // One object is built only to test its type, and the unique_ptr deletes it on return.
  std::unique_ptr<AsnType> made(factory());
  return dynamic_cast<AsnNull*>(made.get()) != nullptr;
}

}  // namespace

TModel_RegisterCmd::TModel_RegisterCmd(unsigned long cmdCode, AsnType* (*reqFactory)(),
                                       AsnType* (*respFactory)(), unsigned char taskMgrNo,
                                       QuorvGnlTask* (*taskFactory)(QuorvTaskMgr*),
                                       void (*handler)(AsnType*, AsnType*, QuorvGnlTask*),
                                       bool frameTaskMgr) {
  // With frameTaskMgr set, the taskMgrNo argument is ignored.
  m_info.taskMgrNo = frameTaskMgr ? Tessel::kFrameTaskMgrNo : taskMgrNo;
  m_info.cmdCode = cmdCode;
  m_info.taskFactory = taskFactory;
  // A factory that makes AsnNull is stored as null, the same as no factory, so such a command
  // carries no body.
  m_info.reqFactory = MakesNull(reqFactory) ? nullptr : reqFactory;
  m_info.respFactory = MakesNull(respFactory) ? nullptr : respFactory;
  m_info.reserved = 0;
  m_info.handler = handler;
  // With no creator instance, the record is filled but never registered.
  if (QuorvTaskCreator* creator = QuorvTaskCreator::Instance()) creator->RegisterCmd(m_info);
}

namespace {

// Command 9900001: close the connections of the process's database pool.
void ForceReleaseConnection(AsnType*, AsnType*, QuorvGnlTask*) {
  Tessel::Trace("Force release connection start");
  if (CVrelDBConnPoolMgr* engine = CVrelDBConnPoolMgr::Instance()) {
    engine->ForceReleaseConnection(1);
  }
  Tessel::Trace("Force release connection end");
}

// Built during static initialization, so registration relies on the creator being reachable at
// that point.
TModel_RegisterCmd g_forceReleaseConnection(9900001, nullptr, nullptr, Tessel::kFrameTaskMgrNo,
                                            CreateQuorvGnlTask, ForceReleaseConnection, true);

}  // namespace
