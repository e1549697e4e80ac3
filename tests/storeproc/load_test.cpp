// Device ids allocated at once by threads of this process and by other
// processes: none handed out twice, none lost.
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

// The environment is copied from here, so that each child inherits this process's settings plus
// the output-file variable.
extern char** environ;

namespace storeproc_test {
namespace {

const char kChildEnv[] = "TESSEL_ALLOC_CHILD_OUT";  // file the child writes its ids to
// Each thread and each child allocates this many ids.
const int kPerWorker = 40;

// Allocates kPerWorker ids; false on the first failure.
bool Allocate(std::vector<unsigned long>& ids) {
  for (int i = 0; i < kPerWorker; ++i) {
    unsigned long id = 0;
    // The loop stops at the first nonzero code, so a false return means fewer than 40 ids were
    // collected.
    if (CFrameStoreProc::AllocDevID(id) != 0) return false;
    ids.push_back(id);
  }
  return true;
}

// Reruns this test binary with a filter for AllocChild only and the output file in kChildEnv. It
// returns -1 if the spawn fails.
pid_t StartChild(const std::string& out) {
  const std::string env = std::string(kChildEnv) + "=" + out;
  std::vector<std::string> envs;
  for (char** e = environ; *e != nullptr; ++e) envs.emplace_back(*e);
  envs.push_back(env);
  std::vector<char*> envp;
  for (std::string& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=AllocChild.AllocatesWhenAsked";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  return pid;
}

class AllocLoadTest : public FamilyFixture {};

TEST_P(AllocLoadTest, ThreadsAndProcessesGetUniqueIds) {
  { unsigned long warm = 0; ASSERT_EQ(0u, CFrameStoreProc::AllocDevID(warm)); }  // installs

  const std::string outs[] = {dir_.file("child1.ids"), dir_.file("child2.ids")};
  std::vector<pid_t> children;
  for (const std::string& out : outs) {
    const pid_t pid = StartChild(out);
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }

  const int kThreads = 8;
  std::vector<std::vector<unsigned long>> got(kThreads);
  std::vector<char> ok(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] { ok[t] = Allocate(got[t]) ? 1 : 0; });
  for (std::thread& t : threads) t.join();
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  // The warm-up id is taken to be 1, which the final maximum check depends on.
  std::multiset<unsigned long> all{1};  // the warm-up id
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(ok[t]) << "thread " << t;
    all.insert(got[t].begin(), got[t].end());
  }
  for (const std::string& out : outs) {
    std::ifstream in(out);
    std::size_t n = 0;
    for (unsigned long id; in >> id; ++n) all.insert(id);
    EXPECT_EQ(n, static_cast<std::size_t>(kPerWorker)) << out;
  }
  // 1 + (8 + 2) * 40 = 401. With 401 distinct ids and a largest id of 401, the ids are exactly 1
  // to 401 with no gaps.
  const std::size_t total = 1 + (kThreads + 2) * kPerWorker;
  ASSERT_EQ(all.size(), total);
  EXPECT_EQ(std::set<unsigned long>(all.begin(), all.end()).size(), total) << "an id was handed out twice";
  EXPECT_EQ(*all.rbegin(), total) << "an id was lost";
}

// Only the first and third families are loaded here.
INSTANTIATE_TEST_SUITE_P(Families, AllocLoadTest,
                         ::testing::Values(kFamilies[0], kFamilies[2]), FamilyName);

// Run by the load test in a process of its own; skipped otherwise.
TEST(AllocChild, AllocatesWhenAsked) {
  const char* out = std::getenv(kChildEnv);
  // Without the variable set by StartChild, this test is a no-op in a normal run.
  if (out == nullptr) GTEST_SKIP() << "runs only as a child of the load test";
  std::vector<unsigned long> ids;
  ASSERT_TRUE(Allocate(ids));
  std::ofstream file(out);
  for (unsigned long id : ids) file << id << "\n";
}

}  // namespace
}  // namespace storeproc_test
