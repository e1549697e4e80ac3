// Joining the bus in one step: the connection and the task manager that runs
// the commands the process serves.
#ifndef TESSEL_PLATFORM_BUS_JOIN_H_
#define TESSEL_PLATFORM_BUS_JOIN_H_

#include <string>

#include <tessel/platform/bus/app_mgr.h>

class QuorvGnlTaskMgr;

// Starts a general task manager numbered `taskMgrNo` with `threads` threads
// and adds it to `app`, which owns it from then on.  The task manager, or
// null when it cannot start or its number is taken (it is then deleted).
QuorvGnlTaskMgr* QuorvAddGnlTaskMgr(QuorvAppMgr* app, unsigned char taskMgrNo, int threads);

// Connects this process to the bus (QuorvAppMgr::Init with `endpoint` and
// `waitMs`), adds a general task manager as QuorvAddGnlTaskMgr does, then
// serves (QuorvAppMgr::StartServing).  The task manager, or null when a step
// fails; a connection once made stays until QuorvAppMgr::Destroy.
QuorvGnlTaskMgr* QuorvJoinBus(unsigned char taskMgrNo, int threads,
                              const std::string& endpoint = std::string(),
                              int waitMs = QuorvAppMgr::kDefaultWaitMs);

#endif  // TESSEL_PLATFORM_BUS_JOIN_H_
