// tessel install --check: opens what an installation's configuration names.
#ifndef TESSEL_TOOLS_INSTALL_CHECK_H_
#define TESSEL_TOOLS_INSTALL_CHECK_H_

#include <string>

namespace tesseltool {

// Reads the configuration of the installation in `root`, opens its
// database files or server (with TLS when the configuration asks for it),
// reads the registry's schema version, and writes one line per finding.
// Returns the exit status: 0 when everything works, 1 otherwise.
int CheckInstallation(const std::string& root);

}  // namespace tesseltool

#endif  // TESSEL_TOOLS_INSTALL_CHECK_H_
