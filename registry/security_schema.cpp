// Tables of the security database smdb: the command catalogue, login
// tokens and the operation log.  Installed beside the registry, with their
// own version in smdb.  A step, once released, is never changed.
#include "registry/installer.h"

namespace registry {

const std::vector<SchemaStep>& SecuritySchema() {
  static const std::vector<SchemaStep> steps = {
      {1,
       {
           // Name of each command and the object type it acts on.
           "create table $DB.tbl_CmdInfo ("
           " CmdID bigint primary key,"
           " ObjectTID integer not null default 0,"
           " ObjectSubTID integer not null default 0,"
           " CmdName varchar(255) not null)",
           // Login tokens: the user, the client address the token is bound
           // to ('' when unbound) and the expiry (seconds since the epoch).
           "create table $DB.tbl_Token ("
           " strToken varchar(128) primary key,"
           " iUserID bigint not null,"
           " strClientIP varchar(64) not null default '',"
           " tExpiry bigint not null)",
           // The operation log, newest with the largest iLogID.
           "create table $DB.tbl_OperationLog ("
           " iLogID bigint primary key,"
           " tLogTime bigint not null,"
           " iFlag integer not null default 0,"
           " iUserID bigint not null,"
           " iMsgWord bigint not null default 0,"
           " iObjectTID integer not null default 0,"
           " iObjectSubTID integer not null default 0,"
           " iCmdCode bigint not null,"
           " strCmdName varchar(255) not null default '',"
           " iResult bigint not null default 0,"
           " iStatus integer not null default 0)",
           "create index $DB.ix_OperationLog_User on tbl_OperationLog (iUserID)",
           "create index $DB.ix_OperationLog_Cmd on tbl_OperationLog (iCmdCode)",
       }},
      {2,
       {
           // The last operation-log id handed out.  Writers take the next
           // one by updating the row, which keeps concurrent writers apart
           // on every engine.
           "create table $DB.tbl_LogCounter (iLast bigint not null)",
           "insert into $DB.tbl_LogCounter (iLast)"
           " select coalesce(max(iLogID), 0) from $DB.tbl_OperationLog",
       }},
  };
  return steps;
}

}  // namespace registry
