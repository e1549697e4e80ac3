// Character sets stand below start-up: a start-up header must not build here.
#include <tessel/charset.h>
#include <tessel/startup.h>

int ReachLibraryUpwardDenied() { return 0; }
