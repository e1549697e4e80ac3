/// @file
/// Mapping of a database status to the library's error code, and the log
/// records of failed statements.
#ifndef TESSEL_DB_STATUS_H_
#define TESSEL_DB_STATUS_H_

#include <tessel/errors.h>

#include <tessel/platform/rwdb/rwdb.h>

namespace Tessel {

/// 0 when the status holds no error or only a server warning
/// (RWDBStatus::serverMessage); otherwise DB_ERR_GENERAL.  Every status that is
/// not success leaves one record in the trace log with the code, the database
/// name (result form), `sql` (may be null; cut to 249 characters and "......"
/// from 255 on) and the status texts.
///@{
unsigned long GetDBErrCode(const RWDBResult& result, const char* sql = nullptr);
unsigned long GetDBErrCode(const RWDBStatus& status, const char* sql = nullptr);
///@}

/// Logs every field of `status` on one line.
void DebugSqlResult(RWDBStatus& status);

}  // namespace Tessel

#endif  // TESSEL_DB_STATUS_H_
