/// @file
/// Connection pools: the implementation that borrows connections from the
/// process's database engine, the pool interface and its public front-ends.
#ifndef TESSEL_DB_POOL_H_
#define TESSEL_DB_POOL_H_

#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include <tessel/db_server.h>

#include <tessel/platform/dbengine/db_engine.h>
#include <tessel/platform/rwdb/rwdb.h>

namespace Tessel {

/// State of a pool's maintenance thread, kept for the interface's shape.
enum THREAD_RUNNING_FLAG {
  /// no thread started
  THREAD_NOT_STARTED = 0,
  /// asked to stop
  THREAD_STOP_REQUESTED = 1,
  /// stopped
  THREAD_STOPPED = 2,
  /// running (the state a pool starts in)
  THREAD_RUNNING = 3,
};

/// Borrows connections from the process's database engine, one per checkout,
/// and records which thread holds each.  Misuse (a connection checked out
/// twice, checked in unknown or from another thread) is logged, never thrown.
/// Capacities are accepted and unused: sizing belongs to the engine.
class DBConnectionPoolImpl {
 public:
  /// A pool on the process's engine; the arguments are accepted and unused.
  ///@{
  DBConnectionPoolImpl();
  DBConnectionPoolImpl(RWDBDatabase* db, unsigned long capacity, unsigned long maxCapacity);
  DBConnectionPoolImpl(const char* dbName, unsigned long capacity, unsigned long maxCapacity);
  DBConnectionPoolImpl(CDBServer* server, const char* dbName, unsigned long capacity,
                       unsigned long maxCapacity);
  ///@}
  DBConnectionPoolImpl(const DBConnectionPoolImpl&) = delete;
  DBConnectionPoolImpl& operator=(const DBConnectionPoolImpl&) = delete;

  /// Accepted and unused: the engine owns the connections.
  ///@{
  void Init(RWDBDatabase* db, unsigned long capacity, unsigned long maxCapacity);
  void Init(const char* dbName, unsigned long capacity, unsigned long maxCapacity);
  void Init(CDBServer* server, const char* dbName, unsigned long capacity,
            unsigned long maxCapacity);
  ///@}

  /// A connection from the engine recorded for the calling thread, or null
  /// when the engine has none to give.
  virtual RWDBConnection* CheckOut();
  /// Gives `conn` back to the engine; null is ignored.
  virtual void Checkin(RWDBConnection* conn);
  /// 0: the engine keeps the idle connections.
  virtual unsigned long NumOfIdleConn() const { return 0; }
  /// 0: sizing belongs to the engine.
  virtual unsigned long Capacity() const { return 0; }
  /// Accepted and unused.
  virtual void SetMaxCapacity(unsigned long maxCapacity) { SetMaxCapacity_i(maxCapacity); }
  /// Returns every connection still out to the engine.
  virtual ~DBConnectionPoolImpl();
  /// Fills `out` with the table `name` of the pool's database.
  virtual void GetDBTable(const std::string& name, RWDBTable& out);
  /// Does nothing: the engine keeps its connections alive.
  ///@{
  virtual void InitConnPoolTask() {}
  virtual void CheckDBConnections() {}
  ///@}

  /// REQUIRES: the caller holds GetThreadFlagMutex().
  void SetThreadFlag(THREAD_RUNNING_FLAG flag) { m_eThreadFlag = flag; }
  /// The maintenance thread's state.
  THREAD_RUNNING_FLAG GetThreadFlag() { return m_eThreadFlag; }
  /// The lock over the thread's state.
  ACE_Recursive_Thread_Mutex& GetThreadFlagMutex() { return m_mThreadFlagMutex; }

  /// Number of connections recorded as out (ownership records) and of engine
  /// holders kept.  For checks and tests.
  ///@{
  std::size_t NumOfOwnerRecords() const;
  std::size_t NumOfHeldConnections() const;
  ///@}

 private:
  /// The steps of a pool that opened and sized its own connections.  The
  /// engine does that work now, so each step is a stub with the result that
  /// lets a caller go on; they stay for the class's published shape and stay
  /// private so that no new code (nor a subclass) comes to rely on them.  Only
  /// SetMaxCapacity still reaches one.
  void SetMaxCapacity_i(unsigned long) {}
  void CreateDBObject(CDBServer*, const char*) {}
  bool TryCreateAConn(RWDBConnection*&, unsigned int) { return false; }
  bool CreateConn(unsigned long, unsigned int) { return true; }
  bool InitConn() { return true; }
  RWDBConnection* GetAConn() { return nullptr; }
  bool CheckConnNum() { return true; }
  bool RecreateDB() { return true; }

  RWDBDatabase* m_pDatabase = nullptr;
  THREAD_RUNNING_FLAG m_eThreadFlag = THREAD_RUNNING;
  ACE_Recursive_Thread_Mutex m_mThreadFlagMutex;
  std::map<RWDBConnection*, GuardConn*> m_mapGuards;
  mutable ACE_Thread_Mutex m_mPoolMutex;
  std::map<RWDBConnection*, unsigned long> m_mapOwners;
};

/// True when `conn` is open and answers the server's session probe.
bool IsDBConnectValid(RWDBConnection* conn);

// ---------------------------------------------------------------------------
// Pool front-ends

/// What a pool offers its users: connections out and back in.
class CDBConnectionPool {
 public:
  /// A connection, or null when none can be had.
  virtual RWDBConnection* CheckOut() = 0;
  /// Gives a connection from CheckOut back.
  virtual void Checkin(RWDBConnection* conn) = 0;
  /// Connections kept idle.
  virtual unsigned long NumOfIdleConn() = 0;
  /// Connections the pool may hold.
  virtual unsigned long Capacity() const = 0;
  /// Sets the number of connections the pool may hold.
  virtual void SetCapacity(unsigned long capacity) = 0;
  /// Sets the most connections the pool may grow to; ignored by default.
  virtual void SetMaxCapacity(unsigned long) {}
  /// Pools are deleted through this interface.
  virtual ~CDBConnectionPool() = default;
};

/// The public pool; forwards to its own DBConnectionPoolImpl.
class DBConnectionPool : public CDBConnectionPool {
 public:
  /// A pool on the process's engine; the database and capacities are accepted and unused.
  ///@{
  DBConnectionPool(RWDBDatabase* db, unsigned long capacity, unsigned long maxCapacity);
  DBConnectionPool(const char* dbName, unsigned long capacity, unsigned long maxCapacity);
  DBConnectionPool(CDBServer* server, const char* dbName, unsigned long capacity,
                   unsigned long maxCapacity);
  ///@}
  DBConnectionPool(const DBConnectionPool&) = delete;
  DBConnectionPool& operator=(const DBConnectionPool&) = delete;

  RWDBConnection* CheckOut() override;
  void Checkin(RWDBConnection* conn) override;
  unsigned long NumOfIdleConn() override;
  unsigned long Capacity() const override;
  void SetCapacity(unsigned long capacity) override;
  void SetMaxCapacity(unsigned long maxCapacity) override;
  ~DBConnectionPool() override;
  /// Fills `out` with the table `name` of the pool's database.
  virtual void GetDBTable(const std::string& name, RWDBTable& out);

  /// The implementation behind this pool (for checks and tests).
  DBConnectionPoolImpl* Impl() const { return m_pImpl.get(); }

 protected:
  /// A pool to be set up by Init.
  DBConnectionPool();
  /// Sets the pool up as the matching constructor does.
  ///@{
  void Init(RWDBDatabase* db, unsigned long capacity, unsigned long maxCapacity);
  void Init(const char* dbName, unsigned long capacity, unsigned long maxCapacity);
  void Init(CDBServer* server, const char* dbName, unsigned long capacity,
            unsigned long maxCapacity);
  ///@}

 private:
  std::unique_ptr<DBConnectionPoolImpl> m_pImpl;
};

}  // namespace Tessel

/// The process's pool of the registry database "MCDB".
class CMCDBPool : public Tessel::DBConnectionPool {
 public:
  /// Creates the pool on first use; null when the process-wide lock cannot be
  /// taken.
  static CMCDBPool* Instance();
  /// Deletes the process's pool.
  static void Destroy();

 private:
  CMCDBPool();
  ~CMCDBPool() override;

  static std::atomic<CMCDBPool*> m_pInstance;
  static std::string m_gTestDbName;
};

#endif  // TESSEL_DB_POOL_H_
