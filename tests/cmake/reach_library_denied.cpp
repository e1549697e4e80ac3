// Parameter sets stand below the database: a database header must not build here.
#include <tessel/paraset.h>
#include <tessel/db_guard.h>

int ReachLibraryDenied() { return 0; }
