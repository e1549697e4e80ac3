// The engines built into the client.  The engines module defines these (it
// is the one place that names them); the core names no engine.
#ifndef TESSEL_PLATFORM_RWDB_ENGINES_H_
#define TESSEL_PLATFORM_RWDB_ENGINES_H_

#include <map>
#include <memory>
#include <string>

#include <tessel/platform/rwdb/driver.h>

namespace rwdb {

// The built-in drivers by access library name (lower case).
std::map<std::string, std::shared_ptr<Driver>> BuiltinDrivers();

// The access library for a service name that names none: a connection
// string ("host=...") names a PostgreSQL server, anything else a folder of
// SQLite files.
std::string AccessLibOfService(const std::string& service);

}  // namespace rwdb

#endif  // TESSEL_PLATFORM_RWDB_ENGINES_H_
