// The BER runtime does not depend on the logging service, so this must not build.
#include <tessel/platform/log/log_process.h>

int ReachDenied() { return 0; }
