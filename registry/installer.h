// Installing and upgrading the registry's schema in its database.
//
// The schema is a list of steps, each bringing the database to its version;
// the version reached is kept in the database (SQLite: the user_version of
// the registry's file; PostgreSQL: the one row of the registry's table
// tbl_SchemaVersion), 0 for a registry never installed.  Opening an older
// registry runs the missing steps, in one transaction, so a registry is
// never left between two versions; a registry of a newer version than this
// program knows is refused.  On PostgreSQL the installer first makes the
// schemas of the server's databases (the registry's and "smdb").  The
// connection engine runs Install each time it opens the registry.
#ifndef TESSEL_REGISTRY_INSTALLER_H_
#define TESSEL_REGISTRY_INSTALLER_H_

#include <string>
#include <vector>

#include <tessel/platform/rwdb/connection.h>
#include <tessel/platform/rwdb/status.h>

namespace registry {

// One step of the schema.  Statements name the registry's objects with the
// placeholder "$DB" (the registry database, as in "$DB.bms_desc_Asn1ParaDesc").
struct SchemaStep {
  int version;
  std::vector<std::string> statements;
};

// The registry's own steps, in version order.
const std::vector<SchemaStep>& RegistrySchema();
// The version RegistrySchema() reaches.
int RegistryVersion();

// The steps of the security database smdb, installed beside the registry
// when smdb is attached to the registry's connections.
const std::vector<SchemaStep>& SecuritySchema();

// The schema version of the database of `conn` (0 when never installed).
RWDBStatus SchemaVersion(const RWDBConnection& conn, int& version);

// Brings the database of `conn` to the last version of `steps`: ok when it
// is there already or the missing steps ran; notSupported, naming both
// versions, when the database holds a newer version; the failing step's
// status (nothing changed) when a step fails.  Databases of other drivers
// than "sqlite" and "postgres" are left alone.
RWDBStatus Install(const RWDBConnection& conn, const std::vector<SchemaStep>& steps);
// The same for the attached database `db` of `conn`.
RWDBStatus Install(const RWDBConnection& conn, const std::vector<SchemaStep>& steps,
                   const std::string& db);
// The registry, then smdb when it is attached.
RWDBStatus Install(const RWDBConnection& conn);

}  // namespace registry

#endif  // TESSEL_REGISTRY_INSTALLER_H_
