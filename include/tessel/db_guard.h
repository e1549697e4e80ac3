/// @file
/// Scoped connection guards and SQL operators: a connection held for a block
/// of code, and statements and procedures run on a borrowed connection.
#ifndef TESSEL_DB_GUARD_H_
#define TESSEL_DB_GUARD_H_

#include <ace/Recursive_Thread_Mutex.h>

#include <atomic>
#include <cstddef>
#include <list>
#include <memory>
#include <string>

#include <tessel/db_pool.h>

#include <tessel/platform/dbengine/db_engine.h>
#include <tessel/platform/rwdb/rwdb.h>

namespace Tessel {

/// Holds one connection of the engine for a block of code.  When the engine
/// has none, Connection() refers to a closed placeholder on which every
/// statement fails through its status.
class CDBConnectionGuard {
 public:
  /// The pool argument is not used: connections come from the engine.
  ///@{
  explicit CDBConnectionGuard(CDBConnectionPool& pool);
  explicit CDBConnectionGuard(CDBConnectionPool* pool = nullptr);
  ///@}
  /// Gives the connection back (see Release).
  ~CDBConnectionGuard();
  CDBConnectionGuard(const CDBConnectionGuard&) = delete;
  CDBConnectionGuard& operator=(const CDBConnectionGuard&) = delete;

  /// REQUIRES: Release() has not been called.
  RWDBConnection& Connection() { return *m_pConnection; }
  /// Gives the connection back (or frees the placeholder).  Idempotent.
  void Release();

 private:
  RWDBConnection* m_pConnection = nullptr;
  /// The engine's hold on m_pConnection: deleting it is what gives the
  /// connection back, so it is kept beside the pointer.  Null when
  /// m_pConnection is our own placeholder, which is deleted instead.
  GuardConn* m_pGuardConn = nullptr;
};

/// Runs statements and procedures on one connection borrowed from a pool.
class DBOperator {
 public:
  /// Checks a connection out of `pool` (a null pool gives none).
  explicit DBOperator(CDBConnectionPool* pool);
  ~DBOperator();
  DBOperator(const DBOperator&) = delete;
  DBOperator& operator=(const DBOperator&) = delete;

  /// Checks a connection out when none is held.
  void AcquireConnection();
  /// Checks the held connection back in.
  void ReleaseConnection();

  /// 0 or the code of GetDBErrCode.  Without a connection: DB_ERR_GENERAL.
  ///@{
  unsigned long ExecSql(const RWCString& sql);
  unsigned long ExecSql(const RWCString& sql, RWDBResult& result);
  unsigned long ExecProc(const std::string& name);
  unsigned long ExecProc(const std::string& name, RWDBStoredProc& proc, RWDBResult& result);
  ///@}

  /// The held connection, or null.
  RWDBConnection* Connection() const { return m_pConnection; }

 private:
  /// The interface's layout holds the connection twice: this heap cell,
  /// through which the statements reach it, and m_pConnection, which is what
  /// goes back to the pool.  The two are set together and the cell is freed
  /// by ReleaseConnection, so "no cell" is the statements' test for "no
  /// connection held".
  std::unique_ptr<RWDBConnection*> m_pConnCell;
  CDBConnectionPool* m_pPool;
  RWDBConnection* m_pConnection = nullptr;
};

/// Hands out operators on one pool.  Destroy() waits until every operator
/// handed out has been released, and no new one is handed out meanwhile.
class DBOperatorMgr {
 public:
  /// The process's manager, made on first use.
  static DBOperatorMgr* Instance();
  /// Waits for every operator handed out to come back, then deletes the manager.
  static void Destroy();

  /// Sets the pool that operators borrow their connections from.
  void Init(CDBConnectionPool* pool);
  /// A new operator holding a connection; null before Init or while the
  /// manager is being destroyed.  Give it back with ReleaseDBOperator.
  DBOperator* AcqireDBOperator();
  /// Gives back an operator from AcqireDBOperator, with its connection; null is ignored.
  void ReleaseDBOperator(DBOperator* op);
  /// One statement or procedure on a borrowed operator; DB_ERR_GENERAL when
  /// none is available.
  ///@{
  unsigned long ExecSql(const RWCString& sql);
  unsigned long ExecProc(const std::string& name);
  ///@}

  /// Operators handed out and not yet released.
  std::size_t NumOfOperators() const;

 private:
  DBOperatorMgr() = default;
  ~DBOperatorMgr();
  DBOperatorMgr(const DBOperatorMgr&) = delete;
  DBOperatorMgr& operator=(const DBOperatorMgr&) = delete;

  std::list<DBOperator*> m_lstDBOperators;
  std::atomic<CDBConnectionPool*> m_pPool{nullptr};

  static std::atomic<DBOperatorMgr*> m_pInstance;
  static bool m_isSetToDelete;
  static ACE_Recursive_Thread_Mutex m_mDBOperatorsMutex;
};

}  // namespace Tessel

#endif  // TESSEL_DB_GUARD_H_
