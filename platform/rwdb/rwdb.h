// The whole database client.
#ifndef TESSEL_PLATFORM_RWDB_RWDB_H_
#define TESSEL_PLATFORM_RWDB_RWDB_H_

#include "platform/rwdb/column.h"
#include "platform/rwdb/connection.h"
#include "platform/rwdb/database.h"
#include "platform/rwdb/decimal.h"
#include "platform/rwdb/inserter.h"
#include "platform/rwdb/manager.h"
#include "platform/rwdb/procedure.h"
#include "platform/rwdb/reader.h"
#include "platform/rwdb/result.h"
#include "platform/rwdb/row.h"
#include "platform/rwdb/rw_cstring.h"
#include "platform/rwdb/rw_wstring.h"
#include "platform/rwdb/status.h"
#include "platform/rwdb/stored_proc.h"
#include "platform/rwdb/table.h"
#include "platform/rwdb/te_value.h"
#include "platform/rwdb/value.h"

#endif  // TESSEL_PLATFORM_RWDB_RWDB_H_
