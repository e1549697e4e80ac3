// The platform's modules depend on the BER runtime, so this builds.
#include <tessel/platform/asn1/asn_type.h>
#include <tessel/platform/asnmods/asn_distinguished_resource.h>

int ReachAllowed() { return 0; }
