// Device properties the common database engine reads
// (CVrelCommDBEngine::GetDevProperty).
#ifndef TESSEL_REGISTRY_DEVICE_SCHEMA_H_
#define TESSEL_REGISTRY_DEVICE_SCHEMA_H_

#include "registry/installer.h"

namespace registry {

// The schema step that creates tbl_DevProperty.
SchemaStep DeviceSchemaStep();

}  // namespace registry

#endif  // TESSEL_REGISTRY_DEVICE_SCHEMA_H_
