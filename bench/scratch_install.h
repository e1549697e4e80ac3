// A throw-away server installation for the benchmarks that read the registry.
#ifndef TESSEL_BENCH_SCRATCH_INSTALL_H_
#define TESSEL_BENCH_SCRATCH_INSTALL_H_

#include <tessel/db_pool.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <tessel/platform/config/installation.h>
#include <tessel/platform/config/server_path.h>
#include <tessel/platform/dbengine/db_engine.h>

namespace tessel_bench {

// Creates an installation in a new folder /tmp/tessel-bench-<name>-XXXXXX and
// points the server path at it.  On failure says why on stderr, returns false.
inline bool CreateScratchInstallation(const char* name,
                                      const QUORVcommon::InstallationOptions& options,
                                      std::string* root) {
  std::string pattern = std::string("/tmp/tessel-bench-") + name + "-XXXXXX";
  if (::mkdtemp(&pattern[0]) == nullptr) return false;
  *root = pattern;
  std::string error;
  if (QUORVcommon::CreateInstallation(*root, options, &error) != 0) {
    std::fprintf(stderr, "installation failed: %s\n", error.c_str());
    return false;
  }
  ::setenv(kQuorvServerPathEnv, root->c_str(), 1);
  return true;
}

// Ends the registry pool and the connection engine, then removes the folder.
inline void RemoveScratchInstallation(const std::string& root) {
  CMCDBPool::Destroy();
  VrelClearDBEngineEnv();
  std::error_code ignored;
  if (!root.empty()) std::filesystem::remove_all(root, ignored);
}

}  // namespace tessel_bench

#endif  // TESSEL_BENCH_SCRATCH_INSTALL_H_
