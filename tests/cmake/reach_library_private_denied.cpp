// Nor may parameter sets reach a file of the database's own folder.
#include "db/frm_mcdb_pool.h"

int ReachLibraryPrivateDenied() { return 0; }
