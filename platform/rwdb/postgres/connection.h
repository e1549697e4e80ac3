// A session of the PostgreSQL driver: database X is the schema x of the
// server's database, first on the session's search path, and statements of
// both dialect families run on it.  Statements are prepared once per
// session and kept by their text; values are always bound.
#ifndef TESSEL_PLATFORM_RWDB_POSTGRES_CONNECTION_H_
#define TESSEL_PLATFORM_RWDB_POSTGRES_CONNECTION_H_

#include <ace/Thread_Mutex.h>
#include <libpq-fe.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <tessel/platform/rwdb/driver.h>
#include <tessel/platform/rwdb/savepoint.h>
#include <tessel/platform/rwdb/sql_dialect.h>

namespace rwdb::postgres {

// Connection keywords and values as libpq takes them.
struct ConnParams {
  ConnParams() = default;
  ConnParams(const ConnParams&) = default;
  ConnParams(ConnParams&&) = default;
  // Overwrites the login before the memory is freed.
  ~ConnParams();

  std::vector<std::string> keys;
  std::vector<std::string> values;
};

// Public operations take the session lock; the *_i forms run under it (a
// procedure runs statements through them while its call holds the lock).
class PgConnection : public ConnectionImpl {
 public:
  // `likeBrackets`: LIKE reads bracket sets (sql_text.h).
  PgConnection(const std::string& dbName, int busyMs, bool likeBrackets = false);
  ~PgConnection() override;

  // Logs in with `params`, waiting up to `loginSeconds` (0: libpq's own
  // default).
  RWDBStatus Open(const ConnParams& params, int loginSeconds);

  bool isOpen() const override;
  bool isAlive() override;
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
  RWDBStatus ExecParams_i(const std::string& sql, const std::vector<RWDBValue>& params,
                          ResultData& out);
  // Rows changed by the last insert, update or delete of the session.
  long Changes_i() const { return changes_; }

 private:
  struct Prepared {
    std::string name;
    int markers;
  };

  // A new session of `params`, the password left out unless
  // `withPassword`; null only when libpq cannot allocate one.
  PGconn* Connect_i(const ConnParams& params, int loginSeconds, bool withPassword);
  RWDBStatus ExecuteText_i(const std::string& sql, ResultData& out);
  RWDBStatus Call_i(const std::string& name, const std::vector<ProcArg>& args, CallOutcome& out);
  RWDBStatus RunCall_i(const Call& c, ResultData& out);
  // True when the word at `pos` of `text` names a registered procedure.
  bool StartsWithProcedure(const std::string& text, std::size_t pos) const;
  RWDBStatus Simple_i(const std::string& sql);
  RWDBStatus Describe_i(const std::string& table, std::vector<RWDBColumn>& columns);
  // Runs one statement `sql` (either dialect) with `params`; a plannable
  // one is prepared under `key` (`sql` itself when null) and kept.
  RWDBStatus RunOne_i(const std::string& sql, const std::vector<RWDBValue>& params,
                      ResultData& out, const std::string* key = nullptr);
  // The statement kept under `key`, prepared from `text` now if need be.
  RWDBStatus Prepare_i(const std::string& key, const std::string& text, int markers,
                       const std::vector<Oid>& valueTypes, const Prepared** out);
  // Runs `attempt` (a parse with the marker types given, 0 for those the
  // server types by their context).  Each marker the server cannot type
  // gets the type of its value (`valueTypes`) and the parse is tried
  // again.  Inside a transaction the tries run under a savepoint, so that
  // their failure leaves the transaction usable.
  PGresult* WithTypeRetry_i(const std::vector<Oid>& valueTypes,
                            const std::function<PGresult*(const Oid* types)>& attempt);
  void Forget_i(const std::string& key);
  RWDBStatus Collect_i(PGresult* res, ResultData& out, const std::string& what);
  ScopedSavepoint::Runner Runner_i();
  bool InTransaction_i() const;

  mutable ACE_Thread_Mutex lock_;
  PGconn* conn_ = nullptr;
  const std::string mainName_;
  long spid_ = 0;
  int busyMs_;
  bool likeBrackets_;
  long changes_ = 0;
  unsigned long nextStatement_ = 0;
  std::unordered_map<std::string, Prepared> prepared_;
};

}  // namespace rwdb::postgres

#endif  // TESSEL_PLATFORM_RWDB_POSTGRES_CONNECTION_H_
