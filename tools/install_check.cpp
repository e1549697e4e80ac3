/*
 * Checks an installation folder by reading its configuration and printing one aligned line per
 * finding through Say, then returning 0 or 1 as an exit status. CheckInstallation reads the
 * configuration first and stops at once if it cannot. It then checks the values and hosts, runs
 * the bus checks in CheckBus, checks the database files or PostgreSQL connection settings, opens
 * the database and reads the registry schema version. Most failures only clear a shared result
 * flag, so later checks still run and print. An unreadable configuration, an invalid database or
 * an invalid connection ends the run with 1 at once.
 */
#include "tools/install_check.h"

#include <dirent.h>
#include <libpq-fe.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tessel/db.h>

#include <cstdio>
#include <string>
#include <vector>

#include <tessel/platform/bus/nats/cluster.h>
#include <tessel/platform/bus/nats/node_keys.h>

#include <tessel/platform/config/installation.h>
#include <tessel/platform/config/server_path.h>
#include "registry/installer.h"

namespace tesseltool {

namespace {

// Writes one finding; returns `ok`.
bool Say(bool ok, const std::string& what, const std::string& found) {
  // The name is left-aligned in 14 columns and the verdict is padded to four characters, so "ok"
  // and "FAIL" lines line up.
  std::printf("%-14s %s  %s\n", what.c_str(), ok ? "ok  " : "FAIL", found.c_str());
  return ok;
}

// The value of `key` in the libpq connection string `service`, "" when absent.
std::string ConnValue(const std::string& service, const std::string& key) {
  // Without '=' the service is not a keyword=value string, so nothing is parsed and "" is
  // returned.
  if (service.find('=') == std::string::npos) return "";
  // The error argument is null, so a string libpq cannot parse just gives "" with no message.
  PQconninfoOption* options = PQconninfoParse(service.c_str(), nullptr);
  if (options == nullptr) return "";
  std::string value;
  // The option array ends at an entry whose keyword is null. Options not set in the string have a
  // null val and are skipped.
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (o->val != nullptr && key == o->keyword) value = o->val;
  }
  // The parsed array belongs to the caller and is released before the value is returned.
  PQconninfoFree(options);
  return value;
}

// Joins the columns of the first row of a result with single blanks. Later rows are not read, and
// an empty result gives "". For example, a row of yes, a version and a cipher gives "yes VERSION
// CIPHER".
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

// Only existence is tested (F_OK), not whether the file can be read.
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The bus part of a node of several (etc/bus/nodes.conf): the list names
// this node, private keys are the owner's only, and every node certificate
// here verifies against the installation's CA.  True when all holds.
bool CheckBus(const std::string& root) {
  const std::string bus = root + "/etc/bus";
  const std::string list = bus + "/nodes.conf";
  // An installation without a nodes list belongs to no bus, so there is nothing to check and the
  // result is true.
  if (!Exists(list)) return true;
  bool all = true;
  quorvbus::BusCluster cluster;
  std::string error;
  // A nonzero result from reading the list is a failure. The key and certificate checks below
  // still run on the folders on disk.
  if (quorvbus::ReadBusCluster(list, &cluster, &error) != 0) {
    all = Say(false, "bus nodes", error);
  } else {
    std::string nodes;
    for (const quorvbus::BusNode& n : cluster.nodes) {
      nodes += (nodes.empty() ? "" : ", ") + n.name + " " + n.address + ":" + std::to_string(n.port);
    }
    Say(true, "bus nodes", list + ": " + nodes);
    // The node's own name is read from its node folder. The check passes only when that name also
    // appears in the list.
    const std::string self = quorvbus::ReadNodeName(bus + "/node");
    if (self.empty()) {
      all = Say(false, "this node", bus + "/node/name is missing or empty");
    } else if (cluster.Find(self) == nullptr) {
      all = Say(false, "this node", self + " (" + bus + "/node/name) is not in " + list);
    } else {
      Say(true, "this node", self);
    }
  }
  // This node's folder, and the folders made for other nodes until copied.
  std::vector<std::string> folders = {bus + "/node"};
  // Each subfolder of out that holds etc/bus/node is a node folder waiting to be copied, and its
  // keys and certificates are checked like this node's. A missing out folder is skipped.
  if (DIR* out = opendir((bus + "/out").c_str())) {
    while (const dirent* e = readdir(out)) {
      const std::string name = e->d_name;
      if (name != "." && name != ".." && Exists(bus + "/out/" + name + "/etc/bus/node"))
        folders.push_back(bus + "/out/" + name + "/etc/bus/node");
    }
    closedir(out);
  }
  std::vector<std::string> keys;
  // The CA key is only present on the node that made the bus. Elsewhere it is left out instead of
  // being reported missing.
  if (Exists(bus + "/ca/ca.key")) keys.push_back(bus + "/ca/ca.key");
  for (const std::string& f : folders) {
    for (const char* key : {"/server.key", "/client.key"}) keys.push_back(f + key);
  }
  for (const std::string& key : keys) {
    struct stat st;
    if (stat(key.c_str(), &st) != 0) {
      all = Say(false, "private key", key + " is missing");
    } else if ((st.st_mode & 077) != 0) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      all = Say(false, "private key",
                key + " is mode " + mode + ", open to others: it must be 0600 (chmod 600 " + key +
                    ")");
    } else {
      Say(true, "private key", key + " (owner only)");
    }
  }
  // The installation's CA where it was made, else the copy a node holds.
  const std::string ca = Exists(bus + "/ca/ca.pem") ? bus + "/ca/ca.pem" : bus + "/node/ca.pem";
  // Both the server and the client certificate of every node folder must exist and verify against
  // the chosen CA.
  for (const std::string& f : folders) {
    for (const char* pem : {"/server.pem", "/client.pem"}) {
      const std::string cert = f + pem;
      if (!Exists(cert)) {
        all = Say(false, "certificate", cert + " is missing");
      } else if (!quorvbus::VerifyCertificate(ca, cert, &error)) {
        all = Say(false, "certificate", cert + " does not verify against " + ca + ": " + error);
      } else {
        Say(true, "certificate", cert + " (signed by " + ca + ")");
      }
    }
  }
  // True only when no check above failed. Checks that pass never change the flag.
  return all;
}

}  // namespace

// Returns 1 early when the configuration, database or connection cannot be opened, since the later
// checks need them. Otherwise every check runs before the verdict line.
int CheckInstallation(const std::string& root) {
  bool all = true;
  const std::string config = root + "/etc/conf/sysconfigure.xml";
  QUORVcommon::InstallationOptions o;
  std::string error;
  const int rc = QUORVcommon::ReadInstallation(root, &o, &error);
  // A positive result means the file is absent, and the user is told to create it. A negative
  // result carries the reader's own message.
  if (rc != 0) {
    Say(false, "configuration",
        rc > 0 ? config + " does not exist: run tessel install " + root : error);
    return 1;
  }
  Say(true, "configuration", config + " (access library " + o.lib + ", type " + o.dbType + ")");
  // Invalid values are reported, but the checks carry on so that one run shows every problem.
  if (!QUORVcommon::CheckInstallationOptions(o, &error)) all = Say(false, "values", error);
  std::string hosts;
  for (const auto& h : o.hosts)
    hosts += (hosts.empty() ? "" : ", ") + h.name + " " + h.ip + " (type " + std::to_string(h.type) + ")";
  Say(true, "hosts", hosts.empty() ? "(none)" : hosts);
  // CheckBus is on the left of && so it runs even when earlier checks have already failed.
  all = CheckBus(root) && all;

  // The library's code resolves relative folders under the installation path.
  ::setenv(kQuorvServerPathEnv, root.c_str(), 1);
  // For sqlite the service is the folder of the database files, relative to the root unless it
  // starts with '/'. For example, service db under root /srv/t gives /srv/t/db/MCDB.db.
  if (o.lib == "sqlite") {
    const bool absolute = !o.serviceName.empty() && o.serviceName[0] == '/';
    const std::string folder = absolute ? o.serviceName : root + "/" + o.serviceName;
    for (const char* db : {"MCDB", "smdb"}) {
      const std::string file = folder + "/" + db + ".db";
      // Say comes before && all, so both files are always reported. A file that exists but cannot
      // be read or written fails without the "is missing" note.
      all = Say(access(file.c_str(), R_OK | W_OK) == 0, "database file",
                file + (access(file.c_str(), F_OK) == 0 ? "" : " is missing")) && all;
    }
  } else {
    // For a server connection, a CA file named by sslrootcert must be readable. An empty sslmode
    // is reported, still as ok, as TLS not asked for.
    const std::string ca = ConnValue(o.serviceName, "sslrootcert");
    const std::string mode = ConnValue(o.serviceName, "sslmode");
    if (!ca.empty()) all = Say(access(ca.c_str(), R_OK) == 0, "CA certificate", ca) && all;
    Say(true, "TLS", mode.empty() ? "not asked for (local socket or --insecure)" : "sslmode=" + mode);
  }

  // The database is opened under the name MCDB with the configuration's driver, service and login.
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
  // Only for postgres is the session's TLS state asked of the server: pg_stat_ssl for this
  // backend's pid. A failed query shows its status message instead.
  if (o.lib == "postgres") {
    RWDBResult r =
        conn.executeSql("select case when ssl then 'yes' else 'no' end, version, cipher"
                        " from pg_stat_ssl where pid = pg_backend_pid()");
    const std::string ssl = r.isValid() ? FirstText(r) : r.status().message().std();
    Say(r.isValid(), "TLS in use", ssl.empty() ? "(unknown)" : ssl);
  }
  // A version newer than this program's fails. Version 0 and older versions pass with a note. For
  // example, with RegistryVersion 5, version 3 prints "version 3 of 5 (upgraded when the registry
  // is next opened)".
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
  // The verdict line and exit status both come from the flag. The early returns of 1 above print
  // no verdict line.
  std::printf("%s\n", all ? "the installation works" : "the installation does not work");
  return all ? 0 : 1;
}

}  // namespace tesseltool
