// Login record of the registry database, read at library start-up.
#ifndef TESSEL_DB_LOGIN_RECORD_H_
#define TESSEL_DB_LOGIN_RECORD_H_

#include <tessel/db_server.h>

namespace Tessel {

// Fills `record` from the system configuration of "MCDB".  Returns 0, or -1
// when the configuration cannot be read.  The caller wipes the record's
// super user and super password when done.
int FillMCDBLoginRecord(MCDBLoginRecord& record);

}  // namespace Tessel

#endif  // TESSEL_DB_LOGIN_RECORD_H_
