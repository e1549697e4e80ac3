// The registry's query side: the tables the fixed-SQL operations read and
// the query procedures of CFrameStoreProc (README.md lists them).
#ifndef TESSEL_REGISTRY_QUERY_CATALOGUE_H_
#define TESSEL_REGISTRY_QUERY_CATALOGUE_H_

#include "registry/installer.h"

namespace registry {

// The schema step that creates the user configuration items and the
// equivalent-NE weights.
SchemaStep QueryStep();

// Registers the query procedures, replacing whatever is registered under
// their names.  ReplaceCatalogueProcedures calls it.
void ReplaceQueryProcedures();

}  // namespace registry

#endif  // TESSEL_REGISTRY_QUERY_CATALOGUE_H_
