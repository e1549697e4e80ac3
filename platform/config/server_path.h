// Installation path of the server.
//
// The path comes from the environment variable QUORV_SERVER_PATH; when it is
// unset or empty the default "/opt/quorv/" is used.  The answer always ends
// with '/', so a caller may append "etc/conf/..." or "/etc/conf/..." alike.
#ifndef TESSEL_PLATFORM_CONFIG_SERVER_PATH_H_
#define TESSEL_PLATFORM_CONFIG_SERVER_PATH_H_

#include <string>

// Name of the environment variable that holds the installation path.
extern const char* const kQuorvServerPathEnv;  // "QUORV_SERVER_PATH"

// Writes the installation path (ending with '/') to `path`.  Returns non-zero
// on success, 0 when no path can be given (then `path` is unchanged).
int VrelGetServerPath(std::string& path);

#endif  // TESSEL_PLATFORM_CONFIG_SERVER_PATH_H_
