// What the database layer plugs into the layer below it: when the library is
// loaded it installs the codec's descriptor loader (paraset).
#ifndef TESSEL_DB_LIBRARY_HOOKS_H_
#define TESSEL_DB_LIBRARY_HOOKS_H_

#include <vector>

#include "paraset/descriptor_loader.h"

namespace Tessel {

// The codec's loader: every row of MCDB's bms_desc_Asn1ParaDesc, ordered by
// id and seq, read on the library's own pool.  Returns 0 or the GetDBErrCode
// code of the failed statement (logged there, nothing appended).
unsigned long LoadRegistryDescriptors(std::vector<DescriptorRow>& rows);

}  // namespace Tessel

// Referenced by every program that links the library (a link option of the
// tessel target), so that a static link keeps the hooks' object.
extern "C" void tessel_library_hooks();

#endif  // TESSEL_DB_LIBRARY_HOOKS_H_
