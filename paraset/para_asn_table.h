// The table-level steps of the message conversions of CParaSet (see
// <tessel/para_asn.h>): one message table to or from one table node.
#ifndef TESSEL_PARASET_PARA_ASN_TABLE_H_
#define TESSEL_PARASET_PARA_ASN_TABLE_H_

#include <tessel/commasn.h>
#include <tessel/paraset.h>

namespace Tessel {

// Fills table node `node` from message table `table`.  Returns 0; -1 when
// `table` is null or has no schema; -2 when it has no columns or no rows
// (nothing written); ERR_FAILED when a row or cell is missing.  A cell whose
// field for the column's type code is absent leaves the node as it is.
int AsnTable2ParaTable(const AsnTable* table, CParaSet& node);

// Appends schema items and rows to message table `table` from table node
// `node`.  Returns 0; -3 when `table` is null; -1 when `node` has no
// "##RowCount"; -2 when that is 0 (in these cases `table` is unchanged);
// ERR_FAILED when a schema item cannot be taken.
int ParaTable2AsnTable(CParaSet& node, AsnTable* table);

}  // namespace Tessel

#endif  // TESSEL_PARASET_PARA_ASN_TABLE_H_
