// The BER runtime: everything a message type needs.
#ifndef TESSEL_PLATFORM_ASN1_ASN1_H_
#define TESSEL_PLATFORM_ASN1_ASN1_H_

#include "platform/asn1/asn_bool.h"
#include "platform/asn1/asn_buf.h"
#include "platform/asn1/asn_int.h"
#include "platform/asn1/asn_list.h"
#include "platform/asn1/asn_null.h"
#include "platform/asn1/asn_octs.h"
#include "platform/asn1/asn_pdu.h"
#include "platform/asn1/asn_print.h"
#include "platform/asn1/asn_real.h"
#include "platform/asn1/asn_seq.h"
#include "platform/asn1/asn_tag_len.h"
#include "platform/asn1/asn_type.h"
#include "platform/asn1/csm_exception.h"

#endif  // TESSEL_PLATFORM_ASN1_ASN1_H_
