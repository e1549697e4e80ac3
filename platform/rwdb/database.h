// A database of a server, opened through an access library (driver).
//
// RWDBDatabase is a handle: copies share the same open database.  It is
// obtained from RWDBManager::database; a default-constructed one is not
// valid.  Every operation reports through RWDBStatus and never throws.
#ifndef TESSEL_PLATFORM_RWDB_DATABASE_H_
#define TESSEL_PLATFORM_RWDB_DATABASE_H_

#include <memory>

#include <tessel/platform/rwdb/rw_cstring.h>
#include <tessel/platform/rwdb/status.h>

class RWDBConnection;
class RWDBStoredProc;
class RWDBTable;
namespace rwdb {
class DatabaseImpl;
}

// Accepted for the shape of RWDBManager::database; carries nothing.
class RWDBDatabaseCallback {};

// Settings applied to connections opened after they are set.
class RWDBEnvironmentHandle {
 public:
  virtual ~RWDBEnvironmentHandle() = default;

  // Seconds a new connection may wait for the database while it logs in
  // (for SQLite: while it attaches the files and switches them to WAL).
  void loginTimeout(int seconds) { loginTimeout_ = seconds; }
  int loginTimeout() const { return loginTimeout_; }

  // Milliseconds a statement waits for a database that another connection
  // or process has locked before it fails with RWDBStatus::busyTimeout.
  void busyTimeout(int milliseconds) { busyTimeout_ = milliseconds; }
  int busyTimeout() const { return busyTimeout_; }

  // LIKE reads bracket sets ("[_]", "[%]", "[[]", "[a-z]") as the
  // exec-family servers do; off, it is the engine's own LIKE.  Callers of
  // an exec-family server turn it on.
  void likeBrackets(bool on) { likeBrackets_ = on; }
  bool likeBrackets() const { return likeBrackets_; }

 private:
  int loginTimeout_ = 0;  // 0: use busyTimeout
  int busyTimeout_ = 5000;
  bool likeBrackets_ = false;
};

// The handle type a SQL Server caller casts environmentHandle() to; every
// database hands out an object of this type.
class RWDBMsSqlLibEnvironmentHandle : public RWDBEnvironmentHandle {};

class RWDBDatabase {
 public:
  // Not valid; status() says notInitialized-like invalidUsage.
  RWDBDatabase();
  ~RWDBDatabase();
  RWDBDatabase(const RWDBDatabase&);
  RWDBDatabase& operator=(const RWDBDatabase&);

  // True when the database was opened and status() is ok.
  bool isValid() const;
  RWDBStatus status() const;

  RWCString dbName() const;
  RWCString serverName() const;
  RWCString accessLib() const;

  // Opens a new connection (owned by the returned handle and its copies).
  // On failure the connection is not valid and carries the reason.
  RWDBConnection connection() const;

  // The stored procedure `name` ("MCDB..p", "MCDB.p" or "p", which is looked
  // up in this database).  Not valid, with status procNotFound, when the
  // database has no such procedure.
  RWDBStoredProc storedProc(const RWCString& name) const;

  // The table `name` ("MCDB..t", "MCDB.t" or "t").  The handle is valid
  // whenever the database is; whether the table exists shows when it is
  // read or written.
  RWDBTable table(const RWCString& name) const;

  // Settings for connections opened from now on; never null.
  RWDBEnvironmentHandle* environmentHandle() const;

  // Driver side.
  explicit RWDBDatabase(std::shared_ptr<rwdb::DatabaseImpl> impl);
  RWDBDatabase(const RWDBStatus& failure, const RWCString& dbName);
  const std::shared_ptr<rwdb::DatabaseImpl>& impl() const;

 private:
  // Shared by the copies: one reference count to move per copy.
  struct State;
  std::shared_ptr<State> state_;
};

#endif  // TESSEL_PLATFORM_RWDB_DATABASE_H_
