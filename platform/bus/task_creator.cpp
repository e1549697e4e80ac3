/*
 * Keeps the process-wide command registry behind a mutex, so registrations and lookups from any
 * thread see one consistent map, and holds the pre-work check in an atomic pointer that is set and
 * read without that lock.
 */
#include <tessel/platform/bus/task_creator.h>

#include <atomic>

namespace {
// Null until SetPreWorkTaskMsgFunc installs a check.
std::atomic<QuorvPreWorkFunc> g_preWork{nullptr};
}  // namespace

QuorvTaskCreator* QuorvTaskCreator::Instance() {
  static QuorvTaskCreator creator;
  return &creator;
}

QuorvTaskCreator::~QuorvTaskCreator() {}

bool QuorvTaskCreator::Find(unsigned long cmdCode, QuorvCmdRegInfo& info) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_cmds.find(cmdCode);
  if (it == m_cmds.end()) return false;
  info = it->second;
  return true;
}

int QuorvTaskCreator::RegisterCmd(const QuorvCmdRegInfo& info) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_cmds[info.cmdCode] = info;
  return 0;
}

std::size_t QuorvTaskCreator::Count() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_cmds.size();
}

int SetPreWorkTaskMsgFunc(QuorvPreWorkFunc func) {
  g_preWork.store(func);
  return 0;
}

QuorvPreWorkFunc GetPreWorkTaskMsgFunc() { return g_preWork.load(); }
