// A session of the SQLite driver: database X is opened as the schema named X,
// the other database files of its folder are attached under their base
// names, and statements of both dialect families run on it.
#ifndef TESSEL_PLATFORM_RWDB_SQLITE_CONNECTION_H_
#define TESSEL_PLATFORM_RWDB_SQLITE_CONNECTION_H_

#include <ace/Thread_Mutex.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include <tessel/platform/rwdb/driver.h>
#include <tessel/platform/rwdb/savepoint.h>
#include <tessel/platform/rwdb/sql_dialect.h>
#include <tessel/platform/rwdb/sqlite/statement_cache.h>

namespace rwdb::sqlite {

// Public operations take the session lock; the *_i forms run under it (a
// procedure runs statements through them while its call holds the lock).
class SqliteConnection : public ConnectionImpl {
 public:
  // `likeBrackets`: LIKE reads bracket sets (like_pattern.h).
  SqliteConnection(const std::string& dbName, int busyMs, bool likeBrackets = false);
  ~SqliteConnection() override;

  // Opens "<folder>/<dbName>.db" and attaches "<folder>/<name>.db" for each
  // of `attach`, waiting up to `loginMs` for locked files.
  RWDBStatus Open(const std::string& folder, const std::vector<std::string>& attach, int loginMs);

  bool isOpen() const override { return db_ != nullptr; }
  long sessionId() const override { return spid_; }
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
  // Rows changed by the last insert, update or delete of the session.
  long Changes_i() const { return static_cast<long>(sqlite3_changes64(db_)); }
  RWDBStatus ExecParams_i(const std::string& sql, const std::vector<RWDBValue>& params,
                          ResultData& out);

 private:
  RWDBStatus ExecuteText_i(const std::string& sql, ResultData& out);
  RWDBStatus Call_i(const std::string& name, const std::vector<ProcArg>& args, CallOutcome& out);
  RWDBStatus RunCall_i(const Call& c, ResultData& out);
  // True when the word at `pos` names a registered procedure.
  bool StartsWithProcedure(const std::string& text, std::size_t pos) const;
  RWDBStatus Simple_i(const std::string& sql);
  RWDBStatus Attach_i(const std::string& file, const std::string& name);
  RWDBStatus Describe_i(const std::string& table, std::vector<RWDBColumn>& columns);
  // Prepares the statement of `text` that starts at `pos`; `next` gets the
  // position after it.  A statement that is the whole text comes from (and
  // goes to) the cache under `key` (the text itself when null); `kept` gets
  // its cache entry, or null for a statement that is not kept.
  int Prepare_i(const std::string& text, std::size_t pos, sqlite3_stmt** st, std::size_t* next,
                StatementCache::Entry** kept, const std::string* key = nullptr);
  // Runs the statement of `text` at `pos`; `end` (when given) gets the
  // position after it.
  RWDBStatus RunOne_i(const std::string& text, std::size_t pos, ResultData& out, std::size_t* end,
                      const std::string* key = nullptr);
  // Steps `st` to its end; `kept` is its cache entry (null: not kept).
  RWDBStatus Run_i(sqlite3_stmt* st, StatementCache::Entry* kept, ResultData& out);
  // Runs transaction-control statements for a ScopedSavepoint.
  ScopedSavepoint::Runner Runner_i();

  mutable ACE_Thread_Mutex lock_;
  sqlite3* db_ = nullptr;
  const std::string mainName_;  // the engine keeps a pointer to it (MAINDBNAME)
  long spid_;
  int busyMs_;
  bool likeBrackets_;
  StatementCache cache_;
};

}  // namespace rwdb::sqlite

#endif  // TESSEL_PLATFORM_RWDB_SQLITE_CONNECTION_H_
