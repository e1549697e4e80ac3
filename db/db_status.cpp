/*
 * Turns a database status into the library's result code and logs failures through Trace. Both
 * GetDBErrCode overloads go through ErrCode. For an ok status it returns 0 without logging.
 * Otherwise it logs the code, the optional database name, the SQL text cut to a bounded length and
 * the status texts, then returns 0 for a server message and DB_ERR_GENERAL for anything else.
 * DebugSqlResult only logs every field of a status and returns nothing.
 */
#include <tessel/db_status.h>
#include <tessel/trace.h>

#include <string>

namespace Tessel {
namespace {

// SQL texts from this length on are cut in the log.
const std::size_t kSqlLogLimit = 255;
// Characters kept before the "......" marker, so a 300-character statement logs as its first 249
// characters plus six dots, 255 in all.
const std::size_t kSqlLogKept = 249;

unsigned long ErrCode(const RWDBStatus& status, const std::string* dbName, const char* sql) {
  const long code = static_cast<long>(status.errorCode());
  // Returning here, before any text is built, keeps successful calls out of the log.
  if (code == RWDBStatus::ok) return 0;

  std::string text = "Found an error when visiting database! dbErrCode:";
  text += std::to_string(code);
  if (dbName != nullptr) text.append(",DBname:").append(*dbName);
  text += '\n';
  if (sql != nullptr) {
    const std::string sqlText(sql);
    text += "SQL:";
    // The test is ">=", so a statement of exactly 255 characters is already cut.
    if (sqlText.size() >= kSqlLogLimit) {
      text.append(sqlText, 0, kSqlLogKept).append("......");
    } else {
      text += sqlText;
    }
    text += '\n';
  }

  std::string message = status.message().std();
  std::string vendor2 = status.vendorMessage2().std();
  // A failing status without any text is still a failure: only the texts
  // are replaced.
  if (message.empty() && vendor2.empty()) {
    message = "message() not exist";
    vendor2 = "vendorMessage2() not exist";
  }
  text.append(message).append("\n").append(vendor2).append("\n");
  Trace("%s", text.c_str());

  // A server message is logged like an error but reported as success (0), so the caller carries
  // on.
  if (code == RWDBStatus::serverMessage) {
    Trace("%s", "warning message from server, be ignored! TE_SUCCEED will be returned.\n");
    return 0;
  }
  return DB_ERR_GENERAL;
}

}  // namespace

unsigned long GetDBErrCode(const RWDBResult& result, const char* sql) {
  const RWDBStatus& status = result.status();
  // Checked here too, so the database name is fetched from the connection only when there is a
  // failure to log.
  if (status.errorCode() == RWDBStatus::ok) return 0;
  const std::string dbName = result.connection().database().dbName().std();
  return ErrCode(status, &dbName, sql);
}

unsigned long GetDBErrCode(const RWDBStatus& status, const char* sql) {
  // No result is at hand to name the database, so the log line has no DBname part.
  return ErrCode(status, nullptr, sql);
}

// Writes the message, the error code, both vendor messages and both vendor codes as one Trace
// line, whatever the code is, including ok.
void DebugSqlResult(RWDBStatus& status) {
  std::string text = "[ExecSQL Failed]: status.Message, ";
  text += status.message().std();
  text += "status.errCode: " + std::to_string(static_cast<long>(status.errorCode()));
  text += " vendor msg1: " + status.vendorMessage1().std();
  text += " vendor msg2: " + status.vendorMessage2().std();
  text += " vendor code1 = " + std::to_string(static_cast<long>(status.vendorError1()));
  text += " vendor code2 = " + std::to_string(static_cast<long>(status.vendorError2()));
  Trace("%s", text.c_str());
}

}  // namespace Tessel
