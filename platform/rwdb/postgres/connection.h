// A session of the PostgreSQL driver: database X is the schema x of the
// server's database, first on the session's search path, and statements of
// both dialect families run on it.  Statements are prepared once per
// session and kept by their text; values are always bound.
#ifndef TESSEL_PLATFORM_RWDB_POSTGRES_CONNECTION_H_
#define TESSEL_PLATFORM_RWDB_POSTGRES_CONNECTION_H_

#include <libpq-fe.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <tessel/platform/rwdb/session.h>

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

// Statements run under the session lock (session.h).
class PgConnection : public Session {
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
  long Changes_i() const override { return changes_; }

 protected:
  const char* SessionIdCall() const override { return "pg_backend_pid()"; }
  bool RunKept_i(const std::string& sql, ResultData& out, RWDBStatus& status) override;
  RWDBStatus RunStatement_i(const std::string& text, std::size_t pos, std::size_t& end,
                            const std::string* key, ResultData& out) override;
  RWDBStatus RunBound_i(const std::string& sql, const std::vector<RWDBValue>& params,
                        ResultData& out) override;
  RWDBStatus Simple_i(const std::string& sql) override;
  bool InTransaction_i() const override;
  // Row locks keep writers apart; a transaction needs no lock of its own.
  const char* BeginForWrites() const override { return "BEGIN"; }
  // COMMIT of a failed transaction rolls it back; that is reported.
  RWDBStatus End_i(TxOp op) override;
  RWDBStatus Describe_i(const std::string& table, std::vector<RWDBColumn>& columns) override;
  std::string InsertTarget(const std::string& table) const override { return NormalizeName(table); }
  RWDBStatus InsertRows_i(const std::string& sql,
                          const std::vector<const std::vector<RWDBValue>*>& values,
                          std::size_t rows) override;
  RWDBStatus SyntaxError(const std::string& error) const override;

 private:
  struct Prepared {
    std::string name;
    int markers;
  };

  // A new session of `params`, the password left out unless
  // `withPassword`; null only when libpq cannot allocate one.
  PGconn* Connect_i(const ConnParams& params, int loginSeconds, bool withPassword);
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

  PGconn* conn_ = nullptr;
  long spid_ = 0;
  int busyMs_;
  bool likeBrackets_;
  long changes_ = 0;
  unsigned long nextStatement_ = 0;
  std::unordered_map<std::string, Prepared> prepared_;
};

}  // namespace rwdb::postgres

#endif  // TESSEL_PLATFORM_RWDB_POSTGRES_CONNECTION_H_
