// How the security services reach smdb: a connection of the process's
// database engine (every connection has smdb attached), held for one call.
#ifndef TESSEL_PLATFORM_SECURITY_DB_ACCESS_H_
#define TESSEL_PLATFORM_SECURITY_DB_ACCESS_H_

#include <functional>
#include <vector>

#include <tessel/platform/rwdb/rwdb.h>

namespace quorvsec {

// Runs one statement with bound values and calls `onRow` for each row of
// its result tables (none for a statement without rows), all while the
// connection is held.  The statement's status; a failure when no
// connection is to be had.
RWDBStatus Run(const char* sql, const std::vector<RWDBValue>& params,
               const std::function<void(RWDBReader&)>& onRow = nullptr);

}  // namespace quorvsec

#endif  // TESSEL_PLATFORM_SECURITY_DB_ACCESS_H_
