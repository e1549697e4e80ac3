#include "registry/device_schema.h"

namespace registry {

SchemaStep DeviceSchemaStep() {
  return {3,
          {
              // One row per device whose properties were set; a device without
              // a row uses the server's own character set.
              "create table $DB.tbl_DevProperty ("
              " iDevID integer not null primary key,"
              " strCharset varchar(64) not null default '')",
          }};
}

}  // namespace registry
