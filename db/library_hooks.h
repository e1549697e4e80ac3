// What the database layer plugs into the layers it stands between.  When the
// library is loaded it installs the codec's descriptor loader (paraset) and
// the connection engine's registry installer (platform/dbengine).
#ifndef TESSEL_DB_LIBRARY_HOOKS_H_
#define TESSEL_DB_LIBRARY_HOOKS_H_

#include <vector>

#include "paraset/descriptor_loader.h"
#include <tessel/platform/rwdb/connection.h>
#include <tessel/platform/rwdb/status.h>

namespace Tessel {

// The codec's loader: every row of MCDB's bms_desc_Asn1ParaDesc, ordered by
// id and seq, read on the library's own pool.  Returns 0 or the GetDBErrCode
// code of the failed statement (logged there, nothing appended).
unsigned long LoadRegistryDescriptors(std::vector<DescriptorRow>& rows);

// The engine's installer: the registry's schema, installed or brought up to
// date on `conn` (registry/installer.h).
RWDBStatus InstallRegistry(const RWDBConnection& conn);

}  // namespace Tessel

// Referenced by every program that links the library (a link option of the
// tessel target), so that a static link keeps the hooks' object.
extern "C" void tessel_library_hooks();

#endif  // TESSEL_DB_LIBRARY_HOOKS_H_
