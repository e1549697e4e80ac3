// A unit of work that is kept or undone as a whole: a transaction of its own
// when the connection has none open, a savepoint inside the open one
// otherwise.  Serves bulk inserts and procedure calls alike.  Internal to
// drivers.
//
//   ScopedSavepoint unit(run, inTransaction, "BEGIN IMMEDIATE", "tessel_insert");
//   if (!unit.status().isValid()) return unit.status();
//   ... statements; on failure: unit.Rollback(); return failure;
//   return unit.Commit();
#ifndef TESSEL_PLATFORM_RWDB_SAVEPOINT_H_
#define TESSEL_PLATFORM_RWDB_SAVEPOINT_H_

#include <functional>
#include <string>

#include <tessel/platform/rwdb/status.h>

namespace rwdb {

class ScopedSavepoint {
 public:
  // Runs one transaction-control statement on the connection.
  using Runner = std::function<RWDBStatus(const std::string& sql)>;

  // Opens the unit: runs `begin` when `nested` is false, "SAVEPOINT <name>"
  // when it is true.  status() tells whether that worked.
  ScopedSavepoint(Runner run, bool nested, const std::string& begin, const std::string& name);
  // Undoes a unit that was opened and neither kept nor undone.
  ~ScopedSavepoint();
  ScopedSavepoint(const ScopedSavepoint&) = delete;
  ScopedSavepoint& operator=(const ScopedSavepoint&) = delete;

  const RWDBStatus& status() const { return status_; }

  // Keeps the unit ("COMMIT" or "RELEASE <name>").  When that fails the
  // unit is undone and the failure returned.
  RWDBStatus Commit();
  // Undoes the unit ("ROLLBACK", or "ROLLBACK TO <name>" and then
  // "RELEASE <name>" so that no savepoint outlives its unit).  No-op once
  // the unit is closed.
  void Rollback();

 private:
  Runner run_;
  bool nested_;
  std::string name_;
  RWDBStatus status_;
  bool open_;
};

}  // namespace rwdb

#endif  // TESSEL_PLATFORM_RWDB_SAVEPOINT_H_
