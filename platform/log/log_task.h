// A thread of the platform that runs one function with one argument.
#ifndef TESSEL_PLATFORM_LOG_LOG_TASK_H_
#define TESSEL_PLATFORM_LOG_LOG_TASK_H_

#include <ace/Task.h>
#include <ace/Thread_Manager.h>

#include <string>

class LogTask : public ACE_Task_Base {
 public:
  typedef int (*Function)(void* arg);

  // `flags` is kept for callers that pass it; the task itself ignores it.
  LogTask(Function function, void* arg, const char* name, int flags,
          ACE_Thread_Manager* manager = getThrMgr());
  ~LogTask() override;

  int svc() override;

  const std::string& name() const { return name_; }
  // What the function returned; valid once the thread has ended.
  int result() const { return result_; }

  // The thread manager shared by the platform's log tasks.
  static ACE_Thread_Manager* getThrMgr();

 protected:
  void* arg() const { return arg_; }

 private:
  Function function_;
  void* arg_;
  std::string name_;
  int result_ = 0;
};

#endif  // TESSEL_PLATFORM_LOG_LOG_TASK_H_
