// tessel bus: runs the installation's bus server (nats-server) until
// interrupted, or lists the processes joined to it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <tessel/platform/bus/identity.h>
#include <tessel/platform/bus/nats/cluster.h>
#include <tessel/platform/bus/nats/server.h>
#include "tools/commands.h"

namespace tesseltool {

namespace {

// Main calls this through the command table when RunBus returns kExitHelp, and 'tessel help bus'
// calls it directly.
void PrintBusHelp() {
  std::fputs(
      "usage: tessel bus [--folder DIR] [--port PORT | --listen ADDRESS:PORT]\n"
      "       tessel bus status [--folder DIR]\n"
      "       tessel bus --reload [--folder DIR]\n"
      "\n"
      "Runs the installation's message bus, a nats-server listening on the\n"
      "loopback, until interrupted (Ctrl-C or SIGTERM).  Its configuration,\n"
      "ports and store are kept in DIR, by default etc/bus of the installation\n"
      "that QUORV_SERVER_PATH names.  The port is PORT, or the one the folder\n"
      "holds from an earlier run, or a free one chosen now and kept; the\n"
      "server's processes find it there (QUORV_BUS, nats://HOST:PORT, overrides).\n"
      "--listen binds the address given (an IPv6 address in brackets; 0.0.0.0\n"
      "or [::] for every address) and the port, both then kept.  Beyond the\n"
      "loopback without the installation's TLS (tessel install --node) anyone\n"
      "who reaches the port can join as any process: a warning says so.\n"
      "\n"
      "status lists the processes joined to the running bus: type/handle, the\n"
      "address they came from, since when, and messages in and out.\n"
      "\n"
      "--reload, on a node of several, rewrites the running server's\n"
      "configuration from DIR/nodes.conf (after a node was added or what a node\n"
      "serves changed) and has the server take it without stopping: the\n"
      "processes joined to it stay.\n"
      "\n"
      "exit status: 0 stopped by a signal (status: listed; --reload: taken),\n"
      "1 the server cannot start, be asked or take the new list, 2 the command\n"
      "line is wrong.\n",
      stdout);
}

// A port number 1-65535, all digits.
bool ParsePort(const std::string& text, int* port) {
  // At most five digits keeps strtol far from overflow, and a sign or space fails the digit check
  // before strtol sees it. Leading zeros pass, so '08080' gives 8080.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  // All-digit text outside the range still fails here, e.g. '0' or '70000'.
  if (value < 1 || value > 65535) return false;
  *port = static_cast<int>(value);
  return true;
}

// The folder from --folder or the installation.
bool BusFolder(const std::string& given, std::string* folder) {
  // A given folder is taken as it stands, without checking that it exists; the environment is read
  // only when none is given.
  if (!given.empty()) {
    *folder = given;
    return true;
  }
  const char* root = std::getenv("QUORV_SERVER_PATH");
  // Unset and empty are treated alike, and RunBus then reports that there is no installation.
  if (root == nullptr || *root == '\0') return false;
  *folder = QuorvBusServer::InstallationFolder(root);
  return true;
}

// The body of GET `path` from the monitoring endpoint on `port`.
bool HttpGet(int port, const std::string& path, std::string* body) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  // A failed connect or short write leaves reply empty, which then fails the status-line check
  // below; the socket is closed on every path.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    // HTTP/1.0 with Connection: close makes the server end its answer by closing, so reading to
    // end of stream collects the whole reply without looking at Content-Length.
    const std::string request =
        "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      // Reads until read returns 0 or an error; on an error whatever already arrived is kept and
      // judged like a full reply.
      char buf[8192];
      ssize_t n;
      while ((n = read(fd, buf, sizeof buf)) > 0) reply.append(buf, static_cast<std::size_t>(n));
    }
  }
  close(fd);
  // The blank line ends the headers, so the body starts four bytes after it.
  const std::size_t start = reply.find("\r\n\r\n");
  // Only a 200 status in HTTP/1.0 or 1.1 is accepted; any other status, or a reply shorter than 12
  // bytes, fails.
  if (reply.compare(0, 12, "HTTP/1.0 200") != 0 && reply.compare(0, 12, "HTTP/1.1 200") != 0)
    return false;
  if (start == std::string::npos) return false;
  *body = reply.substr(start + 4);
  return true;
}

// Lists the joined processes from the monitoring endpoint whose port the running server left in
// the folder's monitor-port file.
int RunStatus(const std::string& folder) {
  // A result of 0 is taken as no recorded port, and then no server is asked at all.
  const int monitor = QuorvBusServer::ReadPort(folder + "/monitor-port");
  std::string body;
  // sort=start asks for the connections ordered by when they joined.
  if (monitor == 0 || !HttpGet(monitor, "/connz?sort=start", &body)) {
    std::fprintf(stderr, "tessel: bus: no bus server answers for %s\n", folder.c_str());
    return kExitFailure;
  }
  // The non-throwing parse: a malformed body gives a discarded value instead of an exception.
  const nlohmann::json connz = nlohmann::json::parse(body, nullptr, false);
  if (connz.is_discarded() || !connz.contains("connections")) {
    std::fprintf(stderr, "tessel: bus: the server's answer is not readable\n");
    return kExitFailure;
  }
  std::printf("%-12s %-22s %-28s %10s %10s\n", "process", "from", "since", "msgs in",
              "msgs out");
  int listed = 0;
  for (const auto& c : connz["connections"]) {
    const std::string name = c.value("name", "");
    if (name.empty()) continue;  // not a process of the server
    // A connection missing these fields shows as an empty address or port 0 rather than failing.
    const std::string from = c.value("ip", "") + ":" + std::to_string(c.value("port", 0));
    // Missing counters print as 0; they are read as unsigned long to match %lu.
    std::printf("%-12s %-22s %-28s %10lu %10lu\n", name.c_str(), from.c_str(),
                c.value("start", "").c_str(), c.value("in_msgs", 0UL), c.value("out_msgs", 0UL));
    ++listed;
  }
  // Only named connections are counted: 1 prints '1 process joined', 3 prints '3 processes
  // joined'.
  std::printf("%d process%s joined\n", listed, listed == 1 ? "" : "es");
  return kExitOk;
}

// ADDRESS:PORT, [IPV6]:PORT.  False with the reason in `*error`.
bool ParseListen(const std::string& text, std::string* host, int* port, std::string* error) {
  std::string address, number;
  // A leading bracket marks the IPv6 form: '[::1]:4222' gives address '::1' and port text '4222'.
  if (!text.empty() && text[0] == '[') {
    const std::size_t close = text.find(']');
    // Refuses a missing ']', nothing after it, or anything but ':' right after it, such as
    // '[::1]4222' or '[::1]'.
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      *error = "--listen is ADDRESS:PORT ([ADDRESS]:PORT for IPv6), not '" + text + "'";
      return false;
    }
    address = text.substr(1, close - 1);
    number = text.substr(close + 2);
  } else {
    // Without brackets exactly one colon is allowed, so '::1:4222' is refused instead of being
    // split at a guess.
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) {
      *error = "--listen is ADDRESS:PORT ([ADDRESS]:PORT for IPv6), not '" + text + "'";
      return false;
    }
    address = text.substr(0, colon);
    number = text.substr(colon + 1);
  }
  unsigned char buf[sizeof(in6_addr)];
  const bool v6 = inet_pton(AF_INET6, address.c_str(), buf) == 1;
  if (!v6 && inet_pton(AF_INET, address.c_str(), buf) != 1) {
    *error = "--listen needs an IPv4 or IPv6 address, not '" + address + "'";
    return false;
  }
  // The port follows the same rules as --port.
  if (!ParsePort(number, port)) {
    *error = "--listen's port is a number from 1 to 65535, not '" + number + "'";
    return false;
  }
  *host = address;
  return true;
}

// On a node of several (etc/bus/nodes.conf and the node's certificates in
// etc/bus/node): its name, with the server set up for the cluster.  Empty
// on one machine; `*error` set when the settings are broken.
std::string SetUpNode(const std::string& folder, QuorvBusServer* server, int* port,
                      std::string* error, std::size_t* nodes = nullptr) {
  quorvbus::BusCluster cluster;
  // When reading fails, an empty name comes back with whatever *error the reader set; RunServer
  // takes an empty *error as the single-machine case and carries on.
  const int rc = quorvbus::ReadBusCluster(folder + "/nodes.conf", &cluster, error);
  if (rc != 0) return std::string();
  // The count is stored before the name checks so RunReload can report it; it is set even when a
  // later check fails.
  if (nodes != nullptr) *nodes = cluster.nodes.size();
  const std::string name = quorvbus::ReadNodeName(folder + "/node");
  if (name.empty()) {
    *error = folder + "/nodes.conf lists the nodes but " + folder + "/node/name is missing";
    return std::string();
  }
  const quorvbus::BusNode* node = cluster.Find(name);
  if (node == nullptr) {
    *error = "this node, " + name + ", is not in " + folder + "/nodes.conf";
    return std::string();
  }
  // All three node files must be readable before the server is touched, so any failure here leaves
  // *server and *port unchanged.
  for (const char* file : {"ca.pem", "server.pem", "server.key"}) {
    if (access((folder + "/node/" + file).c_str(), R_OK) != 0) {
      *error = "the node's " + std::string(file) + " is missing in " + folder + "/node";
      return std::string();
    }
  }
  // The node's address and port from nodes.conf are used; RunBus refuses --port and --listen when
  // nodes.conf exists, so nothing given by the user is overridden.
  server->SetListenAddress(node->address);
  server->SetExtraConfig(
      quorvbus::ClusterServerConfig(cluster, name, QuorvGetBusScope(), folder + "/node"));
  *port = node->port;
  return name;
}

// Starts the server, reports where it listens, then blocks until SIGINT or SIGTERM and stops it.
int RunServer(const std::string& folder, int port, const std::string& listen) {
  // Blocked before the server starts, so that the signals come to sigwait
  // here (the child unblocks them).
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // Threads created after this call inherit the blocked mask, so the signals stay pending for
  // sigwait instead of ending the process with the server still running.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  QuorvBusServer server;
  std::string error;
  // port may be replaced here by the node's port from nodes.conf.
  const std::string node = SetUpNode(folder, &server, &port, &error);
  // Only a set error stops the start; an empty name with no error is a single machine.
  if (!error.empty()) {
    std::fprintf(stderr, "tessel: bus: %s\n", error.c_str());
    return kExitFailure;
  }
  // On a single machine without --listen, host is empty and no address is set here.
  if (node.empty() && !listen.empty()) server.SetListenAddress(listen);
  if (!server.StartInstallation(folder, port)) {
    std::fprintf(stderr, "tessel: bus: %s\n", server.Error().c_str());
    return kExitFailure;
  }
  // Read back after the start, so the message and the warning show the address actually in use,
  // wherever it came from.
  const std::string& host = server.ListenAddress();
  std::printf("tessel bus: listening on %s%s (configuration %s/nats.conf)\n", server.Url().c_str(),
              QuorvBusServer::IsWildcard(host) ? " (every address of this host)" : "",
              folder.c_str());
  if (!node.empty()) {
    std::printf("tessel bus: node %s of the cluster in %s/nodes.conf: TLS required, routes "
                "verified\n",
                node.c_str(), folder.c_str());
  } else if (!QuorvBusServer::IsLoopback(host)) {
    // A cluster node is not warned about even off the loopback, since it is set up with the node's
    // certificates.
    std::fprintf(stderr,
                 "tessel: bus: warning: listening on %s beyond the loopback without TLS: anyone "
                 "who reaches it can join as any process (set up the nodes with tessel install "
                 "--node)\n",
                 host.c_str());
  }
  // Flushed before blocking so the listening line reaches a pipe or file now, not only at exit.
  std::fflush(stdout);
  int signal = 0;
  // Which of the two signals came is not looked at: both lead to the same stop and exit status 0.
  sigwait(&stop, &signal);
  server.Stop();
  std::printf("tessel bus: stopped\n");
  return kExitOk;
}

// Has the running server of this node take its nodes.conf as it is now.
int RunReload(const std::string& folder) {
  // A folder without nodes.conf is refused here with its own message, before any cluster settings
  // are read.
  if (access((folder + "/nodes.conf").c_str(), F_OK) != 0) {
    std::fprintf(stderr, "tessel: bus: %s/nodes.conf does not exist: --reload is for a node of "
                         "several (tessel install --node)\n",
                 folder.c_str());
    return kExitFailure;
  }
  QuorvBusServer server;
  std::string error;
  int port = 0;
  std::size_t nodes = 0;
  // port receives the node's port from nodes.conf and is passed with the folder to
  // ReloadInstallation.
  const std::string node = SetUpNode(folder, &server, &port, &error, &nodes);
  // Unlike RunServer, an empty node name also fails here, because a reload needs a node of a
  // cluster.
  if (!error.empty() || node.empty()) {
    std::fprintf(stderr, "tessel: bus: %s\n", error.c_str());
    return kExitFailure;
  }
  if (!server.ReloadInstallation(folder, port)) {
    std::fprintf(stderr, "tessel: bus: %s\n", server.Error().c_str());
    return kExitFailure;
  }
  std::printf("tessel bus: node %s took the list of %zu nodes in %s/nodes.conf\n", node.c_str(),
              nodes, folder.c_str());
  return kExitOk;
}

// Parses the command line, then runs one of three modes: status, reload, or the server itself.
int RunBus(const Args& args) {
  std::string folder, port, listen;
  bool status = false, portGiven = false, listenGiven = false, reload = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (IsHelp(args[i])) return kExitHelp;
    // 'status' counts only as the first argument; after it --port, --listen and --reload are not
    // recognized and end as unknown options.
    if (i == 0 && args[i] == "status") {
      status = true;
      continue;
    }
    // --folder works in every mode; given twice, the last value wins.
    Option found = TakeValue(args, &i, "--folder", &folder);
    if (found == Option::kMissing) return UsageError("bus", "--folder needs a folder");
    if (found == Option::kValue) continue;
    if (!status && args[i] == "--reload") {
      reload = true;
      continue;
    }
    if (!status) {
      found = TakeValue(args, &i, "--port", &port);
      if (found == Option::kMissing) return UsageError("bus", "--port needs a port");
      if (found == Option::kValue) {
        if (portGiven) return UsageError("bus", "--port is given twice");
        portGiven = true;
        continue;
      }
      found = TakeValue(args, &i, "--listen", &listen);
      if (found == Option::kMissing) return UsageError("bus", "--listen needs ADDRESS:PORT");
      if (found == Option::kValue) {
        if (listenGiven) return UsageError("bus", "--listen is given twice");
        listenGiven = true;
        continue;
      }
    }
    // A lone '-' is reported as an unexpected argument, not an unknown option.
    if (args[i].size() > 1 && args[i][0] == '-')
      return UsageError("bus", "unknown option '" + args[i] + "'");
    return UsageError("bus", "unexpected argument '" + args[i] + "'");
  }
  std::string where;
  if (!BusFolder(folder, &where)) {
    return UsageError("bus", "no installation: set QUORV_SERVER_PATH or give --folder");
  }
  if (status) return RunStatus(where);
  if (reload) {
    if (portGiven || listenGiven) {
      return UsageError("bus", "--reload takes the address and port the server has: leave out "
                               "--port and --listen");
    }
    return RunReload(where);
  }
  // With nodes.conf present the address comes from it, so an explicit port or address is refused
  // instead of being dropped without notice.
  if ((portGiven || listenGiven) && access((where + "/nodes.conf").c_str(), F_OK) == 0) {
    return UsageError("bus", "this node's address and port are set in " + where +
                                 "/nodes.conf (tessel install --node): leave out --port and --listen");
  }
  if (portGiven && listenGiven) {
    return UsageError("bus", "--port and --listen cannot both be given (--listen names the port)");
  }
  // Stays 0 when neither option is given, and 0 is what RunServer and StartInstallation then
  // receive.
  int number = 0;
  if (portGiven && !ParsePort(port, &number)) {
    return UsageError("bus", "--port is a number from 1 to 65535, not '" + port + "'");
  }
  // host stays empty without --listen, so RunServer sets no listen address.
  std::string host, error;
  if (listenGiven && !ParseListen(listen, &host, &number, &error)) {
    return UsageError("bus", error);
  }
  return RunServer(where, number, host);
}

}  // namespace

// Listed in the table of Commands(); FindCommand matches it by the name "bus".
const Command kBusCommand = {"bus", "run the installation's message bus, or list who joined it",
                             RunBus, PrintBusHelp};

}  // namespace tesseltool
