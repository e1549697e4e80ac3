// The platform's modules depend on the BER runtime, so this builds.
#include "platform/asn1/asn_type.h"
#include "platform/asnmods/asn_distinguished_resource.h"

int ReachAllowed() { return 0; }
