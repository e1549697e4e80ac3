// The BER runtime: everything a message type needs.
#ifndef TESSEL_PLATFORM_ASN1_ASN1_H_
#define TESSEL_PLATFORM_ASN1_ASN1_H_

#include <tessel/platform/asn1/asn_bool.h>
#include <tessel/platform/asn1/asn_buf.h>
#include <tessel/platform/asn1/asn_int.h>
#include <tessel/platform/asn1/asn_list.h>
#include <tessel/platform/asn1/asn_null.h>
#include <tessel/platform/asn1/asn_octs.h>
#include <tessel/platform/asn1/asn_pdu.h>
#include <tessel/platform/asn1/asn_print.h>
#include <tessel/platform/asn1/asn_real.h>
#include <tessel/platform/asn1/asn_seq.h>
#include <tessel/platform/asn1/asn_tag_len.h>
#include <tessel/platform/asn1/asn_type.h>
#include <tessel/platform/asn1/csm_exception.h>

#endif  // TESSEL_PLATFORM_ASN1_ASN1_H_
