#include <tessel/db.h>
#include <tessel/trace.h>

namespace Tessel {

CDBConnectionGuard::CDBConnectionGuard(CDBConnectionPool& pool)
    : CDBConnectionGuard(&pool) {}

CDBConnectionGuard::CDBConnectionGuard(CDBConnectionPool*) {
  m_pGuardConn = new GuardConn(m_pConnection, CVrelDBConnPoolMgr::Instance()->GetDBConnMgr());
  if (m_pConnection == nullptr) {
    Trace("[CDBConnectionGuard::CDBConnectionGuard] NULL == m_pConnection");
    delete m_pGuardConn;
    m_pGuardConn = nullptr;
    m_pConnection = new RWDBConnection();
  }
}

CDBConnectionGuard::~CDBConnectionGuard() { Release(); }

void CDBConnectionGuard::Release() {
  if (m_pGuardConn != nullptr) {
    delete m_pGuardConn;  // the connection goes back to the engine
  } else {
    delete m_pConnection;  // the placeholder, or nothing after a Release
  }
  m_pGuardConn = nullptr;
  m_pConnection = nullptr;
}

}  // namespace Tessel
