/// @file
/// Everything tessel exports.
#ifndef TESSEL_TESSEL_H_
#define TESSEL_TESSEL_H_

#include <tessel/asn_notify.h>
#include <tessel/charset.h>
#include <tessel/commasn.h>
#include <tessel/db.h>
#include <tessel/endecode.h>
#include <tessel/messaging.h>
#include <tessel/node.h>
#include <tessel/notify.h>
#include <tessel/oplog.h>
#include <tessel/para_asn.h>
#include <tessel/paraset.h>
#include <tessel/startup.h>
#include <tessel/storeproc.h>
#include <tessel/strutil.h>
#include <tessel/table.h>
#include <tessel/trace.h>

#endif  // TESSEL_TESSEL_H_
