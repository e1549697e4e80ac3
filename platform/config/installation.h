// Creates a working installation folder of the server:
//
//   <root>/etc/conf/sysconfigure.xml   database servers MCDB and smdb (lib
//                                      "sqlite", serviceName "db", the given
//                                      type), the engine's pool settings, the
//                                      primary fixed address, one host;
//                                      mode 0600 (it holds passwords)
//   <root>/db/MCDB.db, <root>/db/smdb.db  empty database files
//
// scripts/mkinstall.sh writes the same layout.  Existing database files are
// kept; the configuration file is rewritten.
#ifndef TESSEL_PLATFORM_CONFIG_INSTALLATION_H_
#define TESSEL_PLATFORM_CONFIG_INSTALLATION_H_

#include <string>

namespace QUORVcommon {

struct InstallationOptions {
  std::string dbType = "SQLServer";  // "SQLServer", "Sybase" or "Oracle"
  std::string user = "mcdbuser";
  std::string password;  // empty: a random one is written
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
