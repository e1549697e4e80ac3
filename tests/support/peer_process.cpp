/*
 * Runs a peer program as a child with pipes on its standard input and output. The constructor
 * spawns it with a filtered environment, ReadLine and WaitFor read its output line by line under a
 * timeout, and closing the input pipe asks it to end. Reap, Wait, State and Kill track the exit in
 * pid_, status_ and ended_; pid_ is -1 once the child is reaped or the spawn failed.
 */
#include "support/peer_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

extern char** environ;

namespace tessel_test {

std::vector<std::string> BusIdentityEnv(const std::string& endpoint, unsigned short type,
                                        unsigned short handle) {
  return {"QUORV_BUS=" + endpoint, "QUORV_PROC_ID=" + std::to_string(type),
          "QUORV_PROC_HANDLE=" + std::to_string(handle)};
}

PeerProcess::PeerProcess(const std::string& program, const PeerOptions& options) {
  // Close-on-exec: no other child (a peer, a server) holds this one's
  // input open, so closing it always ends the peer.
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // Inherited QUORV_ variables are dropped, so the peer's identity comes only from options.env.
    if (std::strncmp(*e, "QUORV_", 6) != 0) env.emplace_back(*e);
  }
  env.insert(env.end(), options.env.begin(), options.env.end());
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(&s[0]);
  envp.push_back(nullptr);
  std::string path = program;
  std::vector<std::string> argStore(options.args);
  std::vector<char*> argv = {&path[0]};
  for (std::string& a : argStore) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads from in[0] and writes to out[1]; the parent's ends are closed in the child and
  // the child's ends in the parent below, so each side sees end of file once the other closes.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (!options.errFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, options.errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  stdin_ = in[1];
  stdout_ = out[0];
  // On failure the pipe ends stay set, and ReadLine returns "" because no process holds the write
  // end.
  if (rc != 0) pid_ = -1;
}

PeerProcess::~PeerProcess() {
  Kill();
  if (stdout_ >= 0) close(stdout_);
}

std::string PeerProcess::ReadLine(int seconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    // Buffered text is served first; one read can bring several lines, and the rest waits in said_
    // for the next call.
    const std::size_t nl = said_.find('\n');
    if (nl != std::string::npos) {
      std::string line = said_.substr(0, nl);
      said_.erase(0, nl + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{stdout_, POLLIN, 0};
    // Timeout, poll failure or a closed descriptor all give "", as does end of output below; the
    // deadline is fixed on entry, so partial lines cannot extend it.
    if (stdout_ < 0 || left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return "";
    char buf[256];
    const ssize_t n = read(stdout_, buf, sizeof buf);
    if (n <= 0) return "";
    said_.append(buf, static_cast<std::size_t>(n));
  }
}

bool PeerProcess::WaitFor(const std::string& line) {
  // An empty line from the peer also ends the search, since it looks the same as a timeout.
  for (std::string got = ReadLine(); !got.empty(); got = ReadLine()) {
    if (got == line) return true;
  }
  return false;
}

void PeerProcess::CloseInput() {
  if (stdin_ >= 0) close(stdin_);
  stdin_ = -1;
}

int PeerProcess::Wait() {
  // Checks up to 150 times at 100 ms, about 15 s; gives the exit code, or -1 when the child was
  // signalled or still runs.
  for (int i = 0; i < 150 && Reap(); ++i) usleep(100000);
  return ended_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

std::string PeerProcess::State() {
  Reap();
  if (!ended_) return pid_ > 0 ? "running" : "not started";
  if (WIFEXITED(status_)) return "exited " + std::to_string(WEXITSTATUS(status_));
  return "killed by signal " + std::to_string(WTERMSIG(status_));
}

void PeerProcess::Kill() {
  CloseInput();
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    // The blocking waitpid reaps the child, so State later reports "killed by signal 9".
    waitpid(pid_, &status_, 0);
    ended_ = true;
  }
  pid_ = -1;
}

bool PeerProcess::Reap() {
  if (pid_ <= 0) return false;
  // waitpid gives 0 while the child runs (or -1 on error), and both count as still running.
  if (waitpid(pid_, &status_, WNOHANG) != pid_) return true;
  pid_ = -1;
  ended_ = true;
  return false;
}

}  // namespace tessel_test
