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
#include <string>
#include <utility>
#include <vector>

#include <tessel/platform/rwdb/driver.h>

namespace rwdb {

std::shared_ptr<Driver> MakePostgresDriver();

// The short form of a server name, host[:port][/database] (the host may be
// a socket folder, which takes no database after it), as libpq's keyword and
// value pairs: host when not empty, port and dbname when given.  False with
// the reason in `*error` when the port is not a number from 1 to 65535.
bool ParseShortServerName(const std::string& text,
                          std::vector<std::pair<std::string, std::string>>* out,
                          std::string* error);

}  // namespace rwdb

#endif  // TESSEL_PLATFORM_RWDB_POSTGRES_DRIVER_H_
