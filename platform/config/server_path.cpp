/*
 * Resolves the installation path from QUORV_SERVER_PATH, falling back to the default when it is
 * unset or empty.
 */
#include <tessel/platform/config/server_path.h>

#include <cstdlib>

const char* const kQuorvServerPathEnv = "QUORV_SERVER_PATH";

namespace {
const char kDefaultServerPath[] = "/opt/quorv/";
}  // namespace

int VrelGetServerPath(std::string& path) {
  const char* env = std::getenv(kQuorvServerPathEnv);
  std::string value = (env != nullptr && *env != '\0') ? env : kDefaultServerPath;
  if (value.back() != '/') value += '/';
  path = value;
  // Always 1: no case yields 0.
  return 1;
}
