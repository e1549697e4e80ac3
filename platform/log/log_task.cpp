/*
 * Runs one plain function on an ACE thread. svc calls it with the stored argument and keeps its
 * return value, or -1 when there is no function.
 */
#include <tessel/platform/log/log_task.h>

LogTask::LogTask(Function function, void* arg, const char* name, int /*flags*/,
                 ACE_Thread_Manager* manager)
    : ACE_Task_Base(manager), function_(function), arg_(arg), name_(name != nullptr ? name : "") {}

LogTask::~LogTask() = default;

int LogTask::svc() {
  result_ = function_ != nullptr ? function_(arg_) : -1;
  return result_;
}

ACE_Thread_Manager* LogTask::getThrMgr() { return ACE_Thread_Manager::instance(); }
