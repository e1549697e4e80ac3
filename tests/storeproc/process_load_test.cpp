// Four processes of two threads each allocate device ids and register
// element managers at once (all of them also re-register one shared
// manager): no id is handed out twice or lost, no registration is lost.
#include <tessel/storeproc.h>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/storeproc_fixture.h"

extern char** environ;

namespace storeproc_test {
namespace {

const char kOutEnv[] = "TESSEL_LOAD_CHILD_OUT";      // file the child writes its ids to
const char kIndexEnv[] = "TESSEL_LOAD_CHILD_INDEX";  // the child's number
const int kProcesses = 4;
const int kThreads = 2;
const int kPerThread = 25;

// One worker: kPerThread ids, each followed by the registration of a
// manager of its own and of the shared one.  False on the first failure.
bool Work(int process, int thread, std::vector<unsigned long>& ids) {
  for (int i = 0; i < kPerThread; ++i) {
    unsigned long id = 0;
    if (CFrameStoreProc::AllocDevID(id) != 0) return false;
    ids.push_back(id);
    const auto type = static_cast<unsigned short>(100 + process);
    const auto handle = static_cast<unsigned short>(thread * 1000 + i);
    const RWCString name("m" + std::to_string(process) + "_" + std::to_string(handle));
    if (CFrameStoreProc::RegNEMgrInfo(type, handle, name, "srv") != 0) return false;
    if (CFrameStoreProc::RegNEMgrInfo(1, 1, RWCString("shared" + std::to_string(process)), "srv") != 0)
      return false;
  }
  return true;
}

pid_t StartChild(int index, const std::string& out) {
  std::vector<std::string> envs;
  for (char** e = environ; *e != nullptr; ++e) envs.emplace_back(*e);
  envs.push_back(std::string(kOutEnv) + "=" + out);
  envs.push_back(std::string(kIndexEnv) + "=" + std::to_string(index));
  std::vector<char*> envp;
  for (std::string& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=LoadChild.WorksWhenAsked";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  return pid;
}

class ProcessLoadTest : public FamilyFixture {};

TEST_P(ProcessLoadTest, ProcessesAndThreadsLoseAndDuplicateNothing) {
  std::vector<std::string> outs;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    outs.push_back(dir_.file("child" + std::to_string(p) + ".ids"));
    const pid_t pid = StartChild(p, outs.back());
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a child failed";
  }
  std::multiset<unsigned long> all;
  for (const std::string& out : outs) {
    std::ifstream in(out);
    std::size_t n = 0;
    for (unsigned long id; in >> id; ++n) all.insert(id);
    EXPECT_EQ(n, static_cast<std::size_t>(kThreads * kPerThread)) << out;
  }
  const std::size_t total = static_cast<std::size_t>(kProcesses * kThreads * kPerThread);
  ASSERT_EQ(all.size(), total);
  EXPECT_EQ(std::set<unsigned long>(all.begin(), all.end()).size(), total)
      << "an id was handed out twice";
  EXPECT_EQ(*all.rbegin(), total) << "an id was lost";
  EXPECT_EQ(One("select count(*) from " + Q("tbl_NEMgr") + " where EMProcType >= 100"),
            std::to_string(total));
  EXPECT_EQ(One("select count(*) from " + Q("tbl_NEMgr") + " where EMProcType = 1"), "1");
}

INSTANTIATE_TEST_SUITE_P(Families, ProcessLoadTest, ::testing::Values(kFamilies[0]), FamilyName);

// Run by the load test in a process of its own; skipped otherwise.
TEST(LoadChild, WorksWhenAsked) {
  const char* out = std::getenv(kOutEnv);
  if (out == nullptr) GTEST_SKIP() << "runs only as a child of the process load test";
  const int process = std::atoi(std::getenv(kIndexEnv));
  std::vector<std::vector<unsigned long>> ids(kThreads);
  std::vector<char> ok(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] { ok[t] = Work(process, t, ids[t]) ? 1 : 0; });
  for (std::thread& t : threads) t.join();
  std::ofstream file(out);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_TRUE(ok[t]) << "thread " << t;
    for (unsigned long id : ids[t]) file << id << "\n";
  }
}

}  // namespace
}  // namespace storeproc_test
