// Creates or updates a working installation folder of the server:
//
//   <root>/etc/conf/settings.xml       the services of the node (the tessel
//                                      program); written only when absent
//   <root>/etc/conf/sysconfigure.xml   database servers MCDB and smdb (the
//                                      given lib, serviceName and type), the
//                                      engine's pool settings, the
//                                      primary fixed address, the hosts;
//                                      mode 0600 (it holds passwords)
//   <root>/etc/conf/dbserver-ca.pem    the database server's CA certificate,
//                                      when one is given; mode 0644
//   <folder>/MCDB.db, <folder>/smdb.db for "sqlite": empty database files
//                                      in the folder that serviceName names
//                                      (<root>/db); a "postgres" server
//                                      needs no files (its serviceName names
//                                      the server)
//
// `tessel install` is the command-line front of this.  Existing database
// files are kept.  An existing, readable configuration file is edited: the
// items named above are set, everything else in it stays.  The file is
// written to a temporary file and renamed over the old one, so a failure
// leaves the old one whole.
#ifndef TESSEL_PLATFORM_CONFIG_INSTALLATION_H_
#define TESSEL_PLATFORM_CONFIG_INSTALLATION_H_

#include <string>
#include <vector>

namespace QUORVcommon {

// One <host> of the configuration.
struct InstallationHost {
  std::string name;  // fixedServerName
  std::string ip;
  int type = 0;      // 1 marks a distributed installation
};

struct InstallationOptions {
  std::string dbType = "SQLServer";  // "SQLServer", "Sybase" or "Oracle"
  std::string lib = "sqlite";        // access library: "sqlite" or "postgres"
  std::string user = "mcdbuser";
  std::string password;  // empty: a random one is written
  std::string superUser;      // empty: the same as user
  std::string superPassword;  // empty: the same as password
  // Folder of the database files as the configuration names it: relative
  // to the installation folder, or absolute.
  std::string serviceName = "db";
  int poolSize = 8;
  int waitTimeMs = 5000;
  int busyTimeoutMs = 5000;
  std::string primaryFixIP = "127.0.0.1";
  // Empty: one host "localhost" at primaryFixIP, type 0.
  std::vector<InstallationHost> hosts;
  // PEM text of the database server's CA; written to CaCertificatePath()
  // when not empty.
  std::string caCertificate;
};

// Returns 0, or -1 with a reason in `*error` (when given).  Nothing is
// written unless the options pass CheckInstallationOptions and every
// existing database file is one of the engine's.
int CreateInstallation(const std::string& root, const InstallationOptions& options,
                       std::string* error = nullptr);

// Reads the configuration of the installation in `root` into `*options`
// (MCDB's server, the engine, the addresses and hosts).  Returns 0 when
// read, 1 when the installation has no configuration file, -1 with the
// reason in `*error` when the file cannot be read, is not well-formed or
// does not describe MCDB.
int ReadInstallation(const std::string& root, InstallationOptions* options,
                     std::string* error = nullptr);

// True when the options can be written: a type the library recognises,
// a known access library, a pool of at least one connection, time-outs
// not negative, addresses that are IPv4 or IPv6 addresses and hosts with
// names and types not negative.  Otherwise false with the reason in `*error`.
bool CheckInstallationOptions(const InstallationOptions& options, std::string* error);

// Where the installation in `root` keeps the database server's CA.
std::string CaCertificatePath(const std::string& root);

}  // namespace QUORVcommon

#endif  // TESSEL_PLATFORM_CONFIG_INSTALLATION_H_
