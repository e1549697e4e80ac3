// The whole database client.
#ifndef TESSEL_PLATFORM_RWDB_RWDB_H_
#define TESSEL_PLATFORM_RWDB_RWDB_H_

#include <tessel/platform/rwdb/column.h>
#include <tessel/platform/rwdb/connection.h>
#include <tessel/platform/rwdb/database.h>
#include <tessel/platform/rwdb/decimal.h>
#include <tessel/platform/rwdb/inserter.h>
#include <tessel/platform/rwdb/manager.h>
#include <tessel/platform/rwdb/procedure.h>
#include <tessel/platform/rwdb/reader.h>
#include <tessel/platform/rwdb/result.h>
#include <tessel/platform/rwdb/row.h>
#include <tessel/platform/rwdb/rw_cstring.h>
#include <tessel/platform/rwdb/rw_wstring.h>
#include <tessel/platform/rwdb/status.h>
#include <tessel/platform/rwdb/stored_proc.h>
#include <tessel/platform/rwdb/table.h>
#include <tessel/platform/rwdb/te_value.h>
#include <tessel/platform/rwdb/value.h>

#endif  // TESSEL_PLATFORM_RWDB_RWDB_H_
