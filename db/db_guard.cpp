#include <tessel/db_guard.h>
#include <tessel/db_status.h>
#include <tessel/trace.h>

#include <ace/Guard_T.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace Tessel {
namespace {

// How long the destruction of the manager sleeps between looks at its list.
const std::chrono::milliseconds kDrainPause(1000);

}  // namespace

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

// ---------------------------------------------------------------------------

DBOperator::DBOperator(CDBConnectionPool* pool) : m_pPool(pool) {
  if (m_pPool != nullptr) m_pConnection = m_pPool->CheckOut();
  m_pConnCell.reset(new RWDBConnection*(m_pConnection));
}

DBOperator::~DBOperator() { ReleaseConnection(); }

void DBOperator::AcquireConnection() {
  if (m_pConnection != nullptr || m_pPool == nullptr) return;
  m_pConnection = m_pPool->CheckOut();
  m_pConnCell.reset(new RWDBConnection*(m_pConnection));
}

void DBOperator::ReleaseConnection() {
  if (m_pPool != nullptr && m_pConnection != nullptr) {
    m_pPool->Checkin(m_pConnection);
    m_pConnection = nullptr;
  }
  m_pConnCell.reset();
}

unsigned long DBOperator::ExecSql(const RWCString& sql) {
  RWDBResult result;
  return ExecSql(sql, result);
}

unsigned long DBOperator::ExecSql(const RWCString& sql, RWDBResult& result) {
  if (m_pConnCell == nullptr || *m_pConnCell == nullptr) {
    Trace("[DBOperator::ExecSql] no connection held.");
    return DB_ERR_GENERAL;
  }
  result = (*m_pConnCell)->executeSql(sql);
  return GetDBErrCode(result, sql.data());
}

unsigned long DBOperator::ExecProc(const std::string& name) {
  RWDBStoredProc proc;
  RWDBResult result;
  return ExecProc(name, proc, result);
}

unsigned long DBOperator::ExecProc(const std::string& name, RWDBStoredProc& proc,
                                   RWDBResult& result) {
  if (m_pConnCell == nullptr || *m_pConnCell == nullptr) {
    Trace("[DBOperator::ExecProc] no connection held.");
    return DB_ERR_GENERAL;
  }
  RWDBConnection& conn = **m_pConnCell;
  proc = conn.database().storedProc(name);
  result = proc.execute(conn);
  return GetDBErrCode(result, name.c_str());
}

// ---------------------------------------------------------------------------

std::atomic<DBOperatorMgr*> DBOperatorMgr::m_pInstance{nullptr};
bool DBOperatorMgr::m_isSetToDelete = false;
ACE_Recursive_Thread_Mutex DBOperatorMgr::m_mDBOperatorsMutex;

// Not SingletonInstance: the manager is created under its own mutex, the one
// that also guards m_isSetToDelete and the list, so that creating a manager
// (and clearing the flag a previous Destroy left set) cannot interleave with
// a Destroy or an AcqireDBOperator.  The test-lock-test is safe because
// m_pInstance is atomic: the store is a release made after the manager is
// built and the flag cleared, and the unlocked first load is an acquire, so
// a thread that sees the pointer sees a finished manager; the second load,
// under the mutex, keeps two threads that both saw null from creating two.
DBOperatorMgr* DBOperatorMgr::Instance() {
  DBOperatorMgr* mgr = m_pInstance.load(std::memory_order_acquire);
  if (mgr != nullptr) return mgr;
  ACE_GUARD_RETURN(ACE_Recursive_Thread_Mutex, guard, m_mDBOperatorsMutex, nullptr);
  mgr = m_pInstance.load(std::memory_order_relaxed);
  if (mgr == nullptr) {
    mgr = new DBOperatorMgr();
    m_isSetToDelete = false;
    m_pInstance.store(mgr, std::memory_order_release);
  }
  return mgr;
}

void DBOperatorMgr::Destroy() {
  DBOperatorMgr* mgr = nullptr;
  {
    ACE_GUARD(ACE_Recursive_Thread_Mutex, guard, m_mDBOperatorsMutex);
    m_isSetToDelete = true;
    mgr = m_pInstance.load(std::memory_order_relaxed);
  }
  // Waits, outside the mutex, for the operators still out.
  delete mgr;
  m_pInstance.store(nullptr, std::memory_order_release);
}

DBOperatorMgr::~DBOperatorMgr() {
  for (;;) {
    {
      ACE_GUARD(ACE_Recursive_Thread_Mutex, guard, m_mDBOperatorsMutex);
      if (m_lstDBOperators.empty()) break;
    }
    std::this_thread::sleep_for(kDrainPause);
  }
  m_pPool.store(nullptr);
}

void DBOperatorMgr::Init(CDBConnectionPool* pool) { m_pPool.store(pool); }

DBOperator* DBOperatorMgr::AcqireDBOperator() {
  CDBConnectionPool* pool = m_pPool.load();
  if (pool == nullptr) return nullptr;
  DBOperator* op = new DBOperator(pool);
  {
    ACE_GUARD_RETURN(ACE_Recursive_Thread_Mutex, guard, m_mDBOperatorsMutex, nullptr);
    if (!m_isSetToDelete) {
      m_lstDBOperators.push_back(op);
      return op;
    }
  }
  delete op;  // its connection goes back
  return nullptr;
}

void DBOperatorMgr::ReleaseDBOperator(DBOperator* op) {
  if (op == nullptr) return;
  {
    ACE_GUARD(ACE_Recursive_Thread_Mutex, guard, m_mDBOperatorsMutex);
    auto it = std::find(m_lstDBOperators.begin(), m_lstDBOperators.end(), op);
    if (it != m_lstDBOperators.end()) m_lstDBOperators.erase(it);
  }
  delete op;
}

unsigned long DBOperatorMgr::ExecSql(const RWCString& sql) {
  DBOperator* op = AcqireDBOperator();
  if (op == nullptr) return DB_ERR_GENERAL;
  const unsigned long rc = op->ExecSql(sql);
  ReleaseDBOperator(op);
  return rc;
}

unsigned long DBOperatorMgr::ExecProc(const std::string& name) {
  DBOperator* op = AcqireDBOperator();
  if (op == nullptr) return DB_ERR_GENERAL;
  const unsigned long rc = op->ExecProc(name);
  ReleaseDBOperator(op);
  return rc;
}

std::size_t DBOperatorMgr::NumOfOperators() const {
  ACE_GUARD_RETURN(ACE_Recursive_Thread_Mutex, guard, m_mDBOperatorsMutex, 0);
  return m_lstDBOperators.size();
}

}  // namespace Tessel
