/*
 * Hands out database connections taken from the engine's connection manager. Under one mutex it
 * keeps two maps keyed by connection: the GuardConn holding each checked-out connection, and the
 * operating-system thread that checked it out. CheckOut builds the holder before locking, then
 * records both entries. Checkin deletes the holder, which returns the connection to the engine,
 * and drops the owner record only when the same thread checks it in, tracing every mismatch.
 * DBConnectionPool forwards each call to its DBConnectionPoolImpl, and the two MCDB pool classes
 * are lazily created singletons that call Init in their constructors.
 */
#include <tessel/db_pool.h>
#include <tessel/db_server.h>
#include <tessel/trace.h>

#include <ace/Guard_T.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>

#include "db/frm_mcdb_pool.h"
#include "util/singleton.h"

namespace Tessel {
namespace {

// The operating system's id of the calling thread, asked once per thread
// (a system call costs more than the rest of a checkout).
unsigned long CurrentThreadId() {
  // thread_local makes the initializer run once per thread, so later checkouts and checkins on
  // that thread read the cached id.
  thread_local const unsigned long id = static_cast<unsigned long>(::gettid());
  return id;
}

// Pointers are logged at full width.
#define TESSEL_PTR_FMT "0x%016" PRIxPTR
// Gives the integer form that TESSEL_PTR_FMT prints, so a connection appears as 0x followed by at
// least 16 hex digits.
uintptr_t PtrValue(const void* p) { return reinterpret_cast<uintptr_t>(p); }

CVrelDBConnMgr* EngineConnMgr() { return CVrelDBConnPoolMgr::Instance()->GetDBConnMgr(); }

RWDBDatabase* EngineDatabase() { return CVrelDBConnPoolMgr::Instance()->GetDatabase(); }

}  // namespace

// Every constructor and Init overload takes the database from the engine's pool manager; the name,
// server and capacity arguments play no part in this class's code here.
DBConnectionPoolImpl::DBConnectionPoolImpl() : m_pDatabase(EngineDatabase()) {}

DBConnectionPoolImpl::DBConnectionPoolImpl(RWDBDatabase*, unsigned long, unsigned long)
    : m_pDatabase(EngineDatabase()) {}

DBConnectionPoolImpl::DBConnectionPoolImpl(const char*, unsigned long, unsigned long)
    : m_pDatabase(EngineDatabase()) {}

DBConnectionPoolImpl::DBConnectionPoolImpl(CDBServer*, const char*, unsigned long, unsigned long)
    : m_pDatabase(EngineDatabase()) {}

void DBConnectionPoolImpl::Init(RWDBDatabase*, unsigned long, unsigned long) {
  m_pDatabase = EngineDatabase();
}

void DBConnectionPoolImpl::Init(const char*, unsigned long, unsigned long) {
  m_pDatabase = EngineDatabase();
}

void DBConnectionPoolImpl::Init(CDBServer*, const char*, unsigned long, unsigned long) {
  m_pDatabase = EngineDatabase();
}

// Deleting each remaining holder returns the connections still out to the engine; owner records
// are simply cleared with the object.
DBConnectionPoolImpl::~DBConnectionPoolImpl() {
  ACE_Guard<ACE_Thread_Mutex> guard(m_mPoolMutex);
  for (auto& entry : m_mapGuards) delete entry.second;
  m_mapGuards.clear();
}

RWDBConnection* DBConnectionPoolImpl::CheckOut() {
  // Ask the engine before locking, so a slow engine never holds up checkins.
  RWDBConnection* conn = nullptr;
  // The GuardConn constructor fills conn through its reference; null means the engine had none to
  // give, and the holder is dropped without touching either map.
  GuardConn* holder = new GuardConn(conn, EngineConnMgr());
  if (conn == nullptr) {
    delete holder;
    return nullptr;
  }

  const unsigned long self = CurrentThreadId();
  ACE_Guard<ACE_Thread_Mutex> guard(m_mPoolMutex);
  // A record already present means this connection went out before and was not checked in by its
  // owner thread, since Checkin keeps the record on a thread mismatch.
  auto owner = m_mapOwners.find(conn);
  if (owner != m_mapOwners.end()) {
    Trace("checkout exception: connection " TESSEL_PTR_FMT " had been checkout before by T%lx.",
          PtrValue(conn), owner->second);
  }
  // emplace leaves an existing record in place, so after a repeated checkout the earlier thread
  // stays the owner that Checkin compares against.
  m_mapOwners.emplace(conn, self);
  if (!m_mapGuards.emplace(conn, holder).second) {
    // The engine handed out a connection that a holder of ours still keeps;
    // keep the first holder and let this one go rather than leak it.
    delete holder;
  }
  return conn;
}

void DBConnectionPoolImpl::Checkin(RWDBConnection* conn) {
  if (conn == nullptr) return;
  const unsigned long self = CurrentThreadId();
  ACE_Guard<ACE_Thread_Mutex> guard(m_mPoolMutex);
  // A held connection goes back to the engine here whatever the calling thread; only the owner
  // bookkeeping depends on the thread.
  auto held = m_mapGuards.find(conn);
  if (held != m_mapGuards.end()) {
    delete held->second;
    m_mapGuards.erase(held);
  }
  auto owner = m_mapOwners.find(conn);
  if (owner == m_mapOwners.end()) {
    Trace("checkin exception: connection " TESSEL_PTR_FMT " not found.", PtrValue(conn));
  } else if (owner->second == self) {
    m_mapOwners.erase(owner);
  } else {
    // For example, a connection checked out on thread 1a2b and checked in on 1a2c keeps its owner
    // record and logs both ids.
    Trace("checkin exception: connection " TESSEL_PTR_FMT
          " had been checkout by thread T%lx, checkin thread: T%lx.",
          PtrValue(conn), owner->second, self);
  }
}

void DBConnectionPoolImpl::GetDBTable(const std::string& name, RWDBTable& out) {
  if (m_pDatabase == nullptr) return;
  out = m_pDatabase->table(name);
}

// Diagnostic count; owner records can outnumber held connections, because a mismatched checkin
// removes the holder but keeps the record.
std::size_t DBConnectionPoolImpl::NumOfOwnerRecords() const {
  ACE_Guard<ACE_Thread_Mutex> guard(m_mPoolMutex);
  return m_mapOwners.size();
}

std::size_t DBConnectionPoolImpl::NumOfHeldConnections() const {
  ACE_Guard<ACE_Thread_Mutex> guard(m_mPoolMutex);
  return m_mapGuards.size();
}

// ---------------------------------------------------------------------------

namespace {

bool IsDBConnectValidImpl(RWDBConnection* conn) {
  // On Oracle the probe selects a constant from dual, elsewhere the server process id.
  const char* probe =
      GetDbType() == DB_ORACLE ? "select 1 as pid from dual" : "select @@SPID";
  if (conn == nullptr || !conn->isValid()) return false;
  RWDBResult result = conn->executeSql(probe);
  if (!result.isValid()) return false;
  RWDBTable table = result.table();
  RWDBReader reader = table.reader();
  // A positive error code on the reader means the probe failed even though the result object was
  // valid.
  if (static_cast<long>(reader.status().errorCode()) > 0) return false;
  // An empty result still counts as valid; a row only adds the session id to the trace.
  if (reader()) {
    int spid = -1;
    reader >> spid;
    Trace("DBConnetion: " TESSEL_PTR_FMT " <-->  SPID:%d", PtrValue(conn), spid);
  }
  return true;
}

}  // namespace

bool IsDBConnectValid(RWDBConnection* conn) { return IsDBConnectValidImpl(conn); }

// ---------------------------------------------------------------------------
// Front-ends

DBConnectionPool::DBConnectionPool() : m_pImpl(new DBConnectionPoolImpl()) {}

DBConnectionPool::DBConnectionPool(RWDBDatabase* db, unsigned long capacity,
                                   unsigned long maxCapacity)
    : m_pImpl(new DBConnectionPoolImpl(db, capacity, maxCapacity)) {}

DBConnectionPool::DBConnectionPool(const char* dbName, unsigned long capacity,
                                   unsigned long maxCapacity)
    : m_pImpl(new DBConnectionPoolImpl(dbName, capacity, maxCapacity)) {}

DBConnectionPool::DBConnectionPool(CDBServer* server, const char* dbName, unsigned long capacity,
                                   unsigned long maxCapacity)
    : m_pImpl(new DBConnectionPoolImpl(server, dbName, capacity, maxCapacity)) {}

DBConnectionPool::~DBConnectionPool() = default;

void DBConnectionPool::Init(RWDBDatabase* db, unsigned long capacity, unsigned long maxCapacity) {
  m_pImpl->Init(db, capacity, maxCapacity);
}

void DBConnectionPool::Init(const char* dbName, unsigned long capacity,
                            unsigned long maxCapacity) {
  m_pImpl->Init(dbName, capacity, maxCapacity);
}

void DBConnectionPool::Init(CDBServer* server, const char* dbName, unsigned long capacity,
                            unsigned long maxCapacity) {
  m_pImpl->Init(server, dbName, capacity, maxCapacity);
}

RWDBConnection* DBConnectionPool::CheckOut() { return m_pImpl->CheckOut(); }

void DBConnectionPool::Checkin(RWDBConnection* conn) { m_pImpl->Checkin(conn); }

unsigned long DBConnectionPool::NumOfIdleConn() { return m_pImpl->NumOfIdleConn(); }

unsigned long DBConnectionPool::Capacity() const { return m_pImpl->Capacity(); }

void DBConnectionPool::SetCapacity(unsigned long capacity) { m_pImpl->SetMaxCapacity(capacity); }

void DBConnectionPool::SetMaxCapacity(unsigned long maxCapacity) {
  m_pImpl->SetMaxCapacity(maxCapacity);
}

void DBConnectionPool::GetDBTable(const std::string& name, RWDBTable& out) {
  m_pImpl->GetDBTable(name, out);
}

// ---------------------------------------------------------------------------

std::atomic<CFrmMCDBConnectPool*> CFrmMCDBConnectPool::m_pInstance{nullptr};

CFrmMCDBConnectPool* CFrmMCDBConnectPool::Instance() {
  // Creates the shared MCDB pool on first call; Init runs in its constructor, so the pool is set
  // up once Instance returns it.
  return SingletonInstance(m_pInstance, [] { return new CFrmMCDBConnectPool(); });
}

void CFrmMCDBConnectPool::Destroy() {
  SingletonDestroy(m_pInstance, [](CFrmMCDBConnectPool* p) { delete p; });
}

CFrmMCDBConnectPool::CFrmMCDBConnectPool() { Init("MCDB", 2, 1); }

CFrmMCDBConnectPool::~CFrmMCDBConnectPool() = default;

}  // namespace Tessel

// ---------------------------------------------------------------------------

std::atomic<CMCDBPool*> CMCDBPool::m_pInstance{nullptr};
// Read by the CMCDBPool constructor, so a change affects only an instance built after it.
std::string CMCDBPool::m_gTestDbName = "MCDB";

CMCDBPool* CMCDBPool::Instance() {
  return Tessel::SingletonInstance(m_pInstance, [] { return new CMCDBPool(); });
}

void CMCDBPool::Destroy() {
  Tessel::SingletonDestroy(m_pInstance, [](CMCDBPool* p) { delete p; });
}

CMCDBPool::CMCDBPool() { Init(m_gTestDbName.c_str(), 10, 1); }

CMCDBPool::~CMCDBPool() = default;
