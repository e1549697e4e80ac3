// tessel install <root> [options]: creates an installation folder, or
// changes the values it is told to change in an existing one.
#include <arpa/inet.h>
#include <libpq-fe.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <tessel/platform/bus/identity.h>
#include <tessel/platform/bus/nats/cluster.h>
#include <tessel/platform/bus/nats/node_keys.h>
#include <tessel/platform/bus/nats/server.h>
#include <tessel/platform/config/installation.h>
#include <tessel/platform/rwdb/postgres/driver.h>
#include "tools/commands.h"
#include "tools/install_check.h"

namespace tesseltool {

namespace {

using QUORVcommon::InstallationHost;
using QUORVcommon::InstallationOptions;

// Fills the defaults from a default-built InstallationOptions, so the text shows the values
// actually used. The printf arguments must stay in the order of the %s and %d fields.
void PrintInstallHelp() {
  const InstallationOptions defaults;
  std::printf(
      "usage: tessel install <root> [--type SQLServer|Sybase|Oracle] [--lib sqlite|postgres]\n"
      "                      [--change-lib] [--service NAME] [--ca FILE] [--insecure]\n"
      "                      [--user NAME] [--password TEXT] [--pool N] [--wait MS]\n"
      "                      [--busy MS] [--ip ADDRESS] [--host NAME=ADDRESS[:TYPE]]...\n"
      "                      [--add-host NAME=ADDRESS[:TYPE]]...\n"
      "                      [--node NAME=ADDRESS[:PORT]]... [--add-node NAME=ADDRESS[:PORT]]\n"
      "                      [--serves NAME=IDENTITIES]... [--bus-ca FILE --bus-ca-key FILE]\n"
      "       tessel install --check <root>\n"
      "\n"
      "Creates a working installation folder of the server:\n"
      "  <root>/etc/conf/sysconfigure.xml      database servers MCDB and smdb on the\n"
      "                                        embedded engine, the connection engine's\n"
      "                                        settings, the primary fixed address and\n"
      "                                        the hosts; mode 0600 (it holds passwords)\n"
      "  <root>/etc/conf/dbserver-ca.pem       the database server's CA (--ca)\n"
      "  <root>/db/MCDB.db, <root>/db/smdb.db  empty database files (existing ones are\n"
      "                                        kept); none with --lib postgres, whose\n"
      "                                        server keeps MCDB and smdb as schemas of\n"
      "                                        one database\n"
      "Then: export QUORV_SERVER_PATH=<root>\n"
      "\n"
      "On an existing installation only the values given change; the password,\n"
      "access library, server and everything else stay.  Values are checked before\n"
      "anything is written, and the configuration file is replaced whole.\n"
      "\n"
      "options:\n"
      "  --type TYPE      dialect family of the database servers (default %s)\n"
      "  --lib LIB        database driver: sqlite (default) or postgres\n"
      "  --change-lib     allow --lib to change the driver of an existing installation\n"
      "  --service NAME   the database server: for sqlite the folder of the files\n"
      "                   (default db); for postgres a libpq connection string\n"
      "                   (\"host=/run/postgresql dbname=tessel\"; several hosts with\n"
      "                   target_session_attrs=read-write) or host[:port][/database]\n"
      "  --ca FILE        the PostgreSQL server's CA certificate: copied into the\n"
      "                   installation; the connection verifies the server\n"
      "                   (sslmode=verify-full)\n"
      "  --insecure       allow a TCP connection to PostgreSQL without --ca\n"
      "  --user NAME      login of both servers (default %s)\n"
      "  --password TEXT  their password (default: a random one); never printed\n"
      "  --pool N         connections in the engine's pool, at least 1 (default %d)\n"
      "  --wait MS        how long a caller waits for a free connection (default %d)\n"
      "  --busy MS        how long a statement waits for a locked database (default %d)\n"
      "  --ip ADDRESS     the primary fixed address, also the host's (default %s)\n"
      "  --host NAME=ADDRESS[:TYPE]\n"
      "                   a server node; repeat for each, replacing the host list\n"
      "                   (TYPE 0; 1, distributed, when several are given)\n"
      "  --add-host NAME=ADDRESS[:TYPE]\n"
      "                   add a node to the host list (TYPE 1, distributed, unless\n"
      "                   given); a node of that name is replaced\n"
      "  --node NAME=ADDRESS[:PORT]\n"
      "                   a node of the bus (the first given: this one); repeat for each.\n"
      "                   Writes the nodes' list (etc/bus/nodes.conf), the hosts (type 1\n"
      "                   when several), the bus CA (etc/bus/ca, made with openssl) and\n"
      "                   each node's certificates; every other node's part goes to\n"
      "                   etc/bus/out/NAME, a folder to copy to that node's installation.\n"
      "                   PORT is the bus port (default 4222; routes use PORT+2000)\n"
      "  --add-node NAME=ADDRESS[:PORT]\n"
      "                   add a node to the bus of an existing installation (on the node\n"
      "                   that holds the bus CA); its part goes to etc/bus/out/NAME, and\n"
      "                   every other node's new list to etc/bus/out/OTHER/etc/bus/nodes.conf\n"
      "                   (copy it there, then tessel bus --reload on that node)\n"
      "  --serves NAME=IDENTITIES\n"
      "                   the process identities node NAME may serve: TYPE/HANDLE or\n"
      "                   TYPE/* separated by commas, * for every identity no other\n"
      "                   node names (the first node's default), - for none (the\n"
      "                   others' default)\n"
      "  --bus-ca FILE --bus-ca-key FILE\n"
      "                   with --node: sign the nodes' certificates with this CA (PEM)\n"
      "                   instead of one made here\n"
      "  --check          open everything the configuration of <root> names and say\n"
      "                   what was found (on a node of the bus also its list, keys\n"
      "                   and certificates)\n"
      "  -h, --help       show this help\n"
      "\n"
      "exit status: 0 created, or all checks passed; 1 a folder or file cannot be\n"
      "written or read, or a check failed; 2 wrong command line.\n",
      defaults.dbType.c_str(), defaults.user.c_str(), defaults.poolSize, defaults.waitTimeMs,
      defaults.busyTimeoutMs, defaults.primaryFixIP.c_str());
}

// A whole non-negative decimal number that fits an int.
bool ParseCount(const std::string& text, int* value) {
  // Only decimal digits pass, so signs, blanks and the empty string fail before strtol is called.
  // Values above INT_MAX, or too large for long (errno set), fail too. For example, "4096" gives
  // 4096, while "-1" and "1e3" give false.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  const long n = std::strtol(text.c_str(), nullptr, 10);
  if (errno != 0 || n > INT_MAX) return false;
  *value = static_cast<int>(n);
  return true;
}

// NAME=ADDRESS[:TYPE]; an IPv6 address with a type is written [ADDRESS]:TYPE.
bool ParseHost(const std::string& text, int defaultType, InstallationHost* host) {
  // The name is everything before the first '='. Text with no '=', or with '=' at position 0,
  // fails.
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  host->name = text.substr(0, eq);
  std::string address = text.substr(eq + 1);
  // The type stays defaultType unless one is written. Callers pass -1 to find out that none was
  // given.
  host->type = defaultType;
  std::string type;
  // A bracketed address may carry a type only after "]:". So "[::1]:1" gives address ::1 and type
  // 1, and "[::1]" keeps the default type. "[::1]x" and "[::1]:" both fail.
  if (!address.empty() && address[0] == '[') {
    const std::size_t close = address.find(']');
    if (close == std::string::npos) return false;
    const std::string rest = address.substr(close + 1);
    if (!rest.empty() && (rest[0] != ':' || rest.size() == 1)) return false;
    if (!rest.empty()) type = rest.substr(1);
    address = address.substr(1, close - 1);
  } else if (std::count(address.begin(), address.end(), ':') == 1) {
    const std::size_t colon = address.find(':');
    type = address.substr(colon + 1);
    address.erase(colon);
  }
  if (!type.empty() || (text.back() == ':')) {
    if (!ParseCount(type, &host->type)) return false;
  }
  // The address is not checked here; callers test it with IsAddress.
  host->ip = address;
  return true;
}

// True for any text inet_pton reads as IPv4 or IPv6, so host names are refused. The buffer is
// sized for the larger IPv6 form.
bool IsAddress(const std::string& text) {
  unsigned char buf[sizeof(struct in6_addr)];
  return inet_pton(AF_INET, text.c_str(), buf) == 1 || inet_pton(AF_INET6, text.c_str(), buf) == 1;
}

// Matches one of the three families without regard to case and rewrites *type to the listed
// spelling, so "oracle" is stored as "Oracle".
bool ValidType(std::string* type) {
  for (const char* known : {"SQLServer", "Sybase", "Oracle"}) {
    if (strcasecmp(type->c_str(), known) == 0) {
      *type = known;
      return true;
    }
  }
  return false;
}

// A libpq connection string, kept as keyword/value pairs in its order.
using ConnInfo = std::vector<std::pair<std::string, std::string>>;

// Declared ahead of ParseService, which uses it before its definition below.
std::string Get(const ConnInfo& info, const std::string& key);

// Reads `service` as libpq would: a connection string, or the short form
// host[:port][/database].  False with `error` when it cannot.
bool ParseService(const std::string& service, ConnInfo* out, std::string* error) {
  // Earlier pairs are dropped first, so out holds only what this service yields.
  out->clear();
  if (service.find('=') == std::string::npos) {
    // The short form, read as the driver reads it.
    if (!rwdb::ParseShortServerName(service, out, error)) return false;
    // A short form that names no host is refused.
    if (Get(*out, "host").empty()) {
      *error = "no server host given";
      return false;
    }
    return true;
  }
  // On a parse error libpq returns a message in err that must be freed with PQfreemem. Trailing
  // newlines are stripped so the message fits on one line.
  char* err = nullptr;
  PQconninfoOption* options = PQconninfoParse(service.c_str(), &err);
  if (options == nullptr) {
    *error = err != nullptr ? err : "libpq cannot read it";
    while (!error->empty() && error->back() == '\n') error->pop_back();
    PQfreemem(err);
    return false;
  }
  // Only options set in the string (non-null val) are kept, in the order of the array
  // PQconninfoParse returns.
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (o->val != nullptr) out->emplace_back(o->keyword, o->val);
  }
  PQconninfoFree(options);
  return true;
}

// Returns the value of the first pair with that key, or "" when there is none. A key set to "" and
// an absent key therefore look the same.
std::string Get(const ConnInfo& info, const std::string& key) {
  for (const auto& kv : info) {
    if (kv.first == key) return kv.second;
  }
  return "";
}

// An existing key is updated in place and keeps its position; a new key is appended at the end.
void Set(ConnInfo& info, const std::string& key, const std::string& value) {
  for (auto& kv : info) {
    if (kv.first == key) {
      kv.second = value;
      return;
    }
  }
  info.emplace_back(key, value);
}

// A connection-string value in single quotes.
std::string ConnInfoQuote(const std::string& value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// Rebuilds a connection string as key='value' pairs joined by single blanks, for example
// host='/run/postgresql' dbname='tessel'.
std::string ToText(const ConnInfo& info) {
  std::string out;
  for (const auto& kv : info) {
    if (!out.empty()) out += ' ';
    out += kv.first + "=" + ConnInfoQuote(kv.second);
  }
  return out;
}

// True when a host of the connection is reached over TCP rather than
// through a local socket folder.
bool UsesTcp(const ConnInfo& info) {
  // A hostaddr is a numeric network address, so its presence alone means TCP.
  if (!Get(info, "hostaddr").empty()) return true;
  const std::string hosts = Get(info, "host");
  std::size_t pos = 0;
  // Walks the comma-separated host list. Using <= makes the item after the last comma, and an
  // empty list, get looked at once.
  while (pos <= hosts.size()) {
    std::size_t comma = hosts.find(',', pos);
    if (comma == std::string::npos) comma = hosts.size();
    const std::string one = hosts.substr(pos, comma - pos);
    // Hosts starting with '/' or '@' are not counted as TCP; any other non-empty host is. For
    // example, "/run/postgresql,db2" is TCP because of db2.
    if (!one.empty() && one[0] != '/' && one[0] != '@') return true;
    pos = comma + 1;
  }
  return false;
}

// Appends to *out rather than replacing it; callers pass an empty string.
bool ReadWhole(const std::string& path, std::string* out, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  char buf[4096];
  std::size_t n;
  // Reading stops once *out holds at least 1 MiB, checked before each append, so the last chunk
  // can exceed that by up to 4095 octets. A read error ends the loop like end of file and still
  // returns true.
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && out->size() < (1u << 20))
    out->append(buf, n);
  std::fclose(f);
  return true;
}

// What the command line gave. RunInstall gathers it before anything is read from disk, SettleNodes
// extends it, and Apply and WriteNodes use it.
struct Given {
  std::map<std::string, std::string> values;  // option name -> value
  std::vector<InstallationHost> hosts, addHosts;
  std::vector<quorvbus::BusNode> nodes, addNodes;
  std::vector<std::pair<std::string, std::string>> serves;  // node, identities
  // Nodes of the list before this run, as NAME ADDRESS (empty when --node
  // writes it anew): these need only the new list.
  std::vector<std::string> listed;
  // Path of the PostgreSQL CA file from --ca; the file is read only in SettlePostgres.
  std::string ca;
  std::string busCa, busCaKey;  // PEM texts of a CA given for the bus
  bool changeLib = false;
  bool insecure = false;
  // Only options stored in values count here, not hosts, nodes, serves, --ca or the bus CA.
  bool has(const char* name) const { return values.count(name) != 0; }
};

// The PostgreSQL connection of `o` as it will be written: readable by
// libpq, and, over TCP, verified with the CA of the installation unless
// told --insecure.  Returns 0, or the exit status with the message written.
int SettlePostgres(const std::string& root, const Given& given, InstallationOptions& o) {
  // The service must first parse the way libpq would read it, in either form.
  ConnInfo info;
  std::string error;
  if (!ParseService(o.serviceName, &info, &error)) {
    return UsageError("install", "--service is not a connection libpq can read: " + error);
  }
  // With --ca, the PEM text is kept in the options. The connection is forced to
  // sslmode=verify-full with sslrootcert at the installation's CA path, then rewritten as a quoted
  // keyword string. This path returns before the TCP test.
  if (!given.ca.empty()) {
    std::string pem;
    if (!ReadWhole(given.ca, &pem, &error)) {
      std::fprintf(stderr, "tessel: %s\n", error.c_str());
      return kExitFailure;
    }
    // Only the certificate marker is looked for; the file is not otherwise parsed.
    if (pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
      std::fprintf(stderr, "tessel: %s holds no PEM certificate\n", given.ca.c_str());
      return kExitFailure;
    }
    o.caCertificate = pem;
    Set(info, "sslmode", "verify-full");
    Set(info, "sslrootcert", QUORVcommon::CaCertificatePath(root));
    o.serviceName = ToText(info);
    return kExitOk;
  }
  // Without --ca, a connection counts as verified when it asks for verify-full and names a root
  // certificate. An unverified TCP connection is refused unless --insecure was given; socket-only
  // connections pass.
  const bool verified = Get(info, "sslmode") == "verify-full" && !Get(info, "sslrootcert").empty();
  if (UsesTcp(info) && !verified && !given.insecure) {
    return UsageError("install",
                      "a TCP connection to the database server needs its CA certificate: give "
                      "--ca FILE so that the server is verified, or --insecure to connect "
                      "without verifying it");
  }
  return kExitOk;
}

// Settles `o` (the installation's values, or the defaults) with what the
// command line gives.  Returns 0, or the exit status with the message
// written.
int Apply(const std::string& root, bool existing, const Given& given, InstallationOptions& o) {
  // Values are applied in a fixed order. The library comes before the service, since a library
  // change resets the service. PostgreSQL settling follows, as it needs the final service, and the
  // whole-options check comes last.
  const auto& v = given.values;
  const std::string oldLib = o.lib;
  bool libChanged = false;
  // Changing the driver of an existing installation needs --change-lib. A new installation takes
  // --lib freely, and libChanged stays false for it.
  if (given.has("--lib") && v.at("--lib") != o.lib) {
    if (existing && !given.changeLib) {
      return UsageError("install", "the installation in " + root + " uses the access library " +
                                       o.lib + "; add --change-lib to change it to " +
                                       v.at("--lib"));
    }
    o.lib = v.at("--lib");
    libChanged = existing;
    // A new library without --service falls back to the default service, so the old driver's
    // service is not carried over.
    if (!given.has("--service")) o.serviceName = InstallationOptions().serviceName;
  }
  if (given.has("--service")) o.serviceName = v.at("--service");
  if (given.has("--type")) {
    std::string type = v.at("--type");
    if (!ValidType(&type)) {
      return UsageError("install", "--type is SQLServer, Sybase or Oracle, not '" + type + "'");
    }
    o.dbType = type;
  }
  if (given.has("--user")) {
    // A super user that was the user follows it.
    if (o.superUser == o.user) o.superUser.clear();
    o.user = v.at("--user");
  }
  if (given.has("--password")) {
    // Likewise, a super password that equalled the old password is cleared.
    if (o.superPassword == o.password) o.superPassword.clear();
    o.password = v.at("--password");
  }
  if (given.has("--ip")) {
    // A single host that used the old primary address moves to the new one. When there are several
    // hosts, none is changed.
    for (InstallationHost& h : o.hosts) {
      if (h.ip == o.primaryFixIP && o.hosts.size() == 1) h.ip = v.at("--ip");
    }
    o.primaryFixIP = v.at("--ip");
  }
  // Read whole at the command line already.
  if (given.has("--pool")) ParseCount(v.at("--pool"), &o.poolSize);
  if (given.has("--wait")) ParseCount(v.at("--wait"), &o.waitTimeMs);
  if (given.has("--busy")) ParseCount(v.at("--busy"), &o.busyTimeoutMs);
  // --host replaces the whole host list, and --add-host then adds or replaces entries by name.
  if (!given.hosts.empty()) o.hosts = given.hosts;
  for (const InstallationHost& h : given.addHosts) {
    if (o.hosts.empty()) o.hosts.push_back({"localhost", o.primaryFixIP, 0});
    auto same = std::find_if(o.hosts.begin(), o.hosts.end(),
                             [&](const InstallationHost& k) { return k.name == h.name; });
    if (same != o.hosts.end())
      *same = h;
    else
      o.hosts.push_back(h);
  }
  // The PostgreSQL connection is settled only when it may have changed: a new installation, a
  // changed library, a new service or --ca. An existing connection is otherwise left as written.
  // --ca on a sqlite installation is refused.
  if (o.lib == "postgres" &&
      (!existing || libChanged || given.has("--service") || !given.ca.empty())) {
    const int rc = SettlePostgres(root, given, o);
    if (rc != kExitOk) return rc;
  } else if (!given.ca.empty()) {
    return UsageError("install", "--ca is for an installation on PostgreSQL (--lib postgres)");
  }
  std::string error;
  if (!QUORVcommon::CheckInstallationOptions(o, &error)) return UsageError("install", error);
  // The note is printed only after every check has passed, before anything is written.
  if (libChanged) {
    std::printf("access library changed from %s to %s: this node now keeps its registry in %s\n",
                oldLib.c_str(), o.lib.c_str(),
                o.lib == "sqlite" ? ("the files of " + o.serviceName).c_str()
                                  : "the PostgreSQL server");
  }
  return kExitOk;
}

// --node / --add-node NAME=ADDRESS[:PORT].
bool ParseNode(const std::string& option, const std::string& text, quorvbus::BusNode* node,
               std::string* error) {
  // The host parser is reused with -1 as the default, so the TYPE slot becomes the port and -1
  // means none was given.
  InstallationHost host;
  if (!ParseHost(text, -1, &host)) {
    *error = option + " is NAME=ADDRESS[:PORT], not '" + text + "'";
    return false;
  }
  if (!quorvbus::IsNodeName(host.name)) {
    *error = option + ": a node name is letters, digits, - and _, not '" + host.name + "'";
    return false;
  }
  if (!IsAddress(host.ip)) {
    *error = option + " needs an IPv4 or IPv6 address, not '" + host.ip + "'";
    return false;
  }
  // Port 0 is refused, and the top is 63535 so that the route port (port + 2000) stays within
  // 65535. For example, port 63535 gives route port 65535.
  if (host.type == 0 || host.type > 65535 - 2000) {
    *error = option + ": the port is a number from 1 to 63535, not '" +
             std::to_string(host.type) + "'";
    return false;
  }
  node->name = host.name;
  node->address = host.ip;
  // With no port, the node gets 4222 and route port 6222.
  node->port = host.type > 0 ? host.type : 4222;
  node->routePort = node->port + 2000;
  return true;
}

std::string BusFolderOf(const std::string& root) { return QuorvBusServer::InstallationFolder(root); }

// The bus's nodes as they will be: the list read and changed by --node,
// --add-node and --serves, checked before anything is written; the hosts of
// the configuration follow it.  Returns 0, or the exit status with the
// message written.
int SettleNodes(const std::string& root, Given* given) {
  // With no node option the bus is left untouched, and a bus CA given alone is refused.
  if (given->nodes.empty() && given->addNodes.empty() && given->serves.empty()) {
    if (!given->busCa.empty() || !given->busCaKey.empty())
      return UsageError("install", "--bus-ca is for the first node's --node run");
    return kExitOk;
  }
  if (!given->nodes.empty() && !given->addNodes.empty()) {
    return UsageError("install", "--node and --add-node cannot be given together");
  }
  // The CA and its key must come as a pair, only with --node, and are checked together by
  // CheckCaPair.
  if (given->busCa.empty() != given->busCaKey.empty()) {
    return UsageError("install", "--bus-ca and --bus-ca-key go together");
  }
  if (!given->busCa.empty() && given->nodes.empty()) {
    return UsageError("install", "--bus-ca is for the first node's --node run");
  }
  std::string why;
  if (!given->busCa.empty() && !quorvbus::CheckCaPair(given->busCa, given->busCaKey, &why)) {
    return UsageError("install", "--bus-ca and --bus-ca-key: " + why);
  }
  // With --node or --add-node the nodes become the hosts, so --host and --add-host are refused
  // alongside them.
  if ((!given->nodes.empty() || !given->addNodes.empty()) &&
      (!given->hosts.empty() || !given->addHosts.empty())) {
    return UsageError("install", "--node and --add-node set the hosts: leave out --host and --add-host");
  }
  quorvbus::BusCluster cluster;
  std::string error;
  // Only a negative result stops the run, and nothing has been written at that point.
  if (quorvbus::ReadBusCluster(BusFolderOf(root) + "/nodes.conf", &cluster, &error) < 0) {
    std::fprintf(stderr, "tessel: %s; nothing was written\n", error.c_str());
    return kExitFailure;
  }
  // Without --node, the nodes already listed are remembered as NAME ADDRESS, so WriteNodes sends
  // them only the new list. With --node the list is rebuilt from the given nodes, and listed stays
  // empty.
  if (given->nodes.empty()) {
    for (const quorvbus::BusNode& node : cluster.nodes)
      given->listed.push_back(node.name + " " + node.address);
  } else {
    quorvbus::BusCluster next;
    // A given node keeps the serves of the old node of the same name. A new first node serves "*",
    // and other new nodes keep the serves they were built with. A name given twice is refused.
    for (quorvbus::BusNode node : given->nodes) {
      if (next.Find(node.name) != nullptr) {
        return UsageError("install", "--node " + node.name + " is given twice");
      }
      const quorvbus::BusNode* old = cluster.Find(node.name);
      if (old != nullptr) {
        node.serves = old->serves;
      } else if (next.nodes.empty()) {
        node.serves = {"*"};
      }
      next.nodes.push_back(node);
    }
    cluster = next;
  }
  for (const quorvbus::BusNode& node : given->addNodes) {
    if (cluster.nodes.empty()) {
      return UsageError("install", "the installation in " + root +
                                       " has no bus nodes yet: give them with --node");
    }
    // Adding a node needs the bus CA key on this node, because WriteNodes issues the new node's
    // keys from etc/bus/ca here.
    if (access((BusFolderOf(root) + "/ca/ca.key").c_str(), F_OK) != 0) {
      return UsageError("install", "the installation in " + root +
                                       " holds no bus CA: add nodes on the node that made them");
    }
    // A node of the same name takes the new address and ports but keeps its serves.
    if (quorvbus::BusNode* old = cluster.Find(node.name)) {
      const std::vector<std::string> serves = old->serves;
      *old = node;
      old->serves = serves;
    } else {
      cluster.nodes.push_back(node);
    }
  }
  // --serves is applied after the list is settled, so it can name nodes given in this same run.
  for (const auto& serve : given->serves) {
    quorvbus::BusNode* node = cluster.Find(serve.first);
    if (node == nullptr) {
      return UsageError("install", "--serves names node '" + serve.first + "', which is not a node of the bus");
    }
    quorvbus::ParseServes(serve.second, &node->serves, &error);
  }
  // The settled list goes back into nodes whichever option produced it, and addNodes is emptied,
  // so WriteNodes sees a single list.
  given->nodes = cluster.nodes;
  given->addNodes.clear();
  // The hosts of the configuration are the nodes.
  for (const quorvbus::BusNode& node : cluster.nodes) {
    // Each node becomes a host: type 1 when the bus has several nodes, 0 when it has one.
    given->hosts.push_back({node.name, node.address, cluster.nodes.size() > 1 ? 1 : 0});
  }
  return kExitOk;
}

// Copies by reading the whole file (up to the ReadWhole limit), writing it out and then setting
// the mode.
bool CopyFile(const std::string& from, const std::string& to, mode_t mode, std::string* error) {
  std::string text;
  if (!ReadWhole(from, &text, error)) return false;
  FILE* out = std::fopen(to.c_str(), "wb");
  const bool ok = out != nullptr && std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (out != nullptr && std::fclose(out) != 0) return false;
  if (!ok || chmod(to.c_str(), mode) != 0) {
    *error = "cannot write " + to;
    return false;
  }
  return true;
}

// Writes the bus's nodes settled by SettleNodes: the list, the CA (kept when
// there), this node's certificates in etc/bus/node and every other node's
// part in etc/bus/out/NAME.  False with the reason.
bool WriteNodes(const std::string& root, const Given& given, std::string* error) {
  const std::string bus = BusFolderOf(root);
  // The result of mkdir is not checked, so an existing folder does not stop the run.
  mkdir(bus.c_str(), 0700);
  quorvbus::BusCluster cluster;
  cluster.nodes = given.nodes;
  const std::string list = bus + "/nodes.conf";
  // This node is the one already named in etc/bus/node if it is still in the list; otherwise it is
  // the first node of the list.
  const std::string kept = quorvbus::ReadNodeName(bus + "/node");
  const std::string self = cluster.Find(kept) != nullptr ? kept : cluster.nodes.front().name;
  const std::string scope = QuorvGetBusScope();
  if (!given.busCa.empty()) {
    // The operator's CA takes the place of one made here.
    mkdir((bus + "/ca").c_str(), 0700);
    // The key is written to ca.key.new, set to 0600 and only then renamed over ca.key, so ca.key
    // is never left half written.
    FILE* key = std::fopen((bus + "/ca/ca.key.new").c_str(), "wb");
    const bool ok = key != nullptr &&
                    std::fwrite(given.busCaKey.data(), 1, given.busCaKey.size(), key) ==
                        given.busCaKey.size() &&
                    std::fclose(key) == 0;
    if (!ok || chmod((bus + "/ca/ca.key.new").c_str(), 0600) != 0 ||
        rename((bus + "/ca/ca.key.new").c_str(), (bus + "/ca/ca.key").c_str()) != 0) {
      *error = "cannot write " + bus + "/ca/ca.key";
      return false;
    }
    // The CA certificate is written whole and then made readable by all (0644).
    FILE* pem = std::fopen((bus + "/ca/ca.pem").c_str(), "wb");
    if (pem == nullptr ||
        std::fwrite(given.busCa.data(), 1, given.busCa.size(), pem) != given.busCa.size() ||
        std::fclose(pem) != 0) {
      *error = "cannot write " + bus + "/ca/ca.pem";
      return false;
    }
    chmod((bus + "/ca/ca.pem").c_str(), 0644);
  }
  if (!quorvbus::MakeBusCa(bus + "/ca", scope, error)) return false;
  // The list is written before any node folder, because each node's part copies it.
  if (!quorvbus::WriteBusCluster(list, cluster, error)) return false;
  chmod(list.c_str(), 0644);
  for (const quorvbus::BusNode& node : cluster.nodes) {
    // This node's keys go straight into etc/bus/node.
    if (node.name == self) {
      if (!quorvbus::IssueNodeKeys(bus + "/ca", bus + "/node", node.name, node.address, error))
        return false;
      continue;
    }
    const std::string out = bus + "/out/" + node.name;
    // A node listed before with the same name and address keeps its keys and gets only the new
    // list. A node whose address changed counts as new and gets new keys.
    if (std::find(given.listed.begin(), given.listed.end(), node.name + " " + node.address) !=
        given.listed.end()) {
      // A node that has its keys: the new list only.
      for (const std::string& dir : {bus + "/out", out, out + "/etc", out + "/etc/bus"}) {
        mkdir(dir.c_str(), 0700);
      }
      if (!CopyFile(list, out + "/etc/bus/nodes.conf", 0644, error)) return false;
      std::printf("node %s: copy %s/etc/bus/nodes.conf to its etc/bus/nodes.conf, then run tessel "
                  "bus --reload there\n",
                  node.name.c_str(), out.c_str());
      continue;
    }
    // A folder to copy as the node's installation: its keys, the list and
    // the configuration.
    for (const std::string& dir : {bus + "/out", out, out + "/etc", out + "/etc/bus",
                                   out + "/etc/conf"}) {
      mkdir(dir.c_str(), 0700);
    }
    // A new node's folder gets its own keys, the list, and the configuration CreateInstallation
    // wrote just before (0600). The PostgreSQL CA is copied too when the installation has one.
    if (!quorvbus::IssueNodeKeys(bus + "/ca", out + "/etc/bus/node", node.name, node.address,
                                 error) ||
        !CopyFile(list, out + "/etc/bus/nodes.conf", 0644, error) ||
        !CopyFile(root + "/etc/conf/sysconfigure.xml", out + "/etc/conf/sysconfigure.xml", 0600,
                  error)) {
      return false;
    }
    const std::string pgCa = QUORVcommon::CaCertificatePath(root);
    if (access(pgCa.c_str(), F_OK) == 0 &&
        !CopyFile(pgCa, out + "/etc/conf/dbserver-ca.pem", 0644, error)) {
      return false;
    }
    std::printf("node %s: copy %s to its installation folder (it holds the node's private keys: "
                "keep it from others and delete it once copied)\n",
                node.name.c_str(), out.c_str());
  }
  // The closing hint depends on the run: a new bus is started on each node, while a changed one is
  // reloaded here too.
  if (cluster.nodes.size() > 1) {
    std::printf("bus of %zu nodes, this one %s: %s\n", cluster.nodes.size(), self.c_str(),
                given.listed.empty() ? "start tessel bus on each"
                                     : "run tessel bus --reload here too (or start tessel bus)");
  }
  return true;
}

// Parses the whole command line without touching disk, then settles the bus nodes. It then either
// runs the check, or reads, applies and writes the installation. Every error before
// CreateInstallation leaves the folder unchanged.
int RunInstall(const Args& args) {
  Given given;
  std::string root;
  bool rootGiven = false;
  bool optionsDone = false;
  bool check = false;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and anything after "--" are taken as the folder, not as options.
    const bool isOption = !optionsDone && arg.size() > 1 && arg[0] == '-';
    if (!isOption) {
      if (rootGiven) return UsageError("install", "only one installation folder may be given");
      root = arg;
      rootGiven = true;
      continue;
    }
    if (IsHelp(arg)) return kExitHelp;
    if (arg == "--") {
      optionsDone = true;
      continue;
    }
    // These three flags take no value; the conditional picks which bool to set.
    if (arg == "--change-lib" || arg == "--insecure" || arg == "--check") {
      (arg == "--check" ? check : arg == "--insecure" ? given.insecure : given.changeLib) = true;
      continue;
    }
    // --name VALUE or --name=VALUE.  Only the name is ever repeated in a
    // message: the value may be a password.
    const std::size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    std::string value;
    const bool known = name == "--type" || name == "--lib" || name == "--service" ||
                       name == "--user" || name == "--password" || name == "--pool" ||
                       name == "--wait" || name == "--busy" || name == "--ip" ||
                       name == "--host" || name == "--add-host" || name == "--ca" ||
                       name == "--node" || name == "--add-node" || name == "--serves" ||
                       name == "--bus-ca" || name == "--bus-ca-key";
    if (!known) return UsageError("install", "unknown option '" + name + "'");
    // A missing value is a usage error that names only the option.
    if (TakeValue(args, &i, name, &value, true) == Option::kMissing) {
      return UsageError("install", name + " needs a value");
    }
    if (name == "--lib" && value != "sqlite" && value != "postgres") {
      return UsageError("install", "--lib is sqlite or postgres, not '" + value + "'");
    }
    // Counts are checked here, so Apply can use ParseCount without checking its result. --pool
    // must also be at least 1.
    if (name == "--pool" || name == "--wait" || name == "--busy") {
      int n = 0;
      if (!ParseCount(value, &n)) {
        return UsageError("install", name + " needs a whole number, not '" + value + "'");
      }
      if (name == "--pool" && n < 1) {
        return UsageError("install", "--pool needs at least 1 connection, not '" + value + "'");
      }
    }
    if (name == "--ip" && !IsAddress(value)) {
      return UsageError("install", "--ip needs an IPv4 or IPv6 address, not '" + value + "'");
    }
    if (name == "--host" || name == "--add-host") {
      // Without a type: -1, settled below once every --host is known.
      InstallationHost host;
      // --host gets type -1 when none is written, which is settled after the loop; --add-host
      // defaults to 1.
      if (!ParseHost(value, name == "--add-host" ? 1 : -1, &host)) {
        return UsageError("install", name + " is NAME=ADDRESS[:TYPE], not '" + value + "'");
      }
      if (!IsAddress(host.ip)) {
        return UsageError("install", name + " needs an IPv4 or IPv6 address, not '" + host.ip +
                                         "'");
      }
      (name == "--host" ? given.hosts : given.addHosts).push_back(host);
      continue;
    }
    if (name == "--ca") {
      given.ca = value;
      continue;
    }
    // The bus CA files are read now and checked only for a PEM marker. Their texts, not their
    // paths, are kept.
    if (name == "--bus-ca" || name == "--bus-ca-key") {
      std::string text, error;
      const bool key = name == "--bus-ca-key";
      if (!ReadWhole(value, &text, &error)) {
        std::fprintf(stderr, "tessel: %s\n", error.c_str());
        return kExitFailure;
      }
      if (text.find(key ? "PRIVATE KEY-----" : "-----BEGIN CERTIFICATE-----") == std::string::npos) {
        return UsageError("install", name + ": " + value + " holds no PEM " +
                                         (key ? "private key" : "certificate"));
      }
      (key ? given.busCaKey : given.busCa) = text;
      continue;
    }
    if (name == "--node" || name == "--add-node") {
      quorvbus::BusNode node;
      std::string error;
      if (!ParseNode(name, value, &node, &error)) return UsageError("install", error);
      // Only one --add-node is accepted per run, while --node may repeat.
      if (name == "--add-node" && !given.addNodes.empty()) {
        return UsageError("install", "--add-node adds one node at a time");
      }
      (name == "--node" ? given.nodes : given.addNodes).push_back(node);
      continue;
    }
    if (name == "--serves") {
      const std::size_t at = value.find('=');
      std::vector<std::string> items;
      std::string error;
      // The identities are checked against a scratch list here. The text is kept and parsed again
      // onto the node in SettleNodes.
      if (at == std::string::npos || !quorvbus::ParseServes(value.substr(at + 1), &items, &error)) {
        return UsageError("install", "--serves is NAME=TYPE/HANDLE,...: " +
                                         (error.empty() ? "'" + value + "'" : error));
      }
      given.serves.emplace_back(value.substr(0, at), value.substr(at + 1));
      continue;
    }
    // Any other valued option is stored by name, and a repeated one keeps its last value.
    given.values[name] = value;
  }
  // An empty folder argument counts as none.
  if (!rootGiven || root.empty()) return UsageError("install", "an installation folder is needed");
  // Several nodes given without types make a distributed installation.
  for (InstallationHost& h : given.hosts) {
    if (h.type < 0) h.type = given.hosts.size() > 1 ? 1 : 0;
  }
  // Nodes are settled before --check. SettleNodes fills the hosts, so --check together with any
  // node option ends in the "takes no other option" error.
  const int nodesRc = SettleNodes(root, &given);
  if (nodesRc != kExitOk) return nodesRc;
  if (check) {
    if (!given.values.empty() || !given.hosts.empty() || !given.addHosts.empty() ||
        !given.ca.empty() || given.changeLib || given.insecure) {
      return UsageError("install", "--check takes no other option");
    }
    return CheckInstallation(root);
  }

  InstallationOptions options;
  std::string error;
  // A positive result means there is no installation yet, and everything is created from the
  // defaults. A negative result stops before anything is written.
  const int rc = QUORVcommon::ReadInstallation(root, &options, &error);
  if (rc < 0) {
    std::fprintf(stderr, "tessel: %s; nothing was written\n", error.c_str());
    return kExitFailure;
  }
  const bool existing = rc == 0;
  if (!existing) options = InstallationOptions();
  const int applied = Apply(root, existing, given, options);
  if (applied != kExitOk) return applied;

  // Folders readable by their owner only, as the files.
  umask(077);
  // CreateInstallation runs before WriteNodes, which copies the configuration file it writes into
  // the new nodes' folders.
  if (QUORVcommon::CreateInstallation(root, options, &error) != 0) {
    std::fprintf(stderr, "tessel: %s\n", error.c_str());
    return kExitFailure;
  }
  // Bus files are written only when a node option was given; otherwise they are left alone.
  if (!given.nodes.empty() || !given.addNodes.empty() || !given.serves.empty()) {
    if (!WriteNodes(root, given, &error)) {
      std::fprintf(stderr, "tessel: %s\n", error.c_str());
      return kExitFailure;
    }
  }
  std::printf("installation ready in %s (export QUORV_SERVER_PATH=%s)\n", root.c_str(),
              root.c_str());
  return kExitOk;
}

}  // namespace

// Registers the command under the name install, with its runner and its help printer.
const Command kInstallCommand = {"install", "create a working installation folder of the server",
                                 RunInstall, PrintInstallHelp};

}  // namespace tesseltool
