/*
 * Builds the process's MCDB database from sysconfigure.xml and wraps it in a bounded connection
 * pool. CVrelDBEngine reads the server description and the dbEngine limits, and opens one
 * connection to run the registered installer and init hook. It then creates the PoolState that
 * CVrelDBConnMgr and every GuardConn work on. Acquire hands out a free live connection, opens a
 * new one while below capacity, or waits up to waitMs for a release. Release rolls back an open
 * transaction, then either frees or drops the slot. A generation counter lets ReleaseAll retire
 * busy connections when they come back.
 */
#include <tessel/platform/dbengine/db_engine.h>

#include <ace/Condition_Thread_Mutex.h>
#include <ace/Guard_T.h>
#include <ace/OS_NS_sys_time.h>
#include <ace/Object_Manager.h>
#include <ace/Thread_Mutex.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <tessel/platform/config/sys_configure.h>
#include <tessel/platform/log/log_process.h>
#include <tessel/platform/rwdb/manager.h>
#include <tessel/platform/util/singleton.h>

namespace dbengine {

// One pooled connection. A busy slot belongs to a caller; generation is the pool generation at the
// time the connection was opened.
struct Slot {
  std::unique_ptr<RWDBConnection> conn;  // null while it is being opened
  bool busy = false;
  unsigned generation = 0;
};

// Every field is guarded by lock. busy counts slots handed out or still being opened.
struct PoolState {
  PoolState(const RWDBDatabase& database, std::size_t cap, long wait)
      : freed(lock), db(database), capacity(cap), waitMs(wait) {}

  ACE_Thread_Mutex lock;
  ACE_Condition_Thread_Mutex freed;  // a slot became free or went away
  RWDBDatabase db;
  const std::size_t capacity;
  const long waitMs;
  std::vector<std::unique_ptr<Slot>> slots;
  std::size_t busy = 0;
  std::size_t waiting = 0;  // callers in Acquire waiting on `freed`
  unsigned generation = 0;  // bumped by ReleaseAll: older connections close on return
  bool closed = false;
};

}  // namespace dbengine

namespace {

using dbengine::PoolState;
using dbengine::Slot;

const LocationInfo& Here() { return LocationInfo::getLocationUnavailable(); }

// Constant-initialised: the library sets it from a static initialiser.
std::atomic<VrelRegistryInstaller> g_installer{nullptr};

std::function<void(const RWDBConnection&)>& InitHook() {
  static std::function<void(const RWDBConnection&)> hook;
  return hook;
}

// Missing, empty or not wholly numeric text gives the fallback, and a number is clamped: poolSize
// 0 becomes 1, and 5000 becomes 1024.
long ReadNumber(const std::map<std::string, std::string>& info, const char* key, long fallback,
                long low, long high) {
  auto it = info.find(key);
  if (it == info.end() || it->second.empty()) return fallback;
  char* end = nullptr;
  long v = std::strtol(it->second.c_str(), &end, 10);
  if (end == it->second.c_str() || *end != '\0') return fallback;
  return std::min(high, std::max(low, v));
}

// Every server type but Oracle speaks the exec family.
bool IsOracle(const std::map<std::string, std::string>& info) {
  auto it = info.find("type");
  if (it == info.end()) return false;
  std::string type = it->second;
  for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A substring match, so any type containing "oracle" in any letter case counts.
  return type.find("ORACLE") != std::string::npos;
}

// Overwrites the secrets of a configuration map before it is freed.
void Wipe(std::map<std::string, std::string>& info) {
  // Only these four keys are zeroed, over their current length; "type" stays readable for
  // IsOracle.
  for (const char* key : {"password", "superPassword", "user", "superUser"}) {
    auto it = info.find(key);
    if (it != info.end()) std::fill(it->second.begin(), it->second.end(), '\0');
  }
}

RWDBConnection* Acquire(PoolState& s) {
  ACE_Guard<ACE_Thread_Mutex> guard(s.lock);
  // Zero means no deadline has been fixed yet.
  ACE_Time_Value deadline = ACE_Time_Value::zero;  // read the clock only once a wait begins
  while (!s.closed) {
    for (auto it = s.slots.begin(); it != s.slots.end();) {
      Slot& slot = **it;
      // Busy slots and slots still being opened are passed over.
      if (slot.busy || !slot.conn) {
        ++it;
      } else if (!slot.conn->isAlive()) {
        // The server ended this session (restarted, or it was killed):
        // replace it rather than hand it out.
        it = s.slots.erase(it);
      } else {
        slot.busy = true;
        ++s.busy;
        return slot.conn.get();
      }
    }
    if (s.slots.size() < s.capacity) {
      // Reserve a slot and open the connection outside the lock.
      s.slots.push_back(std::make_unique<Slot>());
      Slot* slot = s.slots.back().get();
      // Marking the slot busy and counting it keeps other callers from taking it or exceeding
      // capacity while the lock is dropped.
      slot->busy = true;
      slot->generation = s.generation;
      ++s.busy;
      // Copied under the lock so that the open works on its own value.
      RWDBDatabase db = s.db;
      guard.release();
      auto conn = std::make_unique<RWDBConnection>(db.connection());
      guard.acquire();
      // The pool may have closed while the lock was dropped; in that case the new connection is
      // discarded.
      if (conn->isValid() && !s.closed) {
        slot->conn = std::move(conn);
        return slot->conn.get();
      }
      --s.busy;
      // Found again by pointer, because other callers may have erased slots meanwhile and moved it
      // in the vector.
      s.slots.erase(
          std::find_if(s.slots.begin(), s.slots.end(),
                       [slot](const std::unique_ptr<Slot>& p) { return p.get() == slot; }));
      // Wakes the waiters, since the reserved place in capacity is free again.
      s.freed.broadcast();
      if (!s.closed) {
        LogProcess::Error(0,
                          "[DBEngine] cannot open a connection to " + db.dbName().std() + ": " +
                              conn->status().message().std(),
                          Here());
      }
      // A failed open returns at once rather than falling back to waiting.
      return nullptr;
    }
    if (deadline == ACE_Time_Value::zero) {
      // Fixed at the first wait, so repeated wake-ups with nothing free cannot stretch the total
      // wait past waitMs.
      deadline = ACE_OS::gettimeofday() + ACE_Time_Value(0, s.waitMs * 1000);
    }
    ++s.waiting;
    const int waited = s.freed.wait(&deadline);
    --s.waiting;
    // A non-zero result is taken as the deadline passing; a wake-up with nothing free loops and
    // scans again.
    if (waited != 0) break;  // the wait ran out
  }
  // Also reached once the pool is closed.
  return nullptr;
}

void Release(PoolState& s, RWDBConnection* conn) {
  if (conn == nullptr) return;
  ACE_Guard<ACE_Thread_Mutex> guard(s.lock);
  auto it = std::find_if(s.slots.begin(), s.slots.end(), [conn](const std::unique_ptr<Slot>& p) {
    return p->busy && p->conn.get() == conn;
  });
  // A pointer not found busy in this pool, such as one already released, is ignored.
  if (it == s.slots.end()) return;
  Slot& slot = **it;
  // A transaction left open must not reach the next holder.
  if (conn->inTransaction()) conn->rollbackTransaction();
  // A connection opened before the last ReleaseAll, one from a closed pool, or one no longer valid
  // is destroyed instead of reused.
  if (s.closed || slot.generation != s.generation || !conn->isValid()) {
    s.slots.erase(it);
  } else {
    slot.busy = false;
  }
  --s.busy;
  // One waiter is woken. When the slot was erased, the freed capacity lets that waiter open a new
  // connection.
  if (s.waiting > 0) s.freed.signal();
}

void CloseIdle(PoolState& s) {
  ACE_Guard<ACE_Thread_Mutex> guard(s.lock);
  // Bumping the generation makes busy connections close when they are released; idle ones are
  // removed now.
  ++s.generation;
  s.slots.erase(std::remove_if(s.slots.begin(), s.slots.end(),
                               [](const std::unique_ptr<Slot>& p) { return !p->busy; }),
                s.slots.end());
  // Wakes every waiter to scan again and to notice closed if it is set.
  s.freed.broadcast();
}

}  // namespace

// --- CVrelDBConnMgr ------------------------------------------------------------

CVrelDBConnMgr::CVrelDBConnMgr(std::shared_ptr<PoolState> state) : state_(std::move(state)) {}
CVrelDBConnMgr::~CVrelDBConnMgr() = default;

RWDBConnection* CVrelDBConnMgr::Acquire() { return ::Acquire(*state_); }
void CVrelDBConnMgr::Release(RWDBConnection* conn) { ::Release(*state_, conn); }
std::size_t CVrelDBConnMgr::Capacity() const { return state_->capacity; }
long CVrelDBConnMgr::WaitTime() const { return state_->waitMs; }

std::size_t CVrelDBConnMgr::NumOfBusy() const {
  ACE_Guard<ACE_Thread_Mutex> guard(state_->lock);
  return state_->busy;
}

std::size_t CVrelDBConnMgr::NumOfIdle() const {
  ACE_Guard<ACE_Thread_Mutex> guard(state_->lock);
  // Slots still being opened count as busy, not idle.
  return static_cast<std::size_t>(
      std::count_if(state_->slots.begin(), state_->slots.end(),
                    [](const std::unique_ptr<Slot>& p) { return !p->busy && p->conn; }));
}

void CVrelDBConnMgr::ReleaseAll() { CloseIdle(*state_); }

// --- CVrelDBEngine -------------------------------------------------------------

namespace {

// What keeps MCDB's description from being read, and what to do about it.
std::string ConfigProblem() {
  std::string why = QUORVcommon::SysConfigure::problemWith("MCDB");
  // problemWith may find nothing wrong by the time it runs; a generic message is used then.
  if (why.empty())
    why = "database MCDB is not described in " + QUORVcommon::SysConfigure::configFilePath();
  return why;
}

}  // namespace

CVrelDBEngine::CVrelDBEngine() {
  QUORVcommon::SysConfigure cfg;
  std::map<std::string, std::string> info;
  const int rc = cfg.getDBServerInfoByDBName("MCDB", info);
  // On any lookup failure the database is made invalid with a status carrying ConfigProblem's
  // diagnosis.
  if (rc != 0) {
    database_ = RWDBDatabase(
        RWDBStatus(RWDBStatus::dbNotFound, ConfigProblem()),
        "MCDB");
  } else {
    RWCString user(info["user"]);
    RWCString password(info["password"]);
    database_ = RWDBManager::database(info["lib"], info["serviceName"], user, password, "MCDB");
    // The local copies of the credentials are zeroed once they have been passed to RWDBManager.
    std::fill(user.std().begin(), user.std().end(), '\0');
    std::fill(password.std().begin(), password.std().end(), '\0');
  }
  // Credentials in info are overwritten before the map is freed; "type" stays for IsOracle below.
  Wipe(info);

  std::map<std::string, std::string> engine;
  // The result is ignored: a missing file or element leaves engine empty, and every number takes
  // its fallback.
  cfg.getDBEngineInfo(engine);
  const long size = ReadNumber(engine, "poolSize", 8, 1, 1024);
  const long wait = ReadNumber(engine, "waitTime", 5000, 0, 3600000);
  const long busy = ReadNumber(engine, "busyTimeout", 5000, 0, 3600000);
  database_.environmentHandle()->busyTimeout(static_cast<int>(busy));
  // When MCDB could not be described, info is empty, so likeBrackets is on.
  database_.environmentHandle()->likeBrackets(!IsOracle(info));

  if (!database_.isValid()) {
    LogProcess::Error(
        0, "[DBEngine] database MCDB cannot be opened: " + database_.status().message().std(),
        Here());
  } else {
    LogProcess::Info("[DBEngine] database MCDB open in " + database_.serverName().std() +
                         ", pool of " + std::to_string(size) + " connections, wait " +
                         std::to_string(wait) + " ms, busy time-out " + std::to_string(busy) +
                         " ms",
                     Here());
    // A single connection outside the pool runs the installer and the init hook; it is never added
    // to the pool.
    RWDBConnection conn = database_.connection();
    const VrelRegistryInstaller install = g_installer.load(std::memory_order_acquire);
    const RWDBStatus installed =
        conn.isValid() && install != nullptr ? install(conn) : conn.status();
    if (!installed.isValid()) {
      // A registry this program cannot bring to its schema is not used.
      LogProcess::Error(0, "[DBEngine] database MCDB refused: " + installed.message().std(),
                        Here());
      // The pool below is then built over this refused database.
      database_ = RWDBDatabase(installed, "MCDB");
    } else {
      std::function<void(const RWDBConnection&)> hook = InitHook();
      if (hook) hook(conn);
    }
  }
  // The pool is created even when the database is invalid, so GetDBConnMgr returns a manager after
  // construction.
  connMgr_ = std::make_unique<CVrelDBConnMgr>(
      std::make_shared<PoolState>(database_, static_cast<std::size_t>(size), wait));
}

CVrelDBEngine::~CVrelDBEngine() {
  // Marking the pool closed first makes Acquire stop and Release drop returned connections.
  // CloseIdle then removes the idle ones and wakes any waiters.
  PoolState& s = *connMgr_->state();
  {
    ACE_Guard<ACE_Thread_Mutex> guard(s.lock);
    s.closed = true;
  }
  CloseIdle(s);
}

RWDBDatabase* CVrelDBEngine::GetDatabase() { return &database_; }
CVrelDBConnMgr* CVrelDBEngine::GetDBConnMgr() { return connMgr_.get(); }

// The argument is ignored: idle connections close now, and busy ones close when they are returned.
int CVrelDBEngine::ForceReleaseConnection(int) {
  connMgr_->ReleaseAll();
  return 0;
}

// --- CVrelDBConnPoolMgr --------------------------------------------------------

namespace {
// Published with release order, so that a thread that finds it set sees the
// engine whole.
std::atomic<CVrelDBConnPoolMgr*> g_engine{nullptr};
}  // namespace

CVrelDBConnPoolMgr* CVrelDBConnPoolMgr::Instance() {
  // Created on first use through g_engine; Destroy deletes it, and a later call creates a new one.
  return platform_util::SingletonInstance(g_engine, [] { return new CVrelDBConnPoolMgr; });
}

void CVrelDBConnPoolMgr::Destroy() {
  platform_util::SingletonDestroy(g_engine, [](CVrelDBConnPoolMgr* p) { delete p; });
}

void VrelClearDBEngineEnv() { CVrelDBConnPoolMgr::Destroy(); }

void VrelSetDBEngineInitHook(std::function<void(const RWDBConnection&)> hook) {
  // Replaced under the static-object lock; only an engine constructed afterwards runs the new
  // hook.
  platform_util::WithStaticObjectLock([&hook] { InitHook() = std::move(hook); });
}

void VrelSetRegistryInstaller(VrelRegistryInstaller installer) {
  // The release store pairs with the acquire load in the engine constructor.
  g_installer.store(installer, std::memory_order_release);
}

// --- GuardConn -----------------------------------------------------------------

GuardConn::GuardConn(RWDBConnection*& out, CVrelDBConnMgr* mgr) {
  // out stays null whenever no connection is obtained: no manager, a closed pool, a failed open or
  // a wait that ran out.
  out = nullptr;
  if (mgr == nullptr) return;
  state_ = mgr->state();
  conn_ = ::Acquire(*state_);
  out = conn_;
}

GuardConn::~GuardConn() {
  // Only a connection that was actually acquired is returned to the pool.
  if (state_ && conn_ != nullptr) ::Release(*state_, conn_);
}
