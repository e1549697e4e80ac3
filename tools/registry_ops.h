// The registry catalogue's operations that `tessel registry call` runs.
#ifndef TESSEL_TOOLS_REGISTRY_OPS_H_
#define TESSEL_TOOLS_REGISTRY_OPS_H_

#include <tessel/platform/rwdb/rwdb.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tools/commands.h"

namespace tesseltool {

// One catalogue operation the command can run.
struct Operation {
  const char* name;
  const char* args;  // shown in the list and in usage errors
  std::size_t count;  // number of arguments
  std::function<unsigned long(const Args&)> run;  // prints its outputs
};

// Thrown by argument readers; the message is the usage error.
struct BadArgument {
  std::string text;
};

// Every operation, in the order `tessel registry operations` lists them.
const std::vector<Operation>& Operations();

// A value as the command prints it; NULL for a null one.
std::string Cell(const RWDBValue& v);

// Why the registry of the installation QUORV_SERVER_PATH names cannot be
// opened, with what to do about it; empty when its configuration reads.
std::string InstallationProblem();

}  // namespace tesseltool

#endif  // TESSEL_TOOLS_REGISTRY_OPS_H_
