// A connection to a database.
//
// RWDBConnection is a handle: copies share the same session.  The session
// closes when the last copy goes.  A default-constructed connection is a
// placeholder: isValid() is false and every statement on it fails with
// RWDBStatus::notConnected.  One session is used by one thread at a time.
#ifndef TESSEL_PLATFORM_RWDB_CONNECTION_H_
#define TESSEL_PLATFORM_RWDB_CONNECTION_H_

#include <memory>
#include <vector>

#include <tessel/platform/rwdb/database.h>
#include <tessel/platform/rwdb/rw_cstring.h>
#include <tessel/platform/rwdb/status.h>
#include <tessel/platform/rwdb/value.h>

class RWDBResult;
namespace rwdb {
class ConnectionImpl;
}

class RWDBConnection {
 public:
  RWDBConnection();
  ~RWDBConnection();
  RWDBConnection(const RWDBConnection&);
  RWDBConnection& operator=(const RWDBConnection&);
  // A connection moved from is a placeholder.
  RWDBConnection(RWDBConnection&&) noexcept;
  RWDBConnection& operator=(RWDBConnection&&) noexcept;

  // True while the session is open and usable.
  bool isValid() const;
  // Like isValid(), and also asks the session whether the server ended it
  // meanwhile (without waiting).  For pools, before handing it out.
  bool isAlive() const;
  // How opening the session went (ok for an open session).
  RWDBStatus status() const;
  // The database the session belongs to (not valid for a placeholder).
  RWDBDatabase database() const;

  // Runs the statements of `sql` in order, stopping at the first failure.
  // Every statement that yields columns gives one result table, read with
  // RWDBResult::table().  Both dialect families are understood
  // ("exec MCDB..p 1,'a'", "begin MCDB.p(1); end;", "@@SPID", "dual").
  RWDBResult executeSql(const RWCString& sql) const;

  // Runs one statement whose '?' markers are bound to `params` in order.
  RWDBResult executeSql(const RWCString& sql, const std::vector<RWDBValue>& params) const;

  // Transactions (the name is accepted and not used).  begin waits for the
  // write lock up to the busy time-out, so a transaction that began can
  // always write.
  RWDBStatus beginTransaction(const RWCString& name = RWCString()) const;
  RWDBStatus commitTransaction(const RWCString& name = RWCString()) const;
  RWDBStatus rollbackTransaction(const RWCString& name = RWCString()) const;
  // True while a transaction is open on the session.
  bool inTransaction() const;

  // Number of the session, as @@SPID answers it; 0 for a placeholder.
  long sessionId() const;

  // Driver side.
  RWDBConnection(std::shared_ptr<rwdb::ConnectionImpl> impl, const RWDBDatabase& db);
  RWDBConnection(const RWDBStatus& failure, const RWDBDatabase& db);
  const std::shared_ptr<rwdb::ConnectionImpl>& impl() const;

 private:
  // Shared by the copies; null for a placeholder, so that a placeholder
  // (a default RWDBResult holds one) costs no allocation.
  struct State;
  std::shared_ptr<const State> state_;
};

#endif  // TESSEL_PLATFORM_RWDB_CONNECTION_H_
