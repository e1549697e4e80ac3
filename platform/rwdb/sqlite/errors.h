// Engine errors of the SQLite driver as RWDBStatus: the extended result code
// in vendorError1, the primary code in vendorError2, the engine's text for
// the code in vendorMessage1 and its detailed message in vendorMessage2.
#ifndef TESSEL_PLATFORM_RWDB_SQLITE_ERRORS_H_
#define TESSEL_PLATFORM_RWDB_SQLITE_ERRORS_H_

#include <sqlite3.h>

#include <string>

#include <tessel/platform/rwdb/status.h>

namespace rwdb::sqlite {

// Status of result code `rc` of an operation described by `what`.  `db` may
// be null (the engine's text for the code stands in for its message).
// Locked databases give busyTimeout naming `busyMs`.
RWDBStatus EngineError(sqlite3* db, int rc, const std::string& what, int busyMs);

// A statement text the driver itself cannot read, reported as the engine
// reports a syntax error.
RWDBStatus SyntaxError(const std::string& error);

// A table the engine does not know.
RWDBStatus NoSuchTable(const std::string& name, const std::string& object);

}  // namespace rwdb::sqlite

#endif  // TESSEL_PLATFORM_RWDB_SQLITE_ERRORS_H_
