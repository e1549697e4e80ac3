// A program a test starts beside itself, such as a peer server process
// on the test bus.
#ifndef TESSEL_TESTS_SUPPORT_PEER_PROCESS_H_
#define TESSEL_TESTS_SUPPORT_PEER_PROCESS_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace tessel_test {

struct PeerOptions {
  std::vector<std::string> args;  // after the program's name
  // Added to this process's environment, from which every QUORV_ setting is
  // left out (a peer takes its identity from `env`, never from the test's).
  std::vector<std::string> env;
  std::string errFile;  // standard error goes here when set, else is shared
};

// QUORV_BUS, QUORV_PROC_ID and QUORV_PROC_HANDLE of a peer that joins the
// bus at `endpoint` as (type, handle).
std::vector<std::string> BusIdentityEnv(const std::string& endpoint, unsigned short type,
                                        unsigned short handle);

// A program a test starts beside itself: its standard input is a pipe the
// test holds, its standard output is read line by line; it is killed and
// reaped when the object ends.
class PeerProcess {
 public:
  PeerProcess(const std::string& program, const PeerOptions& options);
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // The next line it says (without the newline), or "" when none comes
  // within `seconds` or its output ends.
  std::string ReadLine(int seconds = 15);
  // Reads lines until `line` (true) or nothing more comes (false).
  bool WaitFor(const std::string& line);
  // True when its first line is "ready", the line a peer prints once it
  // serves.
  bool WaitReady() { return ReadLine(10) == "ready"; }

  // Closes its input: a peer then ends by itself.
  void CloseInput();
  // The exit status, or -1 when it did not exit normally within 15 s.
  int Wait();
  // "running", "exited N" or "killed by signal N": for failure messages.
  std::string State();
  // Ends it at once (SIGKILL) and reaps it.
  void Kill();

 private:
  // Collects the exit status if it has ended; true while it runs.
  bool Reap();

  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string said_;
};

}  // namespace tessel_test

#endif  // TESSEL_TESTS_SUPPORT_PEER_PROCESS_H_
