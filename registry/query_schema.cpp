// Tables read by fixed statements of CFrameStoreProc.
#include "registry/query_catalogue.h"

namespace registry {

SchemaStep QueryStep() {
  return {3,
          {
              // Configuration items of a sub-system (stored upper case) in
              // one configuration file ("PUBLIC" for the common one).
              "create table $DB.tbl_usercfg_param ("
              " strSubSystemName varchar(64) not null, strFileName varchar(128) not null,"
              " strItemName varchar(128) not null, strItemValue varchar(1024) not null default '',"
              " primary key (strSubSystemName, strFileName, strItemName))",
              // What one device of an equipment type counts for in a
              // manager's equivalent-NE number, and the weight of the type.
              "create table $DB.NETypeEquNE ("
              " iEquipType integer primary key, fEquNE real not null default 1,"
              " fWeight real not null default 1)",
          }};
}

}  // namespace registry
