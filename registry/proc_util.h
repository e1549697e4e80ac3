// Small helpers shared by the registry's stored procedures.
#ifndef TESSEL_REGISTRY_PROC_UTIL_H_
#define TESSEL_REGISTRY_PROC_UTIL_H_

#include <string>
#include <vector>

#include <tessel/platform/rwdb/procedure.h>

namespace registry {

using Ctx = RWDBProcContext;
using Values = std::vector<RWDBValue>;

// "MCDB.<name>".
std::string Tbl(const char* name);

// True when `st` is a failure (a server message is not one); the call then
// fails with its message.
bool Failed(Ctx& c, const RWDBStatus& st);

// Runs `sql`, its rows into `rows` when given; false (and the call failed)
// when it fails.
bool Exec(Ctx& c, const std::string& sql, const Values& params = {},
          RWDBProcRows* rows = nullptr);

}  // namespace registry

#endif  // TESSEL_REGISTRY_PROC_UTIL_H_
