/// @file
/// The operation log and the check of incoming messages' login tokens.
#ifndef TESSEL_OPLOG_H_
#define TESSEL_OPLOG_H_

#include <tessel/errors.h>  // ERR_OPLOG, the failure code of these services
#include <tessel/platform/bus/cmd_msg.h>
#include <tessel/platform/security/log_info.h>

namespace Tessel {

/// Installs the check the bus runs on every incoming request: a request whose
/// token cannot be read or is not valid is refused, and its sender answered
/// at once; a request without a token passes.  Returns the installing call's
/// result (0 for success).
int SetPreWorkForMessage();

/// Fills `record` for `message` from the command catalogue smdb.tbl_CmdInfo:
/// object type and subtype, command name (cut to fit the field), and from the
/// message its word at offset 4 and command code; `result` and the status (2
/// when `result` is non-zero, else 0).  Returns 0; ERR_OPLOG for a null
/// message or a command missing from the catalogue; or the code of
/// GetDBErrCode when the query fails.  `record` is untouched on failure.
int FillLogInfo(QuorvLogInfo& record, const QuorvCmdMSG* message, unsigned long result);

/// Writes `record` to the operation log with `flag`, first putting into it
/// the user that the token of the request being served names (when the
/// token can be read, is allowed from the sender's address and is valid).
/// Returns the log writer's result, or ERR_OPLOG for a null record.
int WriteOperationLog(QuorvLogInfo* record, int flag);

}  // namespace Tessel

#endif  // TESSEL_OPLOG_H_
