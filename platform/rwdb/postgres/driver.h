// The PostgreSQL driver ("postgres" access library).  The server name names
// the server: a libpq connection string ("host=/run/pg port=5433
// dbname=reg") or "host[:port][/database]"; the database defaults to
// "tessel".  Database X of the server is the schema x of that database, so
// "MCDB.t" and "smdb.t" both resolve on every connection.  The login is the
// user and password given, unless the server name carries its own.  Lock
// waits end after the busy time-out with RWDBStatus::busyTimeout.
#ifndef TESSEL_PLATFORM_RWDB_POSTGRES_DRIVER_H_
#define TESSEL_PLATFORM_RWDB_POSTGRES_DRIVER_H_

#include <memory>

#include <tessel/platform/rwdb/driver.h>

namespace rwdb {

std::shared_ptr<Driver> MakePostgresDriver();

}  // namespace rwdb

#endif  // TESSEL_PLATFORM_RWDB_POSTGRES_DRIVER_H_
