// The interface a driver implements.  Handles (RWDBDatabase, RWDBConnection,
// RWDBResult, ...) hold these objects; only drivers and the handles see them.
#ifndef TESSEL_PLATFORM_RWDB_DRIVER_H_
#define TESSEL_PLATFORM_RWDB_DRIVER_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <tessel/platform/rwdb/column.h>
#include <tessel/platform/rwdb/database.h>
#include <tessel/platform/rwdb/result_data.h>
#include <tessel/platform/rwdb/status.h>
#include <tessel/platform/rwdb/value.h>

namespace rwdb {

enum class TxOp { kBegin, kCommit, kRollback };

// One session.  Used by one thread at a time; never throws.  Every operation
// that can fail returns its outcome; results go to the `out` argument.
class ConnectionImpl {
 public:
  virtual ~ConnectionImpl() = default;
  virtual bool isOpen() const = 0;
  // isOpen(), after looking (without waiting) whether the server ended the
  // session.
  virtual bool isAlive() { return isOpen(); }
  virtual long sessionId() const = 0;
  // A statement text in either dialect family.  A procedure's warning
  // (serverMessage) stays the outcome unless a later statement fails.
  virtual RWDBStatus execute(const std::string& sql, ResultData& out) = 0;
  // One statement with '?' markers bound to `params`.
  virtual RWDBStatus execute(const std::string& sql, const std::vector<RWDBValue>& params,
                             ResultData& out) = 0;
  // A registered procedure, all or none: in a transaction of its own, or a
  // savepoint inside an open one.
  virtual RWDBStatus call(const std::string& name, const std::vector<ProcArg>& args,
                          CallOutcome& out) = 0;
  virtual RWDBStatus transaction(TxOp op) = 0;
  virtual bool inTransaction() const = 0;
  // Columns of a table of the database.
  virtual RWDBStatus describe(const std::string& table, std::vector<RWDBColumn>& columns) = 0;
  // Inserts `rows` rows all or none: one vector per column of the table, in
  // its order, row r of column c at columns[c][r].  REQUIRES: every vector
  // holds at least `rows` values.
  virtual RWDBStatus insert(const std::string& table,
                            const std::vector<const std::vector<RWDBValue>*>& columns,
                            std::size_t rows, ResultData& out) = 0;
};

class DatabaseImpl {
 public:
  virtual ~DatabaseImpl() = default;
  virtual const std::string& dbName() const = 0;
  virtual const std::string& serverName() const = 0;
  virtual const std::string& accessLib() const = 0;
  // Opens a new session into `conn`; `conn` is left alone on failure.
  virtual RWDBStatus connect(const RWDBEnvironmentHandle& env,
                             std::shared_ptr<ConnectionImpl>& conn) = 0;
  // ok when a procedure of that name (qualified or not) can be called,
  // procNotFound otherwise.
  virtual RWDBStatus findProcedure(const std::string& name) const = 0;
};

class Driver {
 public:
  virtual ~Driver() = default;
  // Opens a database into `db`; `db` is left alone on failure.
  virtual RWDBStatus open(const std::string& serverName, const std::string& user,
                          const std::string& password, const std::string& dbName,
                          std::shared_ptr<DatabaseImpl>& db) = 0;
};

}  // namespace rwdb

#endif  // TESSEL_PLATFORM_RWDB_DRIVER_H_
