// Tables of the node services: the address table and device-identifier
// reservations.
#include "registry/node_catalogue.h"

namespace registry {

SchemaStep NodeStep() {
  return {5,
          {
              // Ranges of NE addresses (inclusive) and the NMS address, and
              // the NAT address in front of it when there is one, that the
              // NEs of a range reach the server through.
              "create table $DB.tbl_neip2nmsip ("
              " beginNEIP varchar(32) not null, endNEIP varchar(32) not null,"
              " nmsip varchar(32) not null, natip varchar(32) not null default '',"
              " primary key (beginNEIP, endNEIP, nmsip))",
              // Device identifiers reserved for a process before the device
              // is registered.
              "create table $DB.tbl_PreallocDevID ("
              " neID integer not null, procType integer not null, procHandle integer not null)",
          }};
}

}  // namespace registry
