/*
 * Joins the bus in three steps that must run in order: connect through QuorvAppMgr::Init, start
 * and register a general task manager, then start serving.
 */
#include <tessel/platform/bus/join.h>

#include <ace/Thread_Manager.h>

#include <memory>

#include <tessel/platform/bus/task.h>

QuorvGnlTaskMgr* QuorvAddGnlTaskMgr(QuorvAppMgr* app, unsigned char taskMgrNo, int threads) {
  if (app == nullptr) return nullptr;
  std::unique_ptr<QuorvGnlTaskMgr> mgr(
      new QuorvGnlTaskMgr(app, ACE_Thread_Manager::instance(), taskMgrNo, threads));
  // If Start or the insert fails, the unique_ptr deletes the task manager; release hands it to app
  // only after the insert has succeeded.
  if (mgr->Start() == 0 || app->TMInsertTaskMgr(mgr.get(), true) == 0) return nullptr;
  return mgr.release();
}

QuorvGnlTaskMgr* QuorvJoinBus(unsigned char taskMgrNo, int threads, const std::string& endpoint,
                              int waitMs) {
  QuorvAppMgr* app = QuorvAppMgr::Instance();
  if (app == nullptr || app->Init(endpoint, waitMs) == 0) return nullptr;
  QuorvGnlTaskMgr* mgr = QuorvAddGnlTaskMgr(app, taskMgrNo, threads);
  // Reachable only now that something runs the requests.
  if (mgr == nullptr || app->StartServing() == 0) return nullptr;
  return mgr;
}
