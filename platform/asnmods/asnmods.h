// The platform module types used by tessel.
#ifndef TESSEL_PLATFORM_ASNMODS_ASNMODS_H_
#define TESSEL_PLATFORM_ASNMODS_ASNMODS_H_

#include <tessel/platform/asnmods/asn_distinguished_resource.h>
#include <tessel/platform/asnmods/asn_frame.h>
#include <tessel/platform/asnmods/emf_common.h>

#endif  // TESSEL_PLATFORM_ASNMODS_ASNMODS_H_
