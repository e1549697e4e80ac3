// Runs a piece of a test in a network namespace of its own: a child process
// that unshares its network, brings its loopback up, runs the setup
// commands (ip, sysctl files of the namespace) and then `body`, whose text
// comes back to the test.  Only the namespace's own interfaces are touched.
#ifndef TESSEL_TESTS_PLATFORM_NET_NETNS_H_
#define TESSEL_TESTS_PLATFORM_NET_NETNS_H_

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace net_test {

// The datagram echo sockets of the namespace: allowed for every group, or
// for none.
const char kPingAllowed[] = "echo '0 2147483647' > /proc/sys/net/ipv4/ping_group_range";
const char kPingDenied[] = "echo '1 0' > /proc/sys/net/ipv4/ping_group_range";

struct NetnsRun {
  bool ran = false;     // false: namespaces cannot be made here (skip)
  std::string why;      // why not, or what failed in the set-up
  std::string out;      // what `body` returned
};

inline NetnsRun RunInNetns(const std::vector<std::string>& setup,
                           const std::function<std::string()>& body) {
  NetnsRun run;
  int fds[2];
  if (pipe(fds) != 0) {
    run.why = "pipe";
    return run;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string said;
    if (unshare(CLONE_NEWNET) != 0) {
      said = std::string("S") + std::strerror(errno);
    } else {
      said = "R";
      std::vector<std::string> all = {"ip link set lo up"};
      all.insert(all.end(), setup.begin(), setup.end());
      for (const std::string& cmd : all) {
        if (std::system(("(" + cmd + ") >/dev/null 2>&1").c_str()) != 0) said = "Fset-up failed: " + cmd;
      }
      if (said == "R") said += body();
    }
    std::size_t done = 0;
    while (done < said.size()) {
      const ssize_t n = write(fds[1], said.data() + done, said.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  if (got.empty()) {
    run.ran = true;
    run.why = "the child said nothing";
  } else if (got[0] == 'S') {
    run.why = got.substr(1);
  } else {
    run.ran = true;
    if (got[0] == 'F') run.why = got.substr(1);
    else run.out = got.substr(1);
  }
  return run;
}

}  // namespace net_test

// Skips the test when namespaces cannot be made; fails on a broken set-up.
#define TESSEL_NETNS_CHECK(run)                                            \
  do {                                                                     \
    if (!(run).ran) GTEST_SKIP() << "no network namespace: " << (run).why; \
    ASSERT_TRUE((run).why.empty()) << (run).why;                           \
  } while (0)

#endif  // TESSEL_TESTS_PLATFORM_NET_NETNS_H_
