// The SQLite driver ("sqlite" access library): database X of a server is the
// file "<folder>/X.db", where the folder is the server name (relative to the
// installation path unless absolute).  Every connection opens its own file as
// the schema named X and attaches the other "*.db" files of the folder under
// their base names, so "MCDB.t" and "smdb.t" both resolve.  Files run in WAL
// mode with a busy time-out.
#ifndef TESSEL_PLATFORM_RWDB_SQLITE_DRIVER_H_
#define TESSEL_PLATFORM_RWDB_SQLITE_DRIVER_H_

#include <memory>

#include <tessel/platform/rwdb/driver.h>

namespace rwdb {

std::shared_ptr<Driver> MakeSqliteDriver();

}  // namespace rwdb

#endif  // TESSEL_PLATFORM_RWDB_SQLITE_DRIVER_H_
