/*
 * Writes operation-log records to smdb.tbl_OperationLog and reads them back with optional filters.
 * Writing is two statements: it draws the next id from smdb.tbl_LogCounter, then inserts the row
 * under that id. Reading builds one select and collects its rows before handing them over.
 */
#include <tessel/platform/security/log_writer.h>

#include <cstring>
#include <ctime>

#include <tessel/platform/security/check_access.h>
#include <tessel/platform/security/db_access.h>

namespace {

// The counter hands out distinct ids; an insert that still fails on the
// key (a row written by other means) tries again with a fresh one.
const int kInsertAttempts = 3;

}  // namespace

int QuorvCommonDBUtility::QuorvWriteLog(const QuorvLogInfo* record, int flag) {
  // A null record is reported as QUORV_SEC_DB_FAILED, the only failure code this returns.
  if (record == nullptr) return QUORV_SEC_DB_FAILED;
  // The field is meant to be terminated; never read past it when it is not.
  const std::string name(record->m_szCmdName,
                         strnlen(record->m_szCmdName, QuorvLogInfo::kCmdNameSize));
  // Every failed insert is retried with a new id, not only key clashes; after three failures the
  // record is dropped. Each attempt uses up a counter value, even when its insert fails.
  for (int attempt = 0; attempt < kInsertAttempts; ++attempt) {
    long long next = 0;
    RWDBStatus st = quorvsec::Run(
        "update smdb.tbl_LogCounter set iLast = iLast + 1 returning iLast", {},
        [&next](RWDBReader& r) { r >> next; });
    // A counter statement that returns no row leaves next at 0, which counts as a failure, as does
    // a counter value of 0.
    if (!st.isValid() || next == 0) return QUORV_SEC_DB_FAILED;
    // The unsigned user, message-word and command fields are widened to long long so they bind as
    // signed 64-bit values. The log time is stored as whole seconds since the epoch.
    st = quorvsec::Run(
        "insert into smdb.tbl_OperationLog (iLogID, tLogTime, iFlag, iUserID, iMsgWord,"
        " iObjectTID, iObjectSubTID, iCmdCode, strCmdName, iResult, iStatus)"
        " values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {RWDBValue(next), RWDBValue(static_cast<long long>(std::time(nullptr))),
         RWDBValue(flag), RWDBValue(static_cast<long long>(record->m_uiUserID)),
         RWDBValue(static_cast<long long>(record->m_uiMsgWord)), RWDBValue(record->m_iObjectTID),
         RWDBValue(record->m_iObjectSubTID), RWDBValue(static_cast<long long>(record->m_uiCmdCode)),
         RWDBValue(name), RWDBValue(static_cast<long long>(record->m_ulResult)),
         RWDBValue(record->m_iStatus)});
    if (st.isValid()) return 0;
  }
  return QUORV_SEC_DB_FAILED;
}

int QuorvCommonDBUtility::QuorvReadLog(const QuorvLogQuery& query, std::vector<QuorvLogRow>& rows,
                                       std::string& error) {
  // Each filter takes two values. When the first is 0, its condition is true for every row, so
  // with both filters off the whole log is listed, newest id first.
  std::string sql =
      "select iLogID, tLogTime, iFlag, iUserID, iMsgWord, iObjectTID, iObjectSubTID, iCmdCode,"
      " strCmdName, iResult, iStatus from smdb.tbl_OperationLog"
      " where (? = 0 or iUserID = ?) and (? = 0 or iCmdCode = ?) order by iLogID desc";
  std::vector<RWDBValue> params = {
      RWDBValue(query.byUser ? 1 : 0), RWDBValue(static_cast<long long>(query.userId)),
      RWDBValue(query.byCmd ? 1 : 0), RWDBValue(static_cast<long long>(query.cmdCode))};
  // A limit of 0 means no limit. Otherwise the clause goes after the ordering, and its value
  // follows the four filter values, matching the placeholder order.
  if (query.limit != 0) {
    sql += " limit ?";
    params.emplace_back(static_cast<long long>(query.limit));
  }
  std::vector<QuorvLogRow> read;
  const RWDBStatus st = quorvsec::Run(sql.c_str(), params, [&read](RWDBReader& r) {
    QuorvLogRow row;
    long long user = 0, word = 0, cmd = 0, result = 0;
    std::string name;
    r >> row.id >> row.time >> row.flag >> user >> word >> row.info.m_iObjectTID >>
        row.info.m_iObjectSubTID >> cmd >> name >> result >> row.info.m_iStatus;
    row.info.m_uiUserID = static_cast<unsigned int>(user);
    row.info.m_uiMsgWord = static_cast<unsigned int>(word);
    row.info.m_uiCmdCode = static_cast<unsigned int>(cmd);
    row.info.m_ulResult = static_cast<unsigned long>(result);
    // Copies at most 63 octets, so a longer name is cut; this copy never writes the field's last
    // byte.
    std::strncpy(row.info.m_szCmdName, name.c_str(), QuorvLogInfo::kCmdNameSize - 1);
    read.push_back(row);
  });
  // On failure the rows read so far are discarded, `rows` keeps its old content, and the status
  // message goes to `error`.
  if (!st.isValid()) {
    error = st.message().std();
    return QUORV_SEC_DB_FAILED;
  }
  // Swapping replaces whatever `rows` held with the rows of this read.
  rows.swap(read);
  return 0;
}
