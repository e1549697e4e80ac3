/*
 * Runs a nats-server child process for one installation folder. StartInstallation settles the
 * listen address and both ports from small files kept in the folder, then Start records them and
 * writes nats.conf. Launch then forks and execs the server and polls its fresh log and its port
 * until it is ready or the wait runs out. ReloadInstallation instead works on a server another
 * process started, found through nats.pid: it rewrites the configuration, sends SIGHUP and puts
 * the old file back on failure. Stop and Wait reap the child and set pid_ to -1, which is what
 * Running tests.
 */
#include <tessel/platform/bus/nats/server.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <tessel/platform/bus/nats/wire.h>

namespace {

// nats-server on the PATH, or where the Debian package puts it.
std::string ServerProgram() {
  // An unset PATH leaves only the two sbin folders appended below. For example, PATH "/bin" gives
  // "/bin:/usr/sbin:/usr/local/sbin", and /bin/nats-server is tried first.
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  dirs += ":/usr/sbin:/usr/local/sbin";
  std::size_t start = 0;
  // The condition is <= so that the segment after the last colon is tried too. Once start passes
  // the size, the loop ends and the empty string is returned.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/nats-server";
    // Empty segments, such as the one between two adjacent colons, are skipped rather than taken
    // as the current folder. The first executable candidate wins.
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::string();
}

// True when a connection to `host`:`port` is taken (a wildcard host is
// tried on the loopback).
bool Accepts(const std::string& host, int port) {
  sockaddr_storage addr{};
  socklen_t len = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
  if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    if (QuorvBusServer::IsWildcard(host)) v6->sin6_addr = in6addr_loopback;
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    len = sizeof *v6;
  } else {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) != 1 || QuorvBusServer::IsWildcard(host))
      v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof *v4;
  }
  const int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // This is a blocking connect: only success counts, and the socket is closed at once so nothing
  // stays open.
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
  close(fd);
  return ok;
}

// The server says so in its log once it listens (a port taken by another
// process accepts too, so the port alone proves nothing).
bool Ready(const std::string& log, const std::string& host, int port) {
  // The whole log is read again on each poll. Launch unlinks it before starting, so the ready line
  // can only come from the current run.
  std::ifstream in(log);
  std::string line;
  bool said = false;
  while (!said && std::getline(in, line)) said = line.find("Server is ready") != std::string::npos;
  return said && Accepts(host, port);
}

// The address kept in `folder`/address, empty when none is.
std::string KeptAddress(const std::string& folder) {
  std::ifstream in(folder + "/address");
  std::string host;
  in >> host;
  return host;
}

}  // namespace

QuorvBusServer::~QuorvBusServer() { Stop(); }

int QuorvBusServer::FreePort() {
  // Binding port 0 lets the kernel choose a port, and getsockname reads it back. The socket is
  // closed before returning, so another process may take the port before the server binds it. Any
  // failure gives 0.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

bool QuorvBusServer::IsLoopback(const std::string& address) {
  if (address == "localhost" || address == "::1") return true;
  in_addr v4{};
  return inet_pton(AF_INET, address.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

bool QuorvBusServer::IsWildcard(const std::string& address) {
  return address == "0.0.0.0" || address == "::" || address == "[::]";
}

std::string QuorvBusServer::InstallationFolder(const std::string& root) {
  return root + "/etc/bus";
}

int QuorvBusServer::ReadPort(const std::string& path) {
  std::ifstream in(path);
  long port = 0;
  // The value is read as a long so that large numbers are refused rather than wrapped into an int.
  // A missing file, non-numeric text, 0 and values above 65535 all give 0.
  if (!(in >> port) || port < 1 || port > 65535) return 0;
  return static_cast<int>(port);
}

std::string QuorvBusServer::LocalEndpoint(const std::string& folder) {
  const int port = ReadPort(folder + "/port");
  if (port == 0) return std::string();
  std::string host = KeptAddress(folder);
  if (host.empty() || IsWildcard(host)) host = "127.0.0.1";
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return "nats://" + host + ":" + std::to_string(port);
}

namespace {

// The port kept in `path`, or `given` / a free one, then kept there.
int KeptPort(const std::string& path, int given) {
  // Precedence is the given port, then the file, then a free port. The file is written only when
  // the result differs from what it holds. Given 0 and a file holding 4222, 4222 is returned with
  // no write; given 5000, the file becomes 5000.
  int port = given != 0 ? given : QuorvBusServer::ReadPort(path);
  if (port == 0) port = QuorvBusServer::FreePort();
  if (port != 0 && port != QuorvBusServer::ReadPort(path)) {
    std::ofstream out(path, std::ios::trunc);
    out << port << "\n";
  }
  return port;
}

void MakeFolders(const std::string& folder) {
  // Every prefix ending before a later '/' is created with 0755, and errors for folders that
  // already exist are ignored. The search starts at 1, so the leading root slash is skipped.
  // "/a/b/c" makes "/a" and "/a/b", then "/a/b/c" with 0700.
  for (std::size_t at = folder.find('/', 1); at != std::string::npos;
       at = folder.find('/', at + 1)) {
    mkdir(folder.substr(0, at).c_str(), 0755);
  }
  mkdir(folder.c_str(), 0700);
}

}  // namespace

bool QuorvBusServer::StartInstallation(const std::string& folder, int port, int waitMs) {
  MakeFolders(folder);
  const std::string addressFile = folder + "/address";
  if (hostGiven_) {
    std::ofstream out(addressFile, std::ios::trunc);
    out << host_ << "\n";
  } else {
    const std::string kept = KeptAddress(folder);
    if (!kept.empty()) host_ = kept;
  }
  const int listen = KeptPort(folder + "/port", port);
  const int monitor = KeptPort(folder + "/monitor-port", 0);
  // Both ports are settled here, since Start would only pick a free listen port and would leave
  // monitoring at 0.
  if (listen == 0 || monitor == 0) {
    error_ = "no free port";
    return false;
  }
  return Start(folder, listen, monitor, waitMs);
}

std::string QuorvBusServer::Url() const {
  // Any colon is taken to mean IPv6 and gets brackets.
  const bool v6 = host_.find(':') != std::string::npos;
  return "nats://" + (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
}

bool QuorvBusServer::Start(const std::string& folder, int port, int monitorPort, int waitMs) {
  // Refusing here keeps pid_ from being overwritten while a child still runs.
  if (Running()) {
    error_ = "already running";
    return false;
  }
  folder_ = folder;
  port_ = port != 0 ? port : FreePort();
  monitorPort_ = monitorPort;
  if (port_ == 0) {
    error_ = "no free port";
    return false;
  }
  MakeFolders(folder);
  config_ = folder + "/nats.conf";
  // The configuration must exist before Launch, since the server reads it at start.
  return WriteConfig() && Launch(waitMs);
}

bool QuorvBusServer::WriteConfig() {
  std::ofstream out(config_, std::ios::trunc);
  out << "# Written by tessel: the installation's bus server.\n"
      << "listen: "
      << (host_.find(':') != std::string::npos ? "\"[" + host_ + "]:" + std::to_string(port_) + "\""
                                                : host_ + ":" + std::to_string(port_))
      << "\n"
      << "max_payload: " << quorvbus::kMaxFrameLength << "\n"
      << "pid_file: \"" << folder_ << "/nats.pid\"\n"
      << "jetstream {\n  store_dir: \"" << folder_ << "/store\"\n  max_memory_store: 64MB\n"
      << "  max_file_store: 256MB\n}\n";
  // The monitoring endpoint only ever listens on the IPv4 loopback, whatever host_ is. extra_
  // follows verbatim, after every generated setting.
  if (monitorPort_ != 0) out << "http: 127.0.0.1:" << monitorPort_ << "\n";
  out << extra_;
  // close flushes the buffer, so the check that follows also covers write errors.
  out.close();
  if (!out) {
    error_ = "cannot write " + config_;
    return false;
  }
  return true;
}

namespace {

// File `path` from byte `from` on.
std::string ReadAll(const std::string& path, std::streamoff from = 0) {
  std::ifstream in(path, std::ios::binary);
  // A missing file gives an empty string.
  if (from > 0) in.seekg(from);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text;
}

// The size of file `path`, 0 when there is none.
std::streamoff SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<std::streamoff>(st.st_size) : 0;
}

// The pid of the live nats-server that runs `config`, 0 when none does.
pid_t RunningServer(const std::string& pidFile, const std::string& config) {
  // A missing or non-numeric pid file gives 0 and so means no server. kill with signal 0 only
  // probes whether the process exists.
  const long pid = std::atol(ReadAll(pidFile).c_str());
  if (pid <= 0 || kill(static_cast<pid_t>(pid), 0) != 0) return 0;
  // The pid may be another process's by now: its command line names the file.
  std::string cmdline = ReadAll("/proc/" + std::to_string(pid) + "/cmdline");
  // Command-line arguments are separated by NULs. As spaces, they let " config " match a whole
  // argument, which Launch places between "-c" and "-l".
  std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
  if (cmdline.find("nats-server") == std::string::npos ||
      cmdline.find(" " + config + " ") == std::string::npos) {
    return 0;
  }
  return static_cast<pid_t>(pid);
}

}  // namespace

bool QuorvBusServer::ReloadInstallation(const std::string& folder, int port, int waitMs) {
  folder_ = folder;
  config_ = folder + "/nats.conf";
  const pid_t pid = RunningServer(folder + "/nats.pid", config_);
  if (pid == 0) {
    error_ = "no bus server runs with " + config_ + " (start it with tessel bus)";
    return false;
  }
  const std::string kept = KeptAddress(folder);
  // The ports come from the kept files and are not chosen anew, so WriteConfig writes the same
  // listen and monitoring ports.
  port_ = ReadPort(folder + "/port");
  monitorPort_ = ReadPort(folder + "/monitor-port");
  if (!hostGiven_) host_ = kept.empty() ? host_ : kept;
  // Without SetListenAddress, host_ equals the kept address here. So only a given address or port
  // that differs from the kept one fails. For example, port 5000 against a kept 4222 is refused.
  if (kept != host_ || (port != 0 && port != port_)) {
    error_ = "the server listens on " + kept + " port " + std::to_string(port_) +
             ", the settings now say " + host_ + " port " + std::to_string(port != 0 ? port : port_) +
             ": a new address or port needs a restart of tessel bus";
    return false;
  }
  // The old text and the current log size are taken before rewriting. This lets the file be
  // restored and means only lines logged after the signal are read.
  const std::string before = ReadAll(config_);
  const std::string log = folder + "/nats.log";
  const std::streamoff logged = SizeOf(log);
  if (!WriteConfig()) return false;
  auto restore = [&] {
    std::ofstream out(config_, std::ios::trunc);
    out << before;
  };
  if (kill(pid, SIGHUP) != 0) {
    error_ = std::string("cannot signal the bus server: ") + std::strerror(errno);
    restore();
    return false;
  }
  // The server's own word on it, in the lines it logs from now on.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    // Reading from the earlier size means an earlier reload's message cannot count as this one's.
    const std::string fresh = ReadAll(log, logged);
    if (fresh.find("Reloaded server configuration") != std::string::npos) return true;
    const char failed[] = "Failed to reload server configuration: ";
    const std::size_t at = fresh.find(failed);
    if (at != std::string::npos) {
      // sizeof counts the terminating NUL, so the -1 puts start just past the prefix. The reason
      // runs to the next newline, or to the end of the text when there is none.
      const std::size_t start = at + sizeof failed - 1;
      const std::string why = fresh.substr(start, fresh.find('\n', start) - start);
      error_ = "the server kept its configuration: " + why +
               (why.find("not supported") != std::string::npos ? " (restart tessel bus to take it)"
                                                               : "");
      restore();
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      error_ = "the server did not say it reloaded its configuration; see " + log;
      restore();
      return false;
    }
    // The log is polled every 10 ms until the deadline.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool QuorvBusServer::Restart(int waitMs) {
  Stop();
  // config_ is set only by Start or ReloadInstallation.
  if (config_.empty()) {
    error_ = "never started";
    return false;
  }
  return Launch(waitMs);
}

bool QuorvBusServer::Launch(int waitMs) {
  const std::string program = ServerProgram();
  if (program.empty()) {
    error_ = "nats-server not found";
    return false;
  }
  const std::string log = folder_ + "/nats.log";
  unlink(log.c_str());  // readiness is read from this life's log
  std::vector<std::string> args = {program, "-c", config_, "-l", log};
  std::vector<char*> argv;
  // argv is built before fork so that the child only has to adjust its state and exec. The strings
  // in args stay alive until then.
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  // The parent's pid is taken before fork so the child can compare it afterwards.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    error_ = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (pid == 0) {
    // Signals blocked by the parent stay blocked across exec otherwise.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The server lives no longer than the process that runs it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl ran, the death signal would never arrive. Its ppid then
    // differs, so the child exits instead.
    if (getppid() != parent) _exit(127);
    execv(argv[0], argv.data());
    // 127 is returned only when execv fails.
    _exit(127);
  }
  pid_ = pid;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (!Ready(log, host_, port_)) {
    int status = 0;
    // If the child has already exited, it is reaped here. On timeout, Stop terminates and reaps
    // it.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = "nats-server ended at start; see " + log;
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      Stop();
      error_ = "nats-server did not come up on port " + std::to_string(port_);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void QuorvBusServer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  // The wait is retried on EINTR until the child is reaped, so no zombie is left.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

int QuorvBusServer::Wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // An exit gives its code and a signal gives 128 plus its number, so SIGTERM (15) gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
