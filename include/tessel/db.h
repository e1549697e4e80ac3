// Database access: server descriptions, the connection pool and its
// front-ends, scoped connection guards, SQL operators and the mapping of a
// database status to the library's error code.
#ifndef TESSEL_DB_H_
#define TESSEL_DB_H_

#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <string>

#include <tessel/errors.h>

#include "platform/dbengine/db_engine.h"
#include "platform/rwdb/rwdb.h"

// A password holder supplied by the caller.  The library only hands it a
// password through Set; how the holder keeps and wipes it is its own affair.
class AutoPassword {
 public:
  virtual ~AutoPassword() = default;
  virtual const char* Get() const = 0;
  virtual std::size_t Length() const = 0;
  virtual void Clear() = 0;
  virtual void Set(const char* password) = 0;
};

namespace Tessel {

// ---------------------------------------------------------------------------
// Status to error code

// 0 when the status holds no error or only a server warning (code 6);
// otherwise DB_ERR_GENERAL.  Every status that is not success leaves one
// record in the trace log with the code, the database name (result form),
// `sql` (may be null; cut to 249 characters and "......" from 255 on) and the
// status texts.
unsigned long GetDBErrCode(const RWDBResult& result, const char* sql = nullptr);
unsigned long GetDBErrCode(const RWDBStatus& status, const char* sql = nullptr);

// Logs every field of `status` on one line.
void DebugSqlResult(RWDBStatus& status);

// ---------------------------------------------------------------------------
// Server descriptions and logins

enum DatebaseType { DB_SQLSERVER = 0, DB_SYBASE = 1, DB_ORACLE = 2, DB_UNKNOWN = 3 };

// Server type codes answered by CDBServer::DBMSType.
const unsigned long DBMS_TYPE_UNKNOWN = 0;
const unsigned long DBMS_TYPE_SQLSERVER = 3;
const unsigned long DBMS_TYPE_ORACLE = 5;
const unsigned long DBMS_TYPE_SYBASE = 7;

// A login pair.  The destructor overwrites the password with 0xCC octets
// (length kept) before the strings are freed.
struct s_DBUserInfo {
  std::string user;
  std::string password;

  s_DBUserInfo() = default;
  s_DBUserInfo(const s_DBUserInfo&) = default;
  s_DBUserInfo& operator=(const s_DBUserInfo&) = default;
  ~s_DBUserInfo();
};

// Overwrites the bound string with 0xCC octets (length kept) when the scope
// ends.
class PasswdWiper {
 public:
  explicit PasswdWiper(std::string& text) : m_rText(text) {}
  ~PasswdWiper();
  PasswdWiper(const PasswdWiper&) = delete;
  PasswdWiper& operator=(const PasswdWiper&) = delete;

 private:
  std::string& m_rText;
};

// Login record of the registry database used at start-up.
struct MCDBLoginRecord {
  std::string accessLib;
  std::string serviceName;
  std::string superUser;
  std::string superPassword;
  std::string dbName;
};

// Description of a database server.
class CDBServer {
 public:
  virtual unsigned long DBMSType() const = 0;
  virtual const char* AccessLib() const = 0;
  virtual const char* ServerName() const = 0;
  virtual const char* LoginUser() const = 0;
  // Hands the password of the "MCDB" login to `holder`; no copy is kept.
  virtual void LoginPassword(AutoPassword& holder) const = 0;
  virtual const char* LoginPassword() const = 0;
  // Opens `dbName` on this server with the login of that database.  Returns
  // null when it cannot be opened; the caller owns and deletes the result.
  virtual RWDBDatabase* CreateDBObject(const char* dbName) const = 0;

 protected:
  CDBServer() = default;
  ~CDBServer() = default;
};

// The "MCDB" server as the system configuration describes it.  The password
// field stays empty.
class CDefaultDBServer final : public CDBServer {
 public:
  // Creates the description on first use.  Null when the process-wide lock
  // cannot be taken.
  static CDefaultDBServer* Instance();
  static void Destroy();

  unsigned long DBMSType() const override { return m_ulDBMSType; }
  const char* AccessLib() const override { return m_strAccessLib.c_str(); }
  const char* ServerName() const override { return m_strServerName.c_str(); }
  const char* LoginUser() const override { return m_strLoginUser.c_str(); }
  void LoginPassword(AutoPassword& holder) const override;
  const char* LoginPassword() const override { return m_strPassword.c_str(); }
  RWDBDatabase* CreateDBObject(const char* dbName) const override;

 protected:
  bool Init();

 private:
  CDefaultDBServer();
  ~CDefaultDBServer();
  CDefaultDBServer(const CDefaultDBServer&) = delete;
  CDefaultDBServer& operator=(const CDefaultDBServer&) = delete;

  unsigned long m_ulDBMSType = 0;
  std::string m_strAccessLib;
  std::string m_strServerName;
  std::string m_strLoginUser;
  std::string m_strPassword;

  static std::atomic<CDefaultDBServer*> m_pInstance;
};

// The "MCDB" server as etc/conf/sysconfigure.xml under the installation path
// describes it; the last group under dbServers wins.
class CXmlDBServer final : public CDBServer {
 public:
  static CXmlDBServer* Instance();
  static void Destroy();

  unsigned long DBMSType() const override { return m_ulDBMSType; }
  const char* AccessLib() const override { return m_strAccessLib.c_str(); }
  const char* ServerName() const override { return m_strServerName.c_str(); }
  const char* LoginUser() const override { return m_strLoginUser.c_str(); }
  void LoginPassword(AutoPassword& holder) const override;
  // The "MCDB" password, kept in this object until the next call.  Not to be
  // called from two threads at once.
  const char* LoginPassword() const override;
  RWDBDatabase* CreateDBObject(const char* dbName) const override;

 protected:
  // False only when the XML file cannot be loaded.
  bool Init();

 private:
  CXmlDBServer();
  ~CXmlDBServer();
  CXmlDBServer(const CXmlDBServer&) = delete;
  CXmlDBServer& operator=(const CXmlDBServer&) = delete;

  unsigned long m_ulDBMSType = 0;
  std::string m_strAccessLib;
  std::string m_strServerName;
  std::string m_strLoginUser;
  mutable std::string m_strPassword;

  static std::atomic<CXmlDBServer*> m_pInstance;
};

// The login pair of `dbName` (empty on a configuration error, and on an
// Oracle registry server).
s_DBUserInfo FrameGetUserInfo(const std::string& dbName);

// Dialect of the registry database server.
DatebaseType GetDbType();

// Writes zero octets over the first `len` bytes / every character.
void ClearPasswd(volatile char* buf, unsigned long len);
void ClearPasswd(std::string& s);

// ---------------------------------------------------------------------------
// Connection pool

enum THREAD_RUNNING_FLAG {
  THREAD_NOT_STARTED = 0,
  THREAD_STOP_REQUESTED = 1,
  THREAD_STOPPED = 2,
  THREAD_RUNNING = 3,
};

// Borrows connections from the process's database engine, one per checkout,
// and records which thread holds each.  Misuse (a connection checked out
// twice, checked in unknown or from another thread) is logged, never thrown.
// Capacities are accepted and unused: sizing belongs to the engine.
class DBConnectionPoolImpl {
 public:
  DBConnectionPoolImpl();
  DBConnectionPoolImpl(RWDBDatabase* db, unsigned long capacity, unsigned long maxCapacity);
  DBConnectionPoolImpl(const char* dbName, unsigned long capacity, unsigned long maxCapacity);
  DBConnectionPoolImpl(CDBServer* server, const char* dbName, unsigned long capacity,
                       unsigned long maxCapacity);
  DBConnectionPoolImpl(const DBConnectionPoolImpl&) = delete;
  DBConnectionPoolImpl& operator=(const DBConnectionPoolImpl&) = delete;

  void Init(RWDBDatabase* db, unsigned long capacity, unsigned long maxCapacity);
  void Init(const char* dbName, unsigned long capacity, unsigned long maxCapacity);
  void Init(CDBServer* server, const char* dbName, unsigned long capacity,
            unsigned long maxCapacity);

  // A connection from the engine recorded for the calling thread, or null
  // when the engine has none to give.
  virtual RWDBConnection* CheckOut();
  // Gives `conn` back to the engine; null is ignored.
  virtual void Checkin(RWDBConnection* conn);
  virtual unsigned long NumOfIdleConn() const { return 0; }
  virtual unsigned long Capacity() const { return 0; }
  virtual void SetMaxCapacity(unsigned long maxCapacity) { SetMaxCapacity_i(maxCapacity); }
  // Returns every connection still out to the engine.
  virtual ~DBConnectionPoolImpl();
  virtual void GetDBTable(const std::string& name, RWDBTable& out);
  virtual void InitConnPoolTask() {}
  virtual void CheckDBConnections() {}

  // REQUIRES: the caller holds GetThreadFlagMutex().
  void SetThreadFlag(THREAD_RUNNING_FLAG flag) { m_eThreadFlag = flag; }
  THREAD_RUNNING_FLAG GetThreadFlag() { return m_eThreadFlag; }
  ACE_Recursive_Thread_Mutex& GetThreadFlagMutex() { return m_mThreadFlagMutex; }

  // Number of connections recorded as out (ownership records) and of engine
  // holders kept.  For checks and tests.
  std::size_t NumOfOwnerRecords() const;
  std::size_t NumOfHeldConnections() const;

 private:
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

// True when `conn` is open and answers the server's session probe.
bool IsDBConnectValid(RWDBConnection* conn);

// ---------------------------------------------------------------------------
// Pool front-ends

class CDBConnectionPool {
 public:
  virtual RWDBConnection* CheckOut() = 0;
  virtual void Checkin(RWDBConnection* conn) = 0;
  virtual unsigned long NumOfIdleConn() = 0;
  virtual unsigned long Capacity() const = 0;
  virtual void SetCapacity(unsigned long capacity) = 0;
  virtual void SetMaxCapacity(unsigned long) {}
  virtual ~CDBConnectionPool() = default;
};

// The public pool; forwards to its own DBConnectionPoolImpl.
class DBConnectionPool : public CDBConnectionPool {
 public:
  DBConnectionPool(RWDBDatabase* db, unsigned long capacity, unsigned long maxCapacity);
  DBConnectionPool(const char* dbName, unsigned long capacity, unsigned long maxCapacity);
  DBConnectionPool(CDBServer* server, const char* dbName, unsigned long capacity,
                   unsigned long maxCapacity);
  DBConnectionPool(const DBConnectionPool&) = delete;
  DBConnectionPool& operator=(const DBConnectionPool&) = delete;

  RWDBConnection* CheckOut() override;
  void Checkin(RWDBConnection* conn) override;
  unsigned long NumOfIdleConn() override;
  unsigned long Capacity() const override;
  void SetCapacity(unsigned long capacity) override;
  void SetMaxCapacity(unsigned long maxCapacity) override;
  ~DBConnectionPool() override;
  virtual void GetDBTable(const std::string& name, RWDBTable& out);

  // The implementation behind this pool (for checks and tests).
  DBConnectionPoolImpl* Impl() const { return m_pImpl.get(); }

 protected:
  DBConnectionPool();
  void Init(RWDBDatabase* db, unsigned long capacity, unsigned long maxCapacity);
  void Init(const char* dbName, unsigned long capacity, unsigned long maxCapacity);
  void Init(CDBServer* server, const char* dbName, unsigned long capacity,
            unsigned long maxCapacity);

 private:
  std::unique_ptr<DBConnectionPoolImpl> m_pImpl;
};

// ---------------------------------------------------------------------------
// Guards and operators

// Holds one connection of the engine for a block of code.  When the engine
// has none, Connection() refers to a closed placeholder on which every
// statement fails through its status.
class CDBConnectionGuard {
 public:
  // The pool argument is not used: connections come from the engine.
  explicit CDBConnectionGuard(CDBConnectionPool& pool);
  explicit CDBConnectionGuard(CDBConnectionPool* pool = nullptr);
  ~CDBConnectionGuard();
  CDBConnectionGuard(const CDBConnectionGuard&) = delete;
  CDBConnectionGuard& operator=(const CDBConnectionGuard&) = delete;

  // REQUIRES: Release() has not been called.
  RWDBConnection& Connection() { return *m_pConnection; }
  // Gives the connection back (or frees the placeholder).  Idempotent.
  void Release();

 private:
  RWDBConnection* m_pConnection = nullptr;
  GuardConn* m_pGuardConn = nullptr;  // owned; null for the placeholder
};

// Runs statements and procedures on one connection borrowed from a pool.
class DBOperator {
 public:
  // Checks a connection out of `pool` (a null pool gives none).
  explicit DBOperator(CDBConnectionPool* pool);
  ~DBOperator();
  DBOperator(const DBOperator&) = delete;
  DBOperator& operator=(const DBOperator&) = delete;

  // Checks a connection out when none is held.
  void AcquireConnection();
  // Checks the held connection back in.
  void ReleaseConnection();

  // 0 or the code of GetDBErrCode.  Without a connection: DB_ERR_GENERAL.
  unsigned long ExecSql(const RWCString& sql);
  unsigned long ExecSql(const RWCString& sql, RWDBResult& result);
  unsigned long ExecProc(const std::string& name);
  unsigned long ExecProc(const std::string& name, RWDBStoredProc& proc, RWDBResult& result);

  // The held connection, or null.
  RWDBConnection* Connection() const { return m_pConnection; }

 private:
  std::unique_ptr<RWDBConnection*> m_pConnCell;
  CDBConnectionPool* m_pPool;
  RWDBConnection* m_pConnection = nullptr;
};

// Hands out operators on one pool.  Destroy() waits until every operator
// handed out has been released, and no new one is handed out meanwhile.
class DBOperatorMgr {
 public:
  static DBOperatorMgr* Instance();
  static void Destroy();

  void Init(CDBConnectionPool* pool);
  // A new operator holding a connection; null before Init or while the
  // manager is being destroyed.  Give it back with ReleaseDBOperator.
  DBOperator* AcqireDBOperator();
  void ReleaseDBOperator(DBOperator* op);
  // One statement or procedure on a borrowed operator; DB_ERR_GENERAL when
  // none is available.
  unsigned long ExecSql(const RWCString& sql);
  unsigned long ExecProc(const std::string& name);

  // Operators handed out and not yet released.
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

// The process's pool of the registry database "MCDB".
class CMCDBPool : public Tessel::DBConnectionPool {
 public:
  // Creates the pool on first use; null when the process-wide lock cannot be
  // taken.
  static CMCDBPool* Instance();
  static void Destroy();

 private:
  CMCDBPool();
  ~CMCDBPool() override;

  static std::atomic<CMCDBPool*> m_pInstance;
  static std::string m_gTestDbName;
};

#endif  // TESSEL_DB_H_
