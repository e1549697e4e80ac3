// The registry's tables, step by step.  A step, once released, is never
// changed: a later change is a new step.
#include "registry/catalogue.h"
#include "registry/device_schema.h"
#include "registry/installer.h"
#include "registry/node_catalogue.h"
#include "registry/query_catalogue.h"

namespace registry {

const std::vector<SchemaStep>& RegistrySchema() {
  static const std::vector<SchemaStep> steps = {
      {1,
       {
           // Field descriptions of the binary message layouts, one row per
           // field of descriptor iID in iSeq order.
           "create table $DB.bms_desc_Asn1ParaDesc ("
           " iID integer not null,"
           " iSeq integer not null,"
           " sName varchar(64) not null,"
           " iType integer not null,"
           " iTypeExt integer not null default 0,"
           " iMsgType integer not null default -1,"
           " primary key (iID, iSeq))",
       }},
      CatalogueStep(),
      QueryStep(),
      DeviceSchemaStep(),
      NodeStep(),
      {6,
       {
           // The paged read of the device-type tables skips to its page in
           // this index without visiting the table's rows.
           "create index $DB.ix_RegDevTypeTable_Page on tbl_RegDevTypeTable"
           " (EMProcType, EMProcHandle, strName, strDBName, strDevType, strOption)",
       }},
  };
  return steps;
}

int RegistryVersion() {
  const std::vector<SchemaStep>& steps = RegistrySchema();
  return steps.empty() ? 0 : steps.back().version;
}

}  // namespace registry
