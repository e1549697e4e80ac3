/*
 * Starts test_node_peer processes and a bus for them: each NodePeer spawns the program with a bus
 * identity in its environment and waits for it to report readiness on a pipe, while NodeBus starts
 * the broker on an ipc endpoint in a temporary directory and joins this process to it. Peers are
 * ended before the application manager is destroyed and the broker stopped.
 */
#include "tests/node/node_bus.h"

#include <tessel/messaging.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <tessel/platform/bus/bus.h>
#include <tessel/platform/bus/zmq/tsan_suppressions.h>

extern char** environ;

namespace node_test {

NodePeer::NodePeer(const std::string& endpoint, unsigned short type, unsigned short handle,
                   const std::vector<std::string>& args) {
  int in[2], out[2];
  if (pipe(in) != 0) return;
  if (pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // Inherited QUORV_ variables are dropped so that only the values set below reach the peer.
    if (std::strncmp(*e, "QUORV_", 6) != 0) env.emplace_back(*e);
  }
  env.push_back("QUORV_BUS=" + endpoint);
  env.push_back("QUORV_PROC_ID=" + std::to_string(type));
  env.push_back("QUORV_PROC_HANDLE=" + std::to_string(handle));
  env.push_back("QUORV_LOG_LEVEL=6");
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(&s[0]);
  envp.push_back(nullptr);
  std::string path = TESSEL_NODE_PEER;
  std::vector<std::string> argStore(args);
  std::vector<char*> argv = {&path[0]};
  for (std::string& a : argStore) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads the in pipe as stdin and writes the out pipe as stdout; the other ends are
  // closed in the child.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  // The write end stays open for the peer's life and is closed in the destructor, even when the
  // spawn fails.
  stdin_ = in[1];
  if (rc != 0) {
    pid_ = -1;
    close(out[0]);
    return;
  }
  std::string said;
  pollfd p{out[0], POLLIN, 0};
  // Reads until a newline, end of file, an error, or 10 seconds without data.
  while (said.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
    char buf[64];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    said.append(buf, static_cast<std::size_t>(n));
  }
  close(out[0]);
  // Only an exact "ready\n" counts; anything else leaves ok() false, with the process running
  // until the destructor kills it.
  ready_ = said == "ready\n";
}

NodePeer::~NodePeer() {
  if (stdin_ >= 0) close(stdin_);
  if (pid_ > 0) {
    // Killed outright and reaped so no child outlives the object.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

NodeBus::NodeBus() : endpoint_("ipc://" + dir_.file("bus")) {
  if (!broker_.Start(endpoint_)) return;
  QuorvSetProcIdentity(300, 1, 3);
  QuorvSetBusEndpoint(endpoint_);
  ok_ = QuorvJoinBus(Tessel::kFrameTaskMgrNo, 4, endpoint_) != nullptr;
}

NodeBus::~NodeBus() {
  // Peers end first, then the manager, then the broker they were talking to.
  peers_.clear();
  QuorvAppMgr::Destroy();
  broker_.Stop();
}

bool NodeBus::StartPeer(unsigned short type, unsigned short handle,
                        const std::vector<std::string>& args) {
  peers_.push_back(std::make_unique<NodePeer>(endpoint_, type, handle, args));
  return peers_.back()->ok();
}

}  // namespace node_test
