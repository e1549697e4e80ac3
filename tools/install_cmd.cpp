// tessel install <root> [options]: creates an installation folder, or
// changes the values it is told to change in an existing one.
#include <arpa/inet.h>
#include <libpq-fe.h>
#include <strings.h>
#include <sys/stat.h>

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

#include <tessel/platform/config/installation.h>
#include "tools/commands.h"
#include "tools/install_check.h"

namespace tesseltool {

namespace {

using QUORVcommon::InstallationHost;
using QUORVcommon::InstallationOptions;

void PrintInstallHelp() {
  const InstallationOptions defaults;
  std::printf(
      "usage: tessel install <root> [--type SQLServer|Sybase|Oracle] [--lib sqlite|postgres]\n"
      "                      [--change-lib] [--service NAME] [--ca FILE] [--insecure]\n"
      "                      [--user NAME] [--password TEXT] [--pool N] [--wait MS]\n"
      "                      [--busy MS] [--ip ADDRESS] [--host NAME=ADDRESS[:TYPE]]...\n"
      "                      [--add-host NAME=ADDRESS[:TYPE]]...\n"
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
      "  --check          open everything the configuration of <root> names and say\n"
      "                   what was found\n"
      "  -h, --help       show this help\n"
      "\n"
      "exit status: 0 created, or all checks passed; 1 a folder or file cannot be\n"
      "written or read, or a check failed; 2 wrong command line.\n",
      defaults.dbType.c_str(), defaults.user.c_str(), defaults.poolSize, defaults.waitTimeMs,
      defaults.busyTimeoutMs, defaults.primaryFixIP.c_str());
}

// A whole non-negative decimal number that fits an int.
bool ParseCount(const std::string& text, int* value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  const long n = std::strtol(text.c_str(), nullptr, 10);
  if (errno != 0 || n > INT_MAX) return false;
  *value = static_cast<int>(n);
  return true;
}

// NAME=ADDRESS[:TYPE]; an IPv6 address with a type is written [ADDRESS]:TYPE.
bool ParseHost(const std::string& text, int defaultType, InstallationHost* host) {
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  host->name = text.substr(0, eq);
  std::string address = text.substr(eq + 1);
  host->type = defaultType;
  std::string type;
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
  host->ip = address;
  return true;
}

bool IsAddress(const std::string& text) {
  unsigned char buf[sizeof(struct in6_addr)];
  return inet_pton(AF_INET, text.c_str(), buf) == 1 || inet_pton(AF_INET6, text.c_str(), buf) == 1;
}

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

// Reads `service` as libpq would: a connection string, or the short form
// host[:port][/database].  False with `error` when it cannot.
bool ParseService(const std::string& service, ConnInfo* out, std::string* error) {
  out->clear();
  if (service.find('=') == std::string::npos) {
    std::string host = service, port, database;
    if (!host.empty() && host[0] != '/') {
      const std::size_t slash = host.find('/');
      if (slash != std::string::npos) {
        database = host.substr(slash + 1);
        host.erase(slash);
      }
    }
    const std::size_t colon = host.rfind(':');
    if (colon != std::string::npos) {
      port = host.substr(colon + 1);
      host.erase(colon);
      int n = 0;
      if (!ParseCount(port, &n) || n < 1 || n > 65535) {
        *error = "the port '" + port + "' is not a number from 1 to 65535";
        return false;
      }
    }
    if (host.empty()) {
      *error = "no server host given";
      return false;
    }
    out->emplace_back("host", host);
    if (!port.empty()) out->emplace_back("port", port);
    if (!database.empty()) out->emplace_back("dbname", database);
    return true;
  }
  char* err = nullptr;
  PQconninfoOption* options = PQconninfoParse(service.c_str(), &err);
  if (options == nullptr) {
    *error = err != nullptr ? err : "libpq cannot read it";
    while (!error->empty() && error->back() == '\n') error->pop_back();
    PQfreemem(err);
    return false;
  }
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (o->val != nullptr) out->emplace_back(o->keyword, o->val);
  }
  PQconninfoFree(options);
  return true;
}

std::string Get(const ConnInfo& info, const std::string& key) {
  for (const auto& kv : info) {
    if (kv.first == key) return kv.second;
  }
  return "";
}

void Set(ConnInfo& info, const std::string& key, const std::string& value) {
  for (auto& kv : info) {
    if (kv.first == key) {
      kv.second = value;
      return;
    }
  }
  info.emplace_back(key, value);
}

std::string Quote(const std::string& value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string ToText(const ConnInfo& info) {
  std::string out;
  for (const auto& kv : info) {
    if (!out.empty()) out += ' ';
    out += kv.first + "=" + Quote(kv.second);
  }
  return out;
}

// True when a host of the connection is reached over TCP rather than
// through a local socket folder.
bool UsesTcp(const ConnInfo& info) {
  if (!Get(info, "hostaddr").empty()) return true;
  const std::string hosts = Get(info, "host");
  std::size_t pos = 0;
  while (pos <= hosts.size()) {
    std::size_t comma = hosts.find(',', pos);
    if (comma == std::string::npos) comma = hosts.size();
    const std::string one = hosts.substr(pos, comma - pos);
    if (!one.empty() && one[0] != '/' && one[0] != '@') return true;
    pos = comma + 1;
  }
  return false;
}

bool ReadWhole(const std::string& path, std::string* out, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && out->size() < (1u << 20))
    out->append(buf, n);
  std::fclose(f);
  return true;
}

struct Given {
  std::map<std::string, std::string> values;  // option name -> value
  std::vector<InstallationHost> hosts, addHosts;
  std::string ca;
  bool changeLib = false;
  bool insecure = false;
  bool has(const char* name) const { return values.count(name) != 0; }
};

// The PostgreSQL connection of `o` as it will be written: readable by
// libpq, and, over TCP, verified with the CA of the installation unless
// told --insecure.  Returns 0, or the exit status with the message written.
int SettlePostgres(const std::string& root, const Given& given, InstallationOptions& o) {
  ConnInfo info;
  std::string error;
  if (!ParseService(o.serviceName, &info, &error)) {
    return UsageError("install", "--service is not a connection libpq can read: " + error);
  }
  if (!given.ca.empty()) {
    std::string pem;
    if (!ReadWhole(given.ca, &pem, &error)) {
      std::fprintf(stderr, "tessel: %s\n", error.c_str());
      return kExitFailure;
    }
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
  const auto& v = given.values;
  const std::string oldLib = o.lib;
  bool libChanged = false;
  if (given.has("--lib") && v.at("--lib") != o.lib) {
    if (existing && !given.changeLib) {
      return UsageError("install", "the installation in " + root + " uses the access library " +
                                       o.lib + "; add --change-lib to change it to " +
                                       v.at("--lib"));
    }
    o.lib = v.at("--lib");
    libChanged = existing;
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
    if (o.superPassword == o.password) o.superPassword.clear();
    o.password = v.at("--password");
  }
  if (given.has("--ip")) {
    for (InstallationHost& h : o.hosts) {
      if (h.ip == o.primaryFixIP && o.hosts.size() == 1) h.ip = v.at("--ip");
    }
    o.primaryFixIP = v.at("--ip");
  }
  // Read whole at the command line already.
  if (given.has("--pool")) ParseCount(v.at("--pool"), &o.poolSize);
  if (given.has("--wait")) ParseCount(v.at("--wait"), &o.waitTimeMs);
  if (given.has("--busy")) ParseCount(v.at("--busy"), &o.busyTimeoutMs);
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
  if (o.lib == "postgres" &&
      (!existing || libChanged || given.has("--service") || !given.ca.empty())) {
    const int rc = SettlePostgres(root, given, o);
    if (rc != kExitOk) return rc;
  } else if (!given.ca.empty()) {
    return UsageError("install", "--ca is for an installation on PostgreSQL (--lib postgres)");
  }
  std::string error;
  if (!QUORVcommon::CheckInstallationOptions(o, &error)) return UsageError("install", error);
  if (libChanged) {
    std::printf("access library changed from %s to %s: this node now keeps its registry in %s\n",
                oldLib.c_str(), o.lib.c_str(),
                o.lib == "sqlite" ? ("the files of " + o.serviceName).c_str()
                                  : "the PostgreSQL server");
  }
  return kExitOk;
}

int RunInstall(const Args& args) {
  Given given;
  std::string root;
  bool rootGiven = false;
  bool optionsDone = false;
  bool check = false;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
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
                       name == "--host" || name == "--add-host" || name == "--ca";
    if (!known) return UsageError("install", "unknown option '" + name + "'");
    if (TakeValue(args, &i, name, &value, true) == Option::kMissing) {
      return UsageError("install", name + " needs a value");
    }
    if (name == "--lib" && value != "sqlite" && value != "postgres") {
      return UsageError("install", "--lib is sqlite or postgres, not '" + value + "'");
    }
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
    given.values[name] = value;
  }
  if (!rootGiven || root.empty()) return UsageError("install", "an installation folder is needed");
  // Several nodes given without types make a distributed installation.
  for (InstallationHost& h : given.hosts) {
    if (h.type < 0) h.type = given.hosts.size() > 1 ? 1 : 0;
  }
  if (check) {
    if (!given.values.empty() || !given.hosts.empty() || !given.addHosts.empty() ||
        !given.ca.empty() || given.changeLib || given.insecure) {
      return UsageError("install", "--check takes no other option");
    }
    return CheckInstallation(root);
  }

  InstallationOptions options;
  std::string error;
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
  if (QUORVcommon::CreateInstallation(root, options, &error) != 0) {
    std::fprintf(stderr, "tessel: %s\n", error.c_str());
    return kExitFailure;
  }
  std::printf("installation ready in %s (export QUORV_SERVER_PATH=%s)\n", root.c_str(),
              root.c_str());
  return kExitOk;
}

}  // namespace

const Command kInstallCommand = {"install", "create a working installation folder of the server",
                                 RunInstall, PrintInstallHelp};

}  // namespace tesseltool
