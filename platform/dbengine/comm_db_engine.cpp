/*
 * Keeps one engine object per module name in a map created lazily under the static-object lock. It
 * reads device rows through a pooled connection from CVrelDBConnPoolMgr, which GuardConn holds for
 * the whole call. A global counter records every GetDevProperty call. An optional hook, copied out
 * under its own mutex, runs after the rows are read.
 */
#include <tessel/platform/dbengine/comm_db_engine.h>

#include <map>
#include <mutex>
#include <vector>

#include <tessel/platform/dbengine/db_engine.h>
#include <tessel/platform/log/log_process.h>
#include <tessel/platform/rwdb/reader.h>
#include <tessel/platform/rwdb/result.h>
#include <tessel/platform/rwdb/table.h>
#include <tessel/platform/util/singleton.h>

namespace {

std::map<std::string, CVrelCommDBEngine*>* g_engines = nullptr;  // under the static-object lock
std::atomic<unsigned long> g_queries{0};
std::mutex g_hookMutex;
std::function<void()> g_hook;

const char kSelectProperty[] =
    "select iDevID, strCharset from MCDB.tbl_DevProperty where iDevID = ?";

}  // namespace

const char* CVrelCommDBEngine::GetModuleName() { return "VrelCommDB"; }

CVrelCommDBEngine* CVrelCommDBEngine::Instance(const std::string& moduleName) {
  CVrelCommDBEngine* engine = nullptr;
  platform_util::WithStaticObjectLock([&] {
    if (g_engines == nullptr) g_engines = new std::map<std::string, CVrelCommDBEngine*>();
    CVrelCommDBEngine*& slot = (*g_engines)[moduleName];
    // operator[] inserts a null slot for a new name, which is then filled, so each name gets
    // exactly one engine until Destroy.
    if (slot == nullptr) slot = new CVrelCommDBEngine();
    engine = slot;
  });
  return engine;
}

void CVrelCommDBEngine::Destroy() {
  platform_util::WithStaticObjectLock([] {
    if (g_engines == nullptr) return;
    // Deletes every engine, so pointers that Instance handed out must not be used afterwards.
    for (auto& entry : *g_engines) delete entry.second;
    delete g_engines;
    g_engines = nullptr;
  });
}

unsigned long CVrelCommDBEngine::QueryCount() { return g_queries.load(); }

void CVrelCommDBEngine::SetQueryHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_hook = std::move(hook);
}

int CVrelCommDBEngine::GetDevProperty(std::list<unsigned int>& devIds,
                                      std::list<SDevProperty>& props) {
  // Counted before a connection is taken, so calls that fail are counted too.
  ++g_queries;
  RWDBConnection* conn = nullptr;
  GuardConn guard(conn, CVrelDBConnPoolMgr::Instance()->GetDBConnMgr());
  if (conn == nullptr) {
    LogProcess::Error(0, "[CVrelCommDBEngine::GetDevProperty] no database connection",
                      LocationInfo::getLocationUnavailable());
    return -1;
  }
  int found = 0;
  for (unsigned int id : devIds) {
    // One query per id: an id with no row adds nothing, and an id with several rows adds each of
    // them.
    RWDBResult result = conn->executeSql(kSelectProperty, {RWDBValue(id)});
    RWDBTable table = result.table();
    if (!result.isValid() || !table.isValid()) {
      LogProcess::Error(static_cast<unsigned long>(result.status().errorCode()),
                        std::string("[CVrelCommDBEngine::GetDevProperty] ") +
                            result.status().message().data(),
                        LocationInfo::getLocationUnavailable());
      // Records already appended for earlier ids stay in props.
      return -1;
    }
    RWDBReader reader = table.reader();
    while (reader()) {
      SDevProperty prop;
      long devId = 0;
      reader >> devId >> prop.strCharset;
      prop.iDevID = static_cast<unsigned int>(devId);
      props.push_back(std::move(prop));
      ++found;
    }
  }
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    // Copied so the hook runs without the mutex held, which lets it call SetQueryHook.
    hook = g_hook;
  }
  if (hook) hook();
  return found;
}
