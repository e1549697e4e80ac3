// The registry calls depend on the database, which depends on parameter sets
// and the base: all of these build, with the platform's headers.
#include <tessel/db_guard.h>
#include <tessel/paraset.h>
#include <tessel/storeproc.h>
#include <tessel/trace.h>
#include <tessel/platform/rwdb/rwdb.h>
#include "db/frm_mcdb_pool.h"

int ReachLibraryAllowed() { return 0; }
