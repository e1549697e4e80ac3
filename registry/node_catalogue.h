// Registry tables of the node services.
#ifndef TESSEL_REGISTRY_NODE_CATALOGUE_H_
#define TESSEL_REGISTRY_NODE_CATALOGUE_H_

#include "registry/installer.h"

namespace registry {

// The schema step that creates the address table and the reservations.
SchemaStep NodeStep();

}  // namespace registry

#endif  // TESSEL_REGISTRY_NODE_CATALOGUE_H_
