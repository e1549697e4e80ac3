// The query procedures of the registry.
#include "platform/rwdb/procedure.h"
#include "registry/query_catalogue.h"

namespace registry {

void ReplaceQueryProcedures() {}

}  // namespace registry
