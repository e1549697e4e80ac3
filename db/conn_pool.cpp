/*
 * Gives DBConnectionPool its behaviour by forwarding each call to the DBConnectionPoolImpl it
 * builds in its constructors and keeps in m_pImpl. On top of it the file defines two process-wide
 * pools. CFrmMCDBConnectPool opens database "MCDB" with capacity 2 and maxCapacity 1. CMCDBPool
 * opens the database named by m_gTestDbName with capacity 10 and maxCapacity 1. Each pool is made
 * by its first Instance() call through SingletonInstance and deleted by Destroy() through
 * SingletonDestroy.
 */
#include <tessel/db.h>

#include "db/frm_mcdb_pool.h"
#include "db/singleton.h"

namespace Tessel {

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

// Built on the first call; later calls return the same pool until Destroy is called.
CFrmMCDBConnectPool* CFrmMCDBConnectPool::Instance() {
  return SingletonInstance(m_pInstance, [] { return new CFrmMCDBConnectPool(); });
}

void CFrmMCDBConnectPool::Destroy() {
  SingletonDestroy(m_pInstance, [](CFrmMCDBConnectPool* p) { delete p; });
}

// Capacity 2, maxCapacity 1.
CFrmMCDBConnectPool::CFrmMCDBConnectPool() { Init("MCDB", 2, 1); }

CFrmMCDBConnectPool::~CFrmMCDBConnectPool() = default;

}  // namespace Tessel

// ---------------------------------------------------------------------------

std::atomic<CMCDBPool*> CMCDBPool::m_pInstance{nullptr};
// Read only by the constructor, so a new name takes effect only for a pool built after the change.
std::string CMCDBPool::m_gTestDbName = "MCDB";

CMCDBPool* CMCDBPool::Instance() {
  return Tessel::SingletonInstance(m_pInstance, [] { return new CMCDBPool(); });
}

// Deletes the pool; the benchmarks' RemoveScratchInstallation calls this before removing the
// installation folder.
void CMCDBPool::Destroy() {
  Tessel::SingletonDestroy(m_pInstance, [](CMCDBPool* p) { delete p; });
}

// Capacity 10, maxCapacity 1, over the database named in m_gTestDbName when the pool is built.
CMCDBPool::CMCDBPool() { Init(m_gTestDbName.c_str(), 10, 1); }

CMCDBPool::~CMCDBPool() = default;
