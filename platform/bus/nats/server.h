// BusServer: a nats-server child process for one installation, listening on
// loopback (or the address it is given) with a configuration written into
// the installation's folder.
#ifndef TESSEL_PLATFORM_BUS_NATS_SERVER_H_
#define TESSEL_PLATFORM_BUS_NATS_SERVER_H_

#include <sys/types.h>

#include <string>

class QuorvBusServer {
 public:
  QuorvBusServer() {}
  ~QuorvBusServer();  // stops
  QuorvBusServer(const QuorvBusServer&) = delete;
  QuorvBusServer& operator=(const QuorvBusServer&) = delete;

  // Writes `folder`/nats.conf (loopback, `port`, the largest frame as its
  // max_payload, its process id in `folder`/nats.pid, the key-value store in
  // `folder`/store; `monitorPort` 0 for
  // no monitoring endpoint), starts nats-server with it and waits up to
  // `waitMs` until it takes connections.  Port 0 takes a free one.  False
  // when it does not come up; Error() says why.
  bool Start(const std::string& folder, int port = 0, int monitorPort = 0, int waitMs = 5000);
  // Start for an installation's bus folder: the port is `port`, or the one
  // kept in `folder`/port, or a free one then kept there; the monitoring
  // endpoint likewise in `folder`/monitor-port.  The listen address set by
  // SetListenAddress is kept in `folder`/address; without one the kept
  // address is used (loopback when none).
  bool StartInstallation(const std::string& folder, int port = 0, int waitMs = 5000);
  // The address to listen on (default 127.0.0.1; "0.0.0.0" or "::" for
  // every address).  Set before Start.
  void SetListenAddress(const std::string& address) {
    host_ = address;
    hostGiven_ = true;
  }
  // Text added to the configuration (cluster, TLS, users).  Set before Start.
  void SetExtraConfig(const std::string& text) { extra_ = text; }
  // Rewrites `folder`/nats.conf of the server running from it (started by
  // another process, found by `folder`/nats.pid) with the settings given
  // since (SetExtraConfig) and has it reload it (SIGHUP) without ending its
  // connections; waits up to `waitMs` for its log to say so.  The address
  // and `port` (0: the kept one) must be those it listens on.  False, the
  // file as it was, when the server is not running or refuses the file;
  // Error() says why.
  bool ReloadInstallation(const std::string& folder, int port = 0, int waitMs = 5000);
  // Stops the server (SIGTERM, then waits).  Nothing happens when not running.
  void Stop();
  // Starts it again with the same configuration and port.
  bool Restart(int waitMs = 5000);
  // Waits for the server to end by itself; its exit status.
  int Wait();

  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  int Port() const { return port_; }
  // nats://<address>:<port> as it listens (an IPv6 address in brackets).
  std::string Url() const;
  const std::string& ListenAddress() const { return host_; }
  // True when `address` is of the loopback only (127.0.0.0/8, ::1, localhost).
  static bool IsLoopback(const std::string& address);
  // True for the wildcard addresses 0.0.0.0 and ::.
  static bool IsWildcard(const std::string& address);
  const std::string& Error() const { return error_; }

  // A port of the loopback free at the time of asking (0 when none).
  static int FreePort();
  // The bus folder of the installation in `root`: root/etc/bus.
  static std::string InstallationFolder(const std::string& root);
  // The port number in file `path`, 0 when there is none.
  static int ReadPort(const std::string& path);
  // The address a process of this host reaches the bus of `folder` at
  // (nats://ADDRESS:PORT from its address and port files; the loopback for
  // a wildcard address), empty when the folder keeps no port.
  static std::string LocalEndpoint(const std::string& folder);

 private:
  bool Launch(int waitMs);
  bool WriteConfig();

  std::string folder_;
  std::string config_;
  std::string host_ = "127.0.0.1";
  bool hostGiven_ = false;
  std::string extra_;
  int port_ = 0;
  int monitorPort_ = 0;
  pid_t pid_ = -1;
  std::string error_;
};

#endif  // TESSEL_PLATFORM_BUS_NATS_SERVER_H_
