// User configuration items of the process's sub-system, pre-allocated
// device identifiers and the element-management flag.
#include <tessel/db_guard.h>
#include <tessel/db_sql.h>
#include <tessel/db_status.h>
#include <tessel/errors.h>
#include <tessel/strutil.h>
#include <tessel/trace.h>

#include <ace/Guard_T.h>
#include <ace/RW_Thread_Mutex.h>

#include <fstream>
#include <vector>

#include "db/frm_mcdb_pool.h"
#include "node/node_internal.h"
#include <tessel/platform/config/server_path.h>
#include <tessel/platform/config/settings.h>
#include <tessel/platform/log/log_process.h>

namespace Tessel {

namespace {

// File name the overloads without a file parameter pass to the frame store.
const char kPublicFile[] = "PUBLIC";
const char kServicesGroup[] = "/quorv/sac/services/";
// Appended directly to the server root path, so that path must end with a separator.
const char kEmsFlagFile[] = "common/unitedmgr/conf/emsflag.cfg";
// Prefix written by AppendEMSFlag and checked by RemoveEMSFlag.
const char kEmsPrefix[] = "EM=";

// Lets many threads read the cached name at once, while only one thread resolves and stores it.
ACE_RW_Thread_Mutex g_subSysLock;
std::string g_subSysName;  // guarded by g_subSysLock

// The service tag of the service whose process runs `exe`.
int MapExeToSvcTag(const std::string& exe, std::string& tag) {
  // Walks each sub-group under the services group and compares its msgProcess/executableFile with
  // `exe` by exact string match. Services whose executable cannot be read are skipped. If no
  // service matches, the result is ERR_FAILED.
  QUORVSetting::Setting* settings = QUORVSetting::Setting::instance();
  std::vector<std::string> services;
  const int rc = settings->getGroupSubGroups(kServicesGroup, services);
  if (rc != 0) {
    LogError(static_cast<unsigned long>(rc), "QUORVSetting.getGroupSubGroups error");
    return rc;
  }
  for (const std::string& service : services) {
    const std::string group = kServicesGroup + service + "/";
    std::string file;
    if (settings->getParamValue(group, "msgProcess/executableFile", file) != 0) {
      LogDebug("error in getParamValue for " + service);
      continue;
    }
    if (file != exe) continue;
    // The first match decides even when reading its svctag fails: that code is returned and later
    // services are not tried.
    const int got = settings->getParamValue(group, "svctag", tag);
    if (got != 0) LogError(static_cast<unsigned long>(got), "error in get svctag for " + service);
    return got;
  }
  LogError(ERR_FAILED, "can not find svcinfo for " + exe);
  return static_cast<int>(ERR_FAILED);
}

// Runs one statement with bound values on the library's registry pool.
int RunBound(const std::string& sql, const std::vector<RWDBValue>& values,
             const std::string& logged) {
  // The guard holds a pool connection only for this statement. `logged` is used only in error
  // reporting; `sql` with placeholders is what actually runs.
  CDBConnectionGuard guard(CFrmMCDBConnectPool::Instance());
  RWDBResult result = guard.Connection().executeSql(sql, values);
  return static_cast<int>(GetDBErrCode(result, logged.c_str()));
}

}  // namespace

// Double-checked cache. The read lock serves the usual case. After a miss, the name is checked
// again under the write lock, because another thread may have stored it between the two locks. A
// failure leaves the cache empty, so the next call tries again.
int GetSubSysName(std::string& name) {
  {
    ACE_Read_Guard<ACE_RW_Thread_Mutex> read(g_subSysLock);
    if (!g_subSysName.empty()) {
      name = g_subSysName;
      return 0;
    }
  }
  ACE_Write_Guard<ACE_RW_Thread_Mutex> write(g_subSysLock);
  if (g_subSysName.empty()) {
    std::string exe;
    const unsigned long rc = GetProcessName(exe);
    if (rc != 0) {
      LogError(rc, "GetProcessName(strExe)");
      return static_cast<int>(rc);
    }
    std::string tag;
    const int mapped = MapExeToSvcTag(exe, tag);
    if (mapped != 0) {
      LogError(static_cast<unsigned long>(mapped), "GetSubSysName error");
      return mapped;
    }
    g_subSysName = tag;
  }
  name = g_subSysName;
  return 0;
}

void ResetSubSysName() {
  ACE_Write_Guard<ACE_RW_Thread_Mutex> write(g_subSysLock);
  // The next GetSubSysName call then looks up the process name and service tag again.
  g_subSysName.clear();
}

unsigned long GetUserCfgInfo(const std::string& subSystemName, const std::string& itemName,
                             std::string& value) {
  // Always reads from the PUBLIC file.
  return CFrameStoreProc::GetUserCfgInfo(subSystemName, itemName, value, kPublicFile);
}

unsigned long GetUserCfgInfoList(const std::string& subSystemName,
                                 const std::list<std::string>& itemNames,
                                 std::list<UserCfgName2Value>& out) {
  return CFrameStoreProc::GetUserCfgInfoList(subSystemName, itemNames, out, kPublicFile);
}

namespace {

// The given sub-system, or this process's own when none is given.
unsigned long ResolveSubSystem(const std::string& given, std::string& subSystem) {
  // A non-empty name is used as given; an empty one resolves to this process's own sub-system
  // through GetSubSysName.
  subSystem = given;
  if (!subSystem.empty()) return 0;
  const int rc = GetSubSysName(subSystem);
  if (rc != 0) LogError(static_cast<unsigned long>(rc), "GetSubSysName error.");
  return static_cast<unsigned long>(rc);
}

}  // namespace

unsigned long GetUserCfgInfo(std::string& value, const std::string& fileName,
                             const std::string& itemName, const std::string& subSystemName) {
  std::string subSystem;
  const unsigned long rc = ResolveSubSystem(subSystemName, subSystem);
  if (rc != 0) return rc;
  return CFrameStoreProc::GetUserCfgInfo(subSystem, itemName, value, fileName.c_str());
}

unsigned long GetUserCfgInfoList(std::list<UserCfgName2Value>& out, const std::string& fileName,
                                 const std::list<std::string>& itemNames,
                                 const std::string& subSystemName) {
  std::string subSystem;
  const unsigned long rc = ResolveSubSystem(subSystemName, subSystem);
  if (rc != 0) return rc;
  return CFrameStoreProc::GetUserCfgInfoList(subSystem, itemNames, out, fileName.c_str());
}

int PreallocDevID(int neID, int procType, int procHandle) {
  // Records neID as pre-allocated to the given process. The literal SQL text is built only for
  // tracing and error logs; the values themselves are bound as parameters.
  const std::string table = CombineDbNameObject("MCDB", "tbl_PreallocDevID");
  const std::string text = "insert into " + table + "(neID, procType, procHandle)" + "values(" +
                           std::to_string(neID) + "," + std::to_string(procType) + ", " +
                           std::to_string(procHandle) + ")";
  Trace("[PreallocDevID] sql = %s", text.c_str());
  return RunBound("insert into " + table + "(neID, procType, procHandle) values(?, ?, ?)",
                  {RWDBValue(neID), RWDBValue(procType), RWDBValue(procHandle)}, text);
}

int FreePreDevID(int neID) {
  const std::string table = CombineDbNameObject("MCDB", "tbl_PreallocDevID");
  const std::string text = "delete from " + table + " where neID = " + std::to_string(neID);
  Trace("[FreePreDevID] sql = %s", text.c_str());
  // Deletes every row for neID; a neID with no rows is not reported here as an error.
  return RunBound("delete from " + table + " where neID = ?", {RWDBValue(neID)}, text);
}

void GetEMSFlag(std::string& flag) {
  std::string root;
  if (VrelGetServerPath(root) == 0) return;
  std::ifstream in(root + kEmsFlagFile);
  if (!in) return;
  char line[1024];
  bool first = true;
  // Each non-empty trimmed line overwrites `flag`, so the last one wins. If the file is missing or
  // all its lines are blank, `flag` keeps its old value. A line of 1024 characters or more fails
  // getline and ends the loop.
  while (in.getline(line, sizeof line)) {
    std::string text(line);
    // A UTF-8 text may open with a byte-order mark.
    if (first && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    first = false;
    text = Trim(text);
    if (!text.empty()) flag = text;
  }
}

// Builds "EM=<flag>,<text>". For example, flag "1" and text "abc" give "EM=1,abc". An empty flag
// is read from the file; if the file gives nothing, the result is "EM=,abc".
void AppendEMSFlag(std::string& out, const std::string& text, const std::string& flag) {
  std::string use = flag;
  if (use.empty()) GetEMSFlag(use);
  out = kEmsPrefix + use + "," + text;
}

void RemoveEMSFlag(const std::string& text, std::string& rest) {
  // For example, "EM=1,abc" gives "abc". `rest` is left unchanged when the prefix is missing,
  // there is no comma, or nothing follows the comma. The split is at the first comma, so a flag
  // containing a comma would be cut there.
  if (text.compare(0, sizeof kEmsPrefix - 1, kEmsPrefix) != 0) return;
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos || comma + 1 == text.size()) return;
  rest = text.substr(comma + 1);
}

}  // namespace Tessel
