// The registry of element managers and devices: its tables and the stored
// procedures that CFrameStoreProc calls (README.md lists them).
#ifndef TESSEL_REGISTRY_CATALOGUE_H_
#define TESSEL_REGISTRY_CATALOGUE_H_

#include <vector>

#include <tessel/platform/rwdb/procedure.h>
#include "registry/installer.h"

namespace registry {

// The schema step that creates the catalogue's tables.
SchemaStep CatalogueStep();

// Registers the catalogue's procedures with the database client, once per
// process; later calls do nothing.
void RegisterCatalogueProcedures();
// Registers them again, replacing whatever is registered under their names.
void ReplaceCatalogueProcedures();

// Name of the session's staging table of out-SQL rows (a temporary table,
// so its rows belong to the calling session).
extern const char kStagingTable[];

// Appends one row (sequence number, then up to six cells) to the calling
// session's staging table, creating the table on first use.  Procedures
// stage the rows an Oracle out-SQL then selects.
RWDBStatus StageRow(RWDBProcContext& c, int seq, const std::vector<RWDBValue>& cells);

}  // namespace registry

#endif  // TESSEL_REGISTRY_CATALOGUE_H_
