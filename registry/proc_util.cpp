/*
 * Runs stored-procedure statements and fails the call, with the status message, on any failed
 * status.
 */
#include "registry/proc_util.h"

namespace registry {

std::string Tbl(const char* name) { return std::string("MCDB.") + name; }

bool Failed(Ctx& c, const RWDBStatus& st) {
  // A server message is not a failure, so the call goes on.
  if (st.isValid() || st.errorCode() == RWDBStatus::serverMessage) return false;
  c.fail(st.message().std());
  return true;
}

bool Exec(Ctx& c, const std::string& sql, const Values& params, RWDBProcRows* rows) {
  return !Failed(c, c.exec(sql, params, rows));
}

}  // namespace registry
