// Process-wide database connection engine.
//
// The engine opens the registry database "MCDB" as the system configuration
// describes it (SysConfigure::getDBServerInfoByDBName("MCDB")) and keeps a
// bounded pool of real connections to it; every connection has the other
// databases of the same folder ("smdb", ...) attached.  Pool size, the wait
// for a free connection and the engine's busy time-out come from <dbEngine>
// of the configuration (poolSize, default 8; waitTime in ms, default 5000;
// busyTimeout in ms, default 5000).  Unless the configured type is Oracle,
// LIKE on its connections reads bracket sets as the exec family does.
//
// Connections are handed out through GuardConn:
//
//   RWDBConnection* conn = nullptr;
//   { GuardConn g(conn, CVrelDBConnPoolMgr::Instance()->GetDBConnMgr());
//     if (conn) conn->executeSql("select 1"); }      // back to the pool here
//
// A connection given back inside an open transaction is rolled back first;
// one the server has ended (a lost session) is closed, on its return or
// when it would next be handed out, and a new one opened in its place.
// Everything is thread-safe; nothing throws.
#ifndef TESSEL_PLATFORM_DBENGINE_DB_ENGINE_H_
#define TESSEL_PLATFORM_DBENGINE_DB_ENGINE_H_

#include <cstddef>
#include <functional>
#include <memory>

#include <tessel/platform/rwdb/connection.h>
#include <tessel/platform/rwdb/database.h>

namespace dbengine {
struct PoolState;
}

// The pool of connections.
class CVrelDBConnMgr {
 public:
  // Takes a free connection, opening one while fewer than Capacity() exist,
  // else waiting up to the configured wait.  Null when none is to be had
  // (database not open, connection refused, or the wait ran out).  The
  // pointer stays valid until it is given back with Release.
  RWDBConnection* Acquire();
  // Gives a connection back.  Unknown or null pointers are ignored.
  void Release(RWDBConnection* conn);

  std::size_t Capacity() const;
  // Connections handed out now.
  std::size_t NumOfBusy() const;
  // Connections open and free now.
  std::size_t NumOfIdle() const;
  // Milliseconds Acquire waits for a free connection.
  long WaitTime() const;

  // Closes the free connections; those handed out close when they come back.
  void ReleaseAll();

  explicit CVrelDBConnMgr(std::shared_ptr<dbengine::PoolState> state);
  ~CVrelDBConnMgr();
  CVrelDBConnMgr(const CVrelDBConnMgr&) = delete;
  CVrelDBConnMgr& operator=(const CVrelDBConnMgr&) = delete;
  const std::shared_ptr<dbengine::PoolState>& state() const { return state_; }

 private:
  std::shared_ptr<dbengine::PoolState> state_;
};

class CVrelDBEngine {
 public:
  virtual ~CVrelDBEngine();
  // The engine's database object (status fails when it could not be
  // opened); owned by the engine.
  RWDBDatabase* GetDatabase();
  // The pool; owned by the engine.
  CVrelDBConnMgr* GetDBConnMgr();
  // Closes the pool's connections (free ones now, others when they come
  // back).  Returns 0.
  int ForceReleaseConnection(int flag);

 protected:
  CVrelDBEngine();

 private:
  RWDBDatabase database_;
  std::unique_ptr<CVrelDBConnMgr> connMgr_;
};

class CVrelDBConnPoolMgr : public CVrelDBEngine {
 public:
  // The engine, created on first use from the configuration then current.
  static CVrelDBConnPoolMgr* Instance();
  // Ends the engine; connections still handed out stay usable until their
  // guards end.  The next Instance() reads the configuration again.
  static void Destroy();

 private:
  CVrelDBConnPoolMgr() = default;
  ~CVrelDBConnPoolMgr() override = default;
};

// Holds one connection of the pool for its lifetime.
class GuardConn {
 public:
  // Writes the connection to `out`, or null when none is to be had (also
  // for a null `mgr`).
  GuardConn(RWDBConnection*& out, CVrelDBConnMgr* mgr);
  // Gives the connection back.
  ~GuardConn();
  GuardConn(const GuardConn&) = delete;
  GuardConn& operator=(const GuardConn&) = delete;

  RWDBConnection* connection() const { return conn_; }

 private:
  std::shared_ptr<dbengine::PoolState> state_;
  RWDBConnection* conn_ = nullptr;
};

// Ends the engine (CVrelDBConnPoolMgr::Destroy).
void VrelClearDBEngineEnv();

// Installs or brings up to date the registry's schema on `conn`; a status
// that is not valid refuses the registry.
using VrelRegistryInstaller = RWDBStatus (*)(const RWDBConnection& conn);

// Sets the installer an engine runs each time it opens its database, on a
// connection of its own, before any connection is handed out (the library
// sets the registry's own).  A registry it refuses leaves the engine's
// database not valid, with the reason in its status.  Null: the database is
// used as found.
void VrelSetRegistryInstaller(VrelRegistryInstaller installer);

// Called once each time an engine opens its database, on a connection of its
// own, before any connection is handed out and after the registry installer
// accepted it.  An empty function removes the hook.
void VrelSetDBEngineInitHook(std::function<void(const RWDBConnection&)> hook);

#endif  // TESSEL_PLATFORM_DBENGINE_DB_ENGINE_H_
