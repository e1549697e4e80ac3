#include "tools/install_check.h"

#include <libpq-fe.h>
#include <stdlib.h>
#include <unistd.h>

#include <tessel/db.h>

#include <cstdio>
#include <string>

#include <tessel/platform/config/installation.h>
#include <tessel/platform/config/server_path.h>
#include "registry/installer.h"

namespace tesseltool {

namespace {

// Writes one finding; returns `ok`.
bool Say(bool ok, const std::string& what, const std::string& found) {
  std::printf("%-14s %s  %s\n", what.c_str(), ok ? "ok  " : "FAIL", found.c_str());
  return ok;
}

// The value of `key` in the libpq connection string `service`, "" when absent.
std::string ConnValue(const std::string& service, const std::string& key) {
  if (service.find('=') == std::string::npos) return "";
  PQconninfoOption* options = PQconninfoParse(service.c_str(), nullptr);
  if (options == nullptr) return "";
  std::string value;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (o->val != nullptr && key == o->keyword) value = o->val;
  }
  PQconninfoFree(options);
  return value;
}

std::string FirstText(RWDBResult r) {
  RWDBReader reader = r.table().reader();
  std::string text;
  if (reader()) {
    RWDBRow row;
    reader >> row;
    for (std::size_t i = 0; i < row.entries(); ++i) {
      if (i > 0) text += ' ';
      text += row[i].asString().std();
    }
  }
  return text;
}

}  // namespace

int CheckInstallation(const std::string& root) {
  bool all = true;
  const std::string config = root + "/etc/conf/sysconfigure.xml";
  QUORVcommon::InstallationOptions o;
  std::string error;
  const int rc = QUORVcommon::ReadInstallation(root, &o, &error);
  if (rc != 0) {
    Say(false, "configuration",
        rc > 0 ? config + " does not exist: run tessel install " + root : error);
    return 1;
  }
  Say(true, "configuration", config + " (access library " + o.lib + ", type " + o.dbType + ")");
  if (!QUORVcommon::CheckInstallationOptions(o, &error)) all = Say(false, "values", error);
  std::string hosts;
  for (const auto& h : o.hosts)
    hosts += (hosts.empty() ? "" : ", ") + h.name + " " + h.ip + " (type " + std::to_string(h.type) + ")";
  Say(true, "hosts", hosts.empty() ? "(none)" : hosts);

  // The library's code resolves relative folders under the installation path.
  ::setenv(kQuorvServerPathEnv, root.c_str(), 1);
  if (o.lib == "sqlite") {
    const bool absolute = !o.serviceName.empty() && o.serviceName[0] == '/';
    const std::string folder = absolute ? o.serviceName : root + "/" + o.serviceName;
    for (const char* db : {"MCDB", "smdb"}) {
      const std::string file = folder + "/" + db + ".db";
      all = Say(access(file.c_str(), R_OK | W_OK) == 0, "database file",
                file + (access(file.c_str(), F_OK) == 0 ? "" : " is missing")) && all;
    }
  } else {
    const std::string ca = ConnValue(o.serviceName, "sslrootcert");
    const std::string mode = ConnValue(o.serviceName, "sslmode");
    if (!ca.empty()) all = Say(access(ca.c_str(), R_OK) == 0, "CA certificate", ca) && all;
    Say(true, "TLS", mode.empty() ? "not asked for (local socket or --insecure)" : "sslmode=" + mode);
  }

  RWDBDatabase db = RWDBManager::database(o.lib, o.serviceName, o.user, o.password, "MCDB");
  if (!db.isValid()) {
    Say(false, "server", db.status().message().std());
    return 1;
  }
  RWDBConnection conn = db.connection();
  if (!conn.isValid()) {
    Say(false, "server", conn.status().message().std());
    return 1;
  }
  Say(true, "server", o.lib == "sqlite" ? "database files open" : "connected");
  if (o.lib == "postgres") {
    RWDBResult r =
        conn.executeSql("select case when ssl then 'yes' else 'no' end, version, cipher"
                        " from pg_stat_ssl where pid = pg_backend_pid()");
    const std::string ssl = r.isValid() ? FirstText(r) : r.status().message().std();
    Say(r.isValid(), "TLS in use", ssl.empty() ? "(unknown)" : ssl);
  }
  int version = 0;
  RWDBStatus st = registry::SchemaVersion(conn, version);
  if (!st.isValid()) {
    all = Say(false, "schema", st.message().std());
  } else if (version > registry::RegistryVersion()) {
    all = Say(false, "schema",
              "version " + std::to_string(version) + ", newer than this program's " +
                  std::to_string(registry::RegistryVersion()));
  } else {
    Say(true, "schema",
        "version " + std::to_string(version) + " of " + std::to_string(registry::RegistryVersion()) +
            (version == 0 ? " (installed when the registry is first opened)"
             : version < registry::RegistryVersion() ? " (upgraded when the registry is next opened)"
                                                      : ""));
  }
  std::printf("%s\n", all ? "the installation works" : "the installation does not work");
  return all ? 0 : 1;
}

}  // namespace tesseltool
