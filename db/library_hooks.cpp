/*
 * Gives the codec its descriptor loader. A static object installs LoadRegistryDescriptors when the
 * library's objects are initialised, and the loader reads the descriptor table over the registry
 * pool.
 */
#include "db/library_hooks.h"

#include <tessel/db_guard.h>
#include <tessel/db_sql.h>
#include <tessel/db_status.h>

#include <string>

#include "db/frm_mcdb_pool.h"

namespace Tessel {

unsigned long LoadRegistryDescriptors(std::vector<DescriptorRow>& rows) {
  const std::string sql = "select iID, iSeq, sName, iType, iTypeExt, iMsgType from " +
                          CombineDbNameObject("MCDB", "bms_desc_Asn1ParaDesc") +
                          " order by iID, iSeq";
  CDBConnectionGuard guard(CFrmMCDBConnectPool::Instance());
  RWDBResult result = guard.Connection().executeSql(sql);
  const unsigned long code = GetDBErrCode(result, sql.c_str());
  if (code != 0) return code;
  RWDBReader reader = result.table().reader();
  while (reader()) {
    DescriptorRow row{};
    // Reads the columns in select-list order, so these fields must stay in the same order as the
    // query.
    reader >> row.id >> row.seq >> row.name >> row.type >> row.typeExt >> row.msgType;
    rows.push_back(row);
  }
  return 0;
}

namespace {

struct InstallHooks {
  InstallHooks() {
    SetDescriptorLoader(&LoadRegistryDescriptors);
  }
};
// Constructing this object during static initialisation is what installs the loader.
const InstallHooks g_hooks;

}  // namespace

}  // namespace Tessel

// The body is empty; only the reference to the symbol matters.
extern "C" void tessel_library_hooks() {}
