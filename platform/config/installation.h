// Creates a working installation folder of the server:
//
//   <root>/etc/conf/settings.xml       the services of the node (the tessel
//                                      program); written only when absent
//   <root>/etc/conf/sysconfigure.xml   database servers MCDB and smdb (the
//                                      given lib, serviceName and type), the
//                                      engine's pool settings, the
//                                      primary fixed address, one host;
//                                      mode 0600 (it holds passwords)
//   <folder>/MCDB.db, <folder>/smdb.db for "sqlite": empty database files
//                                      in the folder that serviceName names
//                                      (<root>/db); a "postgres" server
//                                      needs no files (its serviceName names
//                                      the server)
//
// `tessel install` is the command-line front of this.  Existing database
// files are kept; the configuration file is rewritten.
#ifndef TESSEL_PLATFORM_CONFIG_INSTALLATION_H_
#define TESSEL_PLATFORM_CONFIG_INSTALLATION_H_

#include <string>

namespace QUORVcommon {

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
};

// Returns 0, or -1 with a reason in `*error` (when given).
int CreateInstallation(const std::string& root, const InstallationOptions& options,
                       std::string* error = nullptr);

}  // namespace QUORVcommon

#endif  // TESSEL_PLATFORM_CONFIG_INSTALLATION_H_
