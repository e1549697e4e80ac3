// The procedures registered with RWDBRegisterProcedure, as drivers look them
// up.  Engine-free: every driver runs the same registered procedures.
// Internal to drivers.
#ifndef TESSEL_PLATFORM_RWDB_PROC_REGISTRY_H_
#define TESSEL_PLATFORM_RWDB_PROC_REGISTRY_H_

#include <string>

#include <tessel/platform/rwdb/procedure.h>
#include <tessel/platform/rwdb/status.h>

namespace rwdb {

struct ProcEntry {
  RWDBProcedure fn;
  bool writes = true;
  // Outside a transaction the call opens none (procedure.h).
  bool standalone = false;
};

// Moves whenever a procedure is registered or removed: what a session
// resolved under an older value may be stale.
unsigned long RegistryGeneration();

// Registry key of `name` as called from database `dbName`: "p" is "dbName.p";
// qualified names keep their database.  Normalized, lower case.
std::string ProcKey(const std::string& name, const std::string& dbName);

// The procedure registered under `key`: ok and `entry` filled (when given),
// or procNotFound naming `name`.
RWDBStatus FindProcedure(const std::string& key, const std::string& name, ProcEntry* entry);

}  // namespace rwdb

#endif  // TESSEL_PLATFORM_RWDB_PROC_REGISTRY_H_
