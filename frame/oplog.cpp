#include <tessel/oplog.h>

#include <tessel/db_guard.h>
#include <tessel/db_sql.h>
#include <tessel/db_status.h>
#include <tessel/trace.h>

#include <cstring>
#include <string>

#include "db/frm_mcdb_pool.h"
#include <tessel/platform/bus/task_creator.h>
#include <tessel/platform/security/check_access.h>
#include <tessel/platform/security/log_writer.h>

namespace Tessel {

namespace {

unsigned int CmdCodeOf(const QuorvCmdMSG* message) {
  return message != nullptr ? quorvbus::Get32(message->Data(), quorvbus::kOffCmd) : 0;
}

// The check run on each incoming request: 1 lets it through, 0 refuses it.
int PreworkMessage(QuorvCmdMSG* message) {
  std::string token;
  // The token of the message being judged; with none there is nothing to
  // read (a null message would make the reader answer for another one).
  const int got = message != nullptr ? QuorvMsgGetToken(token, message) : -1;
  if (got == -1) {
    Trace("[PreworkMessage] Get message's token fail, retCode = 0");
    return 0;
  }
  // A token bound to an address is good only from that address.
  if (got == 1 && (QUORVCheckAccess::isValidToken(token) != 0 ||
                   !QUORVsm::SMInfoCheckMgr::verifyTokenACL(token, QuorvMsgGetSIP(message)))) {
    Trace("[PreworkMessage] Message's token is invalid, cmdcode=%d",
          static_cast<int>(CmdCodeOf(message)));
    return 0;
  }
  return 1;
}

// 0 when the token of `message` (null: the request being served) is usable
// from its sender's address and valid, or when it carries none.
unsigned long CheckMessageToken(const QuorvCmdMSG* message, std::string& token) {
  if (QuorvMsgGetToken(token, message) == 0) return 0;
  const std::string address = QuorvMsgGetSIP(message);
  if (!QUORVsm::SMInfoCheckMgr::verifyTokenACL(token, address)) return ERR_OPLOG;
  if (QUORVCheckAccess::isValidToken(token) != 0) return ERR_OPLOG;
  return 0;
}

}  // namespace

int SetPreWorkForMessage() {
  Trace("[SetPreWorkForMessage] Begin to set prework for every message.");
  const int rc = SetPreWorkTaskMsgFunc(PreworkMessage);
  if (rc != 0) {
    Trace("[SetPreWorkForMessage] Set prework for message fail, retCode = %d", rc);
  } else {
    Trace("[SetPreWorkForMessage] Set prework for message success.");
  }
  return rc;
}

int FillLogInfo(QuorvLogInfo& record, const QuorvCmdMSG* message, unsigned long result) {
  if (message == nullptr) return static_cast<int>(ERR_OPLOG);
  const unsigned int cmdCode = CmdCodeOf(message);
  const std::string sql = "SELECT ObjectTID, ObjectSubTID, CmdName from " +
                          CombineDbNameObject("smdb", "tbl_CmdInfo") + " where CmdID = ?";

  int objectTid = 0, objectSubTid = 0;
  std::string name;
  bool found = false;
  {
    CDBConnectionGuard guard(CFrmMCDBConnectPool::Instance());
    RWDBResult rows =
        guard.Connection().executeSql(sql, {RWDBValue(static_cast<long long>(cmdCode))});
    const unsigned long rc = GetDBErrCode(rows, sql.c_str());
    if (rc != 0) return static_cast<int>(rc);
    for (RWDBTable table = rows.table(); table.isValid(); table = rows.table()) {
      RWDBReader reader = table.reader();
      while (reader()) {
        reader >> objectTid >> objectSubTid >> name;
        found = true;
      }
    }
  }
  if (!found) {
    Trace("[FillLogInfo] select tbl_CmdInfo where CmdID=%d error.", static_cast<int>(cmdCode));
    return static_cast<int>(ERR_OPLOG);
  }
  record.m_iObjectTID = objectTid;
  record.m_iObjectSubTID = objectSubTid;
  // A reused record must not keep the tail of a longer earlier name.
  std::memset(record.m_szCmdName, 0, sizeof record.m_szCmdName);
  std::strncpy(record.m_szCmdName, name.c_str(), sizeof record.m_szCmdName - 1);
  record.m_uiMsgWord = quorvbus::Get32(message->Data(), quorvbus::kOffMsgWord);
  record.m_uiCmdCode = cmdCode;
  record.m_ulResult = result;
  record.m_iStatus = result != 0 ? 2 : 0;
  return 0;
}

int WriteOperationLog(QuorvLogInfo* record, int flag) {
  if (record == nullptr) return static_cast<int>(ERR_OPLOG);
  std::string token;
  const int cmdCode = static_cast<int>(record->m_uiCmdCode);
  if (CheckMessageToken(nullptr, token) == 0) {
    unsigned int userId = 0;
    if (QUORVCheckAccess::getUserIDfromToken(token, userId) == 0) {
      if (userId != record->m_uiUserID) {
        TraceInfo("[WriteOperationLog]cmdcode %d change userid from %d to %d", cmdCode,
                  static_cast<int>(record->m_uiUserID), static_cast<int>(userId));
        record->m_uiUserID = userId;
      }
    } else {
      TraceInfo("[WriteOperationLog]cmdcode %d get userid from token error.", cmdCode);
    }
  } else {
    TraceInfo("[WriteOperationLog]cmdcode %d get token error.", cmdCode);
  }
  return QuorvCommonDBUtility::QuorvWriteLog(record, flag);
}

}  // namespace Tessel
