// A session of the SQLite driver: database X is opened as the schema named X,
// the other database files of its folder are attached under their base
// names, and statements of both dialect families run on it.
#ifndef TESSEL_PLATFORM_RWDB_SQLITE_CONNECTION_H_
#define TESSEL_PLATFORM_RWDB_SQLITE_CONNECTION_H_

#include <sqlite3.h>

#include <chrono>
#include <string>
#include <vector>

#include <tessel/platform/rwdb/session.h>
#include <tessel/platform/rwdb/sqlite/statement_cache.h>

namespace rwdb::sqlite {

// Statements run under the session lock (session.h).
class SqliteConnection : public Session {
 public:
  // `likeBrackets`: LIKE reads bracket sets (like_pattern.h).
  SqliteConnection(const std::string& dbName, int busyMs, bool likeBrackets = false);
  ~SqliteConnection() override;

  // Opens "<folder>/<dbName>.db" and attaches "<folder>/<name>.db" for each
  // of `attach`, waiting up to `loginMs` for locked files.
  RWDBStatus Open(const std::string& folder, const std::vector<std::string>& attach, int loginMs);

  bool isOpen() const override { return db_ != nullptr; }
  long sessionId() const override { return spid_; }
  long Changes_i() const override { return static_cast<long>(sqlite3_changes64(db_)); }

 protected:
  const char* SessionIdCall() const override;
  bool RunKept_i(const std::string& sql, ResultData& out, RWDBStatus& status) override;
  RWDBStatus RunStatement_i(const std::string& text, std::size_t pos, std::size_t& end,
                            const std::string* key, ResultData& out) override;
  RWDBStatus RunBound_i(const std::string& sql, const std::vector<RWDBValue>& params,
                        ResultData& out) override;
  RWDBStatus Simple_i(const std::string& sql) override;
  bool InTransaction_i() const override { return sqlite3_get_autocommit(db_) == 0; }
  // Takes the write lock at the start, so that a writer waits there rather
  // than fail at its first write.
  const char* BeginForWrites() const override { return "BEGIN IMMEDIATE"; }
  RWDBStatus Describe_i(const std::string& table, std::vector<RWDBColumn>& columns) override;
  std::string InsertTarget(const std::string& table) const override;
  RWDBStatus InsertRows_i(const std::string& sql,
                          const std::vector<const std::vector<RWDBValue>*>& values,
                          std::size_t rows) override;
  RWDBStatus SyntaxError(const std::string& error) const override;

 private:
  RWDBStatus Attach_i(const std::string& file, const std::string& name);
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

  // Waits for another connection's lock for up to `ms` (0: fails at once).
  void SetBusyWait(int ms);
  static int BusyWait(void* self, int count);

  sqlite3* db_ = nullptr;
  int waitMs_ = 0;
  std::chrono::steady_clock::time_point busySince_;
  long spid_;
  int busyMs_;
  bool likeBrackets_;
  StatementCache cache_;
};

}  // namespace rwdb::sqlite

#endif  // TESSEL_PLATFORM_RWDB_SQLITE_CONNECTION_H_
