// The engine-independent part of a session: the session lock, the reading of
// statement texts of both dialect families, procedure calls and the checks of
// a bulk insert.  An engine supplies the narrow part: running one statement
// or a simple text, its transaction state, describing a table and writing
// insert rows.
#ifndef TESSEL_PLATFORM_RWDB_SESSION_H_
#define TESSEL_PLATFORM_RWDB_SESSION_H_

#include <ace/Thread_Mutex.h>

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <tessel/platform/rwdb/driver.h>
#include <tessel/platform/rwdb/proc_registry.h>
#include <tessel/platform/rwdb/savepoint.h>
#include <tessel/platform/rwdb/sql_dialect.h>

namespace rwdb {

// Public operations take the session lock; the *_i forms run under it (a
// procedure runs statements through them while its call holds the lock).
class Session : public ConnectionImpl {
 public:
  // `dbName`: the database the session opens; procedures resolve in it.
  explicit Session(const std::string& dbName) : mainName_(dbName) {}

  RWDBStatus execute(const std::string& sql, ResultData& out) override;
  RWDBStatus execute(const std::string& sql, const std::vector<RWDBValue>& params,
                     ResultData& out) override;
  RWDBStatus call(const std::string& name, const std::vector<ProcArg>& args,
                  CallOutcome& out) override;
  RWDBStatus transaction(TxOp op) override;
  bool inTransaction() const override;
  RWDBStatus describe(const std::string& table, std::vector<RWDBColumn>& columns) override;
  RWDBStatus insert(const std::string& table,
                    const std::vector<const std::vector<RWDBValue>*>& columns, std::size_t rows,
                    ResultData& out) override;

  // --- under the session lock ------------------------------------------

  const std::string& mainName() const { return mainName_; }
  RWDBStatus ExecParams_i(const std::string& sql, const std::vector<RWDBValue>& params,
                          ResultData& out);
  // Rows changed by the last insert, update or delete of the session.
  virtual long Changes_i() const = 0;

 protected:
  ACE_Thread_Mutex& lock() const { return lock_; }
  ScopedSavepoint::Runner Runner_i();

  // --- the engine, under the session lock --------------------------------

  // What the dialects' session id (@@SPID) becomes in a statement.
  virtual const char* SessionIdCall() const = 0;
  // Runs `sql` when it was run before as one whole statement and is kept
  // (`status` gets the outcome); false when it is not kept.
  virtual bool RunKept_i(const std::string& sql, ResultData& out, RWDBStatus& status) = 0;
  // Runs the statement of `text` that starts at `pos`; `end` gets the
  // position after it.  `key` is the caller's own text when `pos` is its
  // start: a statement that is the whole text may be kept under it.
  virtual RWDBStatus RunStatement_i(const std::string& text, std::size_t pos, std::size_t& end,
                                    const std::string* key, ResultData& out) = 0;
  // One statement with '?' markers bound to `params` (not empty).
  virtual RWDBStatus RunBound_i(const std::string& sql, const std::vector<RWDBValue>& params,
                                ResultData& out) = 0;
  // A text that yields nothing (transaction control, set-up).
  virtual RWDBStatus Simple_i(const std::string& sql) = 0;
  virtual bool InTransaction_i() const = 0;
  // What opens a transaction that is going to write.
  virtual const char* BeginForWrites() const = 0;
  // Ends the open transaction.
  virtual RWDBStatus End_i(TxOp op) {
    return Simple_i(op == TxOp::kCommit ? "COMMIT" : "ROLLBACK");
  }
  virtual RWDBStatus Describe_i(const std::string& table, std::vector<RWDBColumn>& columns) = 0;
  // `table` as the engine's INSERT statement names it.
  virtual std::string InsertTarget(const std::string& table) const = 0;
  // Runs `sql` (an INSERT with one marker per column) for each of `rows`
  // rows, row r of column c at values[c][r].  The caller undoes the rows
  // written when it fails.
  virtual RWDBStatus InsertRows_i(const std::string& sql,
                                  const std::vector<const std::vector<RWDBValue>*>& values,
                                  std::size_t rows) = 0;
  // The engine's status for a text the dialect reading refuses.
  virtual RWDBStatus SyntaxError(const std::string& error) const = 0;

 private:
  RWDBStatus ExecuteText_i(const std::string& sql, ResultData& out);
  RWDBStatus Call_i(const std::string& name, const std::vector<ProcArg>& args, CallOutcome& out);
  RWDBStatus RunCall_i(const Call& c, ResultData& out);
  // Runs `sql` from the call read before from a text of the same shape;
  // false when there is none.  Otherwise reads `sql` in full and, when it is
  // one exec call with exactly the shape's literals, keeps the call.
  bool RunShaped_i(const std::string& sql, ResultData& out, RWDBStatus& status);
  // True when the word at `pos` of `text` names a registered procedure.
  bool StartsWithProcedure(const std::string& text, std::size_t pos) const;

  // A procedure name as called, resolved in this session's database.
  struct Resolved {
    unsigned long generation = 0;  // of the registry when resolved
    std::string normalized;
    ProcEntry entry;
  };
  // The entry of the procedure `name` names, from this session's cache
  // while the registry has not changed; null with `status` set when none.
  const Resolved* Resolve_i(const std::string& name, RWDBStatus& status);

  mutable ACE_Thread_Mutex lock_;
  const std::string mainName_;
  std::unordered_map<std::string, Resolved> resolved_;  // under lock_
  // Procedure names of the call texts read before, by shape.
  std::unordered_map<std::string, std::string> shapes_;  // under lock_
};

// A database of an engine: its names, and the registered procedures as its
// own.  Engines add how a session opens.
class EngineDatabase : public DatabaseImpl {
 public:
  EngineDatabase(const std::string& serverName, const std::string& dbName,
                 const std::string& accessLib)
      : serverName_(serverName), dbName_(dbName), accessLib_(accessLib) {}

  const std::string& dbName() const override { return dbName_; }
  const std::string& serverName() const override { return serverName_; }
  const std::string& accessLib() const override { return accessLib_; }
  RWDBStatus findProcedure(const std::string& name) const override;

 private:
  std::string serverName_;
  std::string dbName_;
  std::string accessLib_;
};

// Gives `db` to `out` once a first session opens on it, so that an
// unreachable server or an unreadable file shows when the database is
// opened rather than at its first statement.
RWDBStatus KeepIfItConnects(std::shared_ptr<DatabaseImpl> db, std::shared_ptr<DatabaseImpl>& out);

}  // namespace rwdb

#endif  // TESSEL_PLATFORM_RWDB_SESSION_H_
