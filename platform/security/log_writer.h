// The operation-log writer and reader, over the table
// smdb.tbl_OperationLog.  Each written record gets a new id, larger than
// every id before it, and the time it was written.
#ifndef TESSEL_PLATFORM_SECURITY_LOG_WRITER_H_
#define TESSEL_PLATFORM_SECURITY_LOG_WRITER_H_

#include <string>
#include <vector>

#include <tessel/platform/security/log_info.h>

// One record as read back.
struct QuorvLogRow {
  long long id = 0;
  long long time = 0;  // seconds since the epoch
  int flag = 0;
  QuorvLogInfo info;
};

// Which records to read: newest first, at most `limit` (0: all).
struct QuorvLogQuery {
  bool byUser = false;
  unsigned int userId = 0;
  bool byCmd = false;
  unsigned int cmdCode = 0;
  std::size_t limit = 0;
};

class QuorvCommonDBUtility {
 public:
  // Appends `record` to the operation log with `flag` (the kind of log the
  // caller keeps it in; 0 the operation log).  0 on success;
  // QUORV_SEC_DB_FAILED when it cannot be written or `record` is null.
  static int QuorvWriteLog(const QuorvLogInfo* record, int flag);
  // The records `query` selects.  0 on success, else QUORV_SEC_DB_FAILED
  // with `error` saying why.
  static int QuorvReadLog(const QuorvLogQuery& query, std::vector<QuorvLogRow>& rows,
                          std::string& error);
};

#endif  // TESSEL_PLATFORM_SECURITY_LOG_WRITER_H_
