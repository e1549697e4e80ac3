// Server errors of the PostgreSQL driver as RWDBStatus: the SQLSTATE in
// vendorMessage1 and, packed as the server packs it (6 bits a character),
// in vendorError1; the server's primary message in vendorMessage2.
#ifndef TESSEL_PLATFORM_RWDB_POSTGRES_ERRORS_H_
#define TESSEL_PLATFORM_RWDB_POSTGRES_ERRORS_H_

#include <libpq-fe.h>

#include <string>

#include <tessel/platform/rwdb/status.h>

namespace rwdb::postgres {

// Status of failed result `res` (may be null) on `conn`, for an operation
// described by `what`.  Lock and statement time-outs give busyTimeout
// naming `timeoutMs`; a lost connection gives notConnected.
RWDBStatus ServerError(PGconn* conn, const PGresult* res, const std::string& what, int timeoutMs);

// The SQLSTATE of `res`, "" when it has none.
std::string SqlState(const PGresult* res);

// A statement text the driver itself cannot read.
RWDBStatus SyntaxError(const std::string& error);

}  // namespace rwdb::postgres

#endif  // TESSEL_PLATFORM_RWDB_POSTGRES_ERRORS_H_
