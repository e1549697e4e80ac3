/// @file
/// Parameter sets to and from the common request and response messages.
///
/// The conversions themselves are members of CParaSet:
///   CommonReqAsn2Para(req), CommonRspAsn2Para(rsp)   message into this tree
///   Para2CommonReqAsn(req), Para2CommonRspAsn(rsp)   this tree into the message
///
/// Header fields map to reserved children of the root: "##UserID",
/// "##ResID" (request), "##retCode", "##retCodeEx", "##ver" (response), and
/// "##TableCount" (number of tables).  A message table becomes a table node
/// (columns of "##RowCount" rows; plain scalars when there is one row), or
/// the root itself when the message has one table.  The four members return
/// 0, or ERR_FAILED (0x4101F000) when a table that the count promises is missing; errors
/// of the parameter set (FRexception values) pass through.
#ifndef TESSEL_PARA_ASN_H_
#define TESSEL_PARA_ASN_H_

#include <tessel/commasn.h>
#include <tessel/paraset.h>

#endif  // TESSEL_PARA_ASN_H_
