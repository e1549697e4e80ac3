/*
 * Runs SQL on one PostgreSQL session through libpq. Open logs in (retrying with the password only
 * when asked for one) and creates a session view named dual. Statements pass through RunOne_i,
 * which rewrites the text into the server's dialect, checks that the marker count matches the
 * bound values, and either executes statements that cannot be planned directly or prepares
 * plannable ones once and keeps them in prepared_ by key. WithTypeRetry_i supplies parameter types
 * when the server cannot infer them, and Collect_i turns each result into a status plus row data
 * and records the count of changed rows.
 */
#include <tessel/platform/rwdb/postgres/connection.h>

#include <ace/Guard_T.h>

#include <cstdlib>
#include <cstring>

#include <tessel/platform/rwdb/postgres/errors.h>
#include <tessel/platform/rwdb/postgres/sql_text.h>
#include <tessel/platform/rwdb/postgres/values.h>

namespace rwdb::postgres {

namespace {

// This is the upper bound on kept prepared statements. Reaching it flushes all of them in
// Prepare_i.
const std::size_t kStatementCacheSize = 128;
const char kUntypedMarker[] = "42P18";   // indeterminate_datatype
const char kStalePlan[] = "0A000";       // cached plan must not change result type

// The notice processor installed in Open, so server notices are dropped rather than printed by
// libpq.
void IgnoreNotice(void*, const char*) {}

// Frees a PGresult at scope end.
class ResultHolder {
 public:
  explicit ResultHolder(PGresult* res) : res_(res) {}
  ~ResultHolder() { PQclear(res_); }
  ResultHolder(const ResultHolder&) = delete;
  ResultHolder& operator=(const ResultHolder&) = delete;
  PGresult* get() const { return res_; }
  void reset(PGresult* res) {
    PQclear(res_);
    res_ = res;
  }

 private:
  PGresult* res_;
};

bool Ok(const PGresult* res) {
  const ExecStatusType s = PQresultStatus(res);
  return res != nullptr &&
         (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_EMPTY_QUERY);
}

bool ChangesRows(const char* tag) {
  for (const char* verb : {"INSERT", "UPDATE", "DELETE", "MERGE"}) {
    // The command tag begins with the verb, so a prefix comparison is enough to tell whether rows
    // were changed.
    if (std::strncmp(tag, verb, std::strlen(verb)) == 0) return true;
  }
  return false;
}

}  // namespace

ConnParams::~ConnParams() {
  for (std::size_t i = 0; i < keys.size() && i < values.size(); ++i) {
    if (keys[i] == "password" || keys[i] == "user") {
      // Writing through volatile keeps the zeroing from being dropped as a dead store before the
      // strings are freed.
      volatile char* p = &values[i][0];
      for (std::size_t k = 0; k < values[i].size(); ++k) p[k] = 0;
    }
  }
}

PgConnection::PgConnection(const std::string& dbName, int busyMs, bool likeBrackets)
    : Session(dbName), busyMs_(busyMs), likeBrackets_(likeBrackets) {}

PgConnection::~PgConnection() {
  if (conn_ != nullptr) PQfinish(conn_);
}

RWDBStatus PgConnection::Open(const ConnParams& params, int loginSeconds) {
  // libpq keeps copies of a password it is given in memory it frees without
  // overwriting, so the password goes to it only when the server asks.
  conn_ = Connect_i(params, loginSeconds, false);
  // The retry happens only when the first attempt failed and the server asked for a password, so
  // that a login which needs none never hands the password to libpq.
  if (conn_ != nullptr && PQstatus(conn_) != CONNECTION_OK && PQconnectionNeedsPassword(conn_)) {
    PQfinish(conn_);
    conn_ = Connect_i(params, loginSeconds, true);
  }
  // Connect_i returns null only when libpq cannot allocate a connection.
  if (conn_ == nullptr) return RWDBStatus(RWDBStatus::noMem, "cannot allocate a connection");
  if (PQstatus(conn_) != CONNECTION_OK) {
    std::string detail = PQerrorMessage(conn_);
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
    // A server that cannot be verified is named as such: libpq never goes
    // on in plain text after it (sslmode=verify-full).
    const bool tls = detail.find("certificate") != std::string::npos ||
                     detail.find("SSL error") != std::string::npos;
    return RWDBStatus(RWDBStatus::dbNotFound,
                      std::string("cannot connect to the database server: ") +
                          (tls ? "its TLS certificate does not verify: " : "") + detail,
                      0, 0, "08001", detail);
  }
  PQsetNoticeProcessor(conn_, IgnoreNotice, nullptr);
  spid_ = PQbackendPID(conn_);
  // Other dialects' statements select from dual. A temp view exists only for this session, so it
  // is created on every open.
  return Simple_i("CREATE TEMP VIEW dual AS SELECT 'X'::varchar(1) AS DUMMY");
}

PGconn* PgConnection::Connect_i(const ConnParams& params, int loginSeconds, bool withPassword) {
  std::vector<const char*> keys, values;
  for (std::size_t i = 0; i < params.keys.size(); ++i) {
    if (!withPassword && params.keys[i] == "password") continue;
    keys.push_back(params.keys[i].c_str());
    values.push_back(params.values[i].c_str());
  }
  const std::string timeout = std::to_string(loginSeconds);
  if (loginSeconds > 0) {
    keys.push_back("connect_timeout");
    // The timeout is added only for positive values, so 0 leaves libpq's own default in place.
    values.push_back(timeout.c_str());
  }
  // The database's schema first, so that unqualified names resolve in it;
  // lock waits end after the busy time.
  const std::string options = "-c search_path=" + Lower(mainName()) +
                              ",public -c lock_timeout=" + std::to_string(busyMs_);
  keys.push_back("options");
  // c_str pointers into options and timeout stay valid because both strings live until
  // PQconnectdbParams returns.
  values.push_back(options.c_str());
  keys.push_back("application_name");
  values.push_back("tessel");
  // libpq reads the keyword and value arrays up to this null pair.
  keys.push_back(nullptr);
  values.push_back(nullptr);
  return PQconnectdbParams(keys.data(), values.data(), 0);
}

bool PgConnection::isOpen() const {
  ACE_Guard<ACE_Thread_Mutex> guard(lock());
  return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK;
}

bool PgConnection::isAlive() {
  ACE_Guard<ACE_Thread_Mutex> guard(lock());
  if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) return false;
  // Between statements, read what the server sent unasked: a server that
  // ended the session has closed the socket, and the session shows as lost
  // here rather than at its next statement.
  if (PQtransactionStatus(conn_) == PQTRANS_IDLE) PQconsumeInput(conn_);
  return PQstatus(conn_) == CONNECTION_OK;
}

// --- under the session lock --------------------------------------------------

RWDBStatus PgConnection::End_i(TxOp op) {
  // COMMIT of a failed transaction rolls it back; say so rather than succeed.
  const bool failed = PQtransactionStatus(conn_) == PQTRANS_INERROR;
  // The failed state has to be read before COMMIT, because afterwards the session is idle again.
  RWDBStatus st = Simple_i(op == TxOp::kCommit ? "COMMIT" : "ROLLBACK");
  if (st.isValid() && failed && op == TxOp::kCommit) {
    return RWDBStatus(RWDBStatus::serverError,
                      "commit failed: the transaction had failed and was rolled back", 0, 0,
                      "25P02", "current transaction is aborted");
  }
  return st;
}

RWDBStatus PgConnection::InsertRows_i(const std::string& sql,
                                      const std::vector<const std::vector<RWDBValue>*>& values,
                                      std::size_t rows) {
  // One row vector is reused for every row. Every row runs the same sql, so the statement is
  // prepared on the first row and reused after that.
  std::vector<RWDBValue> row(values.size());
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < values.size(); ++c) row[c] = (*values[c])[r];
    ResultData ignored;
    RWDBStatus st = RunOne_i(sql, row, ignored);
    // Processing stops at the first refused row; rows already sent are not undone here.
    if (!st.isValid()) return st;
  }
  return RWDBStatus();
}

bool PgConnection::InTransaction_i() const {
  const PGTransactionStatusType s = PQtransactionStatus(conn_);
  return s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
}

RWDBStatus PgConnection::Simple_i(const std::string& sql) {
  ResultHolder res(PQexec(conn_, sql.c_str()));
  ResultData ignored;
  return Collect_i(res.get(), ignored, "statement failed");
}

RWDBStatus PgConnection::RunBound_i(const std::string& sql,
                                    const std::vector<RWDBValue>& params, ResultData& out) {
  // The check is skipped for statements that are already kept. Otherwise it refuses the statement
  // if anything but space follows the end of the first statement.
  if (prepared_.count(sql) == 0 && SkipSpace(sql, StatementEnd(sql, SkipSpace(sql, 0))) < sql.size()) {
    return RWDBStatus(RWDBStatus::invalidUsage,
                      "parameters can be bound to one statement only: " + sql.substr(0, 200));
  }
  return RunOne_i(sql, params, out);
}

bool PgConnection::RunKept_i(const std::string& sql, ResultData& out, RWDBStatus& status) {
  // Only statements already prepared in this session are run here; false tells the caller to take
  // another path.
  if (prepared_.count(sql) == 0) return false;
  status = RunOne_i(sql, {}, out);
  return true;
}

RWDBStatus PgConnection::RunStatement_i(const std::string& text, std::size_t pos,
                                        std::size_t& end, const std::string* key,
                                        ResultData& out) {
  end = StatementEnd(text, pos);
  const std::string one = text.substr(pos, end - pos);
  // The caller's key is used only when nothing but space follows this statement; earlier
  // statements of the text are kept under their own text.
  const bool whole = key != nullptr && SkipSpace(text, end) >= text.size();
  return RunOne_i(one, {}, out, whole ? key : nullptr);
}

RWDBStatus PgConnection::SyntaxError(const std::string& error) const {
  return postgres::SyntaxError(error);
}

PGresult* PgConnection::WithTypeRetry_i(
    const std::vector<Oid>& valueTypes, const std::function<PGresult*(const Oid* types)>& attempt) {
  // Every type starts at 0, which leaves it to the server to infer. A type is filled in only for a
  // marker the server names.
  std::vector<Oid> types(valueTypes.size(), 0);
  for (std::size_t tries = 0;; ++tries) {
    const bool guarded = InTransaction_i();
    if (guarded) {
      ResultHolder sp(PQexec(conn_, "SAVEPOINT tessel_parse"));
      // When the savepoint itself is refused, the transaction is already failed, and running the
      // attempt unguarded returns that error.
      if (!Ok(sp.get())) return attempt(types.data());  // reports the transaction's state
    }
    PGresult* res = attempt(types.data());
    // "could not determine data type of parameter $N"
    std::size_t marker = 0;
    // tries is limited by the number of markers, since each retry types one more marker.
    if (!Ok(res) && SqlState(res) == kUntypedMarker && tries < types.size()) {
      const char* text = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
      const char* dollar = text != nullptr ? std::strrchr(text, '$') : nullptr;
      if (dollar != nullptr) marker = static_cast<std::size_t>(std::atol(dollar + 1));
      // A marker number out of range or already typed stops the retries, so the failure is
      // returned as it is.
      if (marker == 0 || marker > types.size() || types[marker - 1] != 0) marker = 0;
    }
    if (guarded) {
      // Rolling back to the savepoint undoes the failed parse, which would otherwise leave the
      // open transaction refusing every further statement.
      ResultHolder undo(PQexec(conn_, Ok(res) ? "RELEASE SAVEPOINT tessel_parse"
                                              : "ROLLBACK TO SAVEPOINT tessel_parse; "
                                                "RELEASE SAVEPOINT tessel_parse"));
    }
    if (marker == 0) return res;
    PQclear(res);
    // Example: with two markers and the server unable to type $2, the next try sends {0,
    // valueTypes[1]}.
    types[marker - 1] = valueTypes[marker - 1];
  }
}

RWDBStatus PgConnection::Prepare_i(const std::string& key, const std::string& text, int markers,
                                   const std::vector<Oid>& valueTypes, const Prepared** out) {
  auto it = prepared_.find(key);
  if (it != prepared_.end()) {
    *out = &it->second;
    return RWDBStatus();
  }
  // A full cache is emptied on the server and locally before a new statement is added, so the two
  // stay consistent.
  if (prepared_.size() >= kStatementCacheSize) {
    // Whole-cache flushes keep the hit path free of usage bookkeeping; a
    // session's working set is far below the capacity.
    ResultHolder res(PQexec(conn_, "DEALLOCATE ALL"));
    prepared_.clear();
  }
  // The counter is never reset, so names stay unique within the session even after DEALLOCATE ALL.
  const std::string name = "tessel_" + std::to_string(++nextStatement_);
  ResultHolder res(WithTypeRetry_i(valueTypes, [&](const Oid* types) {
    return PQprepare(conn_, name.c_str(), text.c_str(), markers, types);
  }));
  // A failed prepare keeps nothing, so the next run of the same key prepares again.
  if (!Ok(res.get())) return ServerError(conn_, res.get(), "statement failed", busyMs_);
  *out = &prepared_.emplace(key, Prepared{name, markers}).first->second;
  return RWDBStatus();
}

void PgConnection::Forget_i(const std::string& key) {
  auto it = prepared_.find(key);
  if (it == prepared_.end()) return;
  ResultHolder res(PQexec(conn_, ("DEALLOCATE " + it->second.name).c_str()));
  prepared_.erase(it);
}

RWDBStatus PgConnection::RunOne_i(const std::string& sql, const std::vector<RWDBValue>& params,
                                  ResultData& out, const std::string* key) {
  if (conn_ == nullptr) return RWDBStatus(RWDBStatus::notConnected, "not connected");
  // By default the statement is kept under its own text.
  if (key == nullptr) key = &sql;
  BoundParams bound(params);
  auto hit = prepared_.find(*key);
  int markers = hit != prepared_.end() ? hit->second.markers : 0;
  std::string text;
  // The dialect rewrite and the marker count are computed only when no kept plan exists; a kept
  // plan already has its count.
  if (hit == prepared_.end()) text = PgText(sql, &markers, likeBrackets_);
  if (markers != bound.size()) {
    return RWDBStatus(RWDBStatus::invalidUsage,
                      "statement has " + std::to_string(markers) + " parameter markers, " +
                          std::to_string(bound.size()) + " values given");
  }
  if (hit == prepared_.end() && !IsPlannable(text)) {
    ResultHolder res(nullptr);
    // With no values the statement runs as simple text, which also lets a text with several
    // statements run.
    if (params.empty()) {
      res.reset(PQexec(conn_, text.c_str()));
    } else {
      res.reset(WithTypeRetry_i(bound.types(), [&](const Oid* types) {
        return PQexecParams(conn_, text.c_str(), bound.size(), types, bound.values(),
                            bound.lengths(), bound.formats(), 0);
      }));
    }
    return Collect_i(res.get(), out, "statement failed");
  }
  for (int attempt = 0;; ++attempt) {
    const Prepared* p = nullptr;
    // When the plan was found in the cache, text was not converted. It is converted here because
    // Forget_i may have dropped the plan before the second attempt.
    RWDBStatus st = Prepare_i(*key, text.empty() ? PgText(sql, nullptr, likeBrackets_) : text, markers, bound.types(), &p);
    if (!st.isValid()) return st;
    ResultHolder res(PQexecPrepared(conn_, p->name.c_str(), bound.size(), bound.values(),
                                    bound.lengths(), bound.formats(), 0));
    if (attempt == 0 && !Ok(res.get()) && SqlState(res.get()) == kStalePlan &&
        !InTransaction_i()) {
      Forget_i(*key);  // the table changed shape under the kept plan
      continue;
    }
    return Collect_i(res.get(), out, "statement failed");
  }
}

RWDBStatus PgConnection::Collect_i(PGresult* res, ResultData& out, const std::string& what) {
  if (!Ok(res)) return ServerError(conn_, res, what, busyMs_);
  // A statement with no content succeeds without any rows or count.
  if (PQresultStatus(res) == PGRES_EMPTY_QUERY) return RWDBStatus();
  const char* tag = PQcmdStatus(res);
  const char* tuples = PQcmdTuples(res);
  // The count is taken only from row-changing commands, so a SELECT leaves changes_ as it was.
  if (tag != nullptr && ChangesRows(tag) && tuples != nullptr && tuples[0] != '\0') {
    changes_ = std::atol(tuples);
    out.rowCount = changes_;
  }
  // Only results that carry rows go on to build a table.
  if (PQresultStatus(res) != PGRES_TUPLES_OK) return RWDBStatus();
  const int ncol = PQnfields(res);
  const int nrow = PQntuples(res);
  TableData& table = out.tables.Add();
  std::vector<Oid> oids(static_cast<std::size_t>(ncol));
  std::vector<RWDBColumn> columns;
  columns.reserve(oids.size());
  for (int c = 0; c < ncol; ++c) {
    oids[static_cast<std::size_t>(c)] = PQftype(res, c);
    columns.emplace_back(PQfname(res, c), TypeOfOid(PQftype(res, c)), static_cast<std::size_t>(c),
                         OidName(PQftype(res, c)));
  }
  table.columns = std::move(columns);
  table.rows.reserve(static_cast<std::size_t>(nrow));
  for (int r = 0; r < nrow; ++r) {
    std::vector<RWDBValue> row;
    row.reserve(oids.size());
    for (int c = 0; c < ncol; ++c) row.push_back(CellValue(res, r, c, oids[static_cast<std::size_t>(c)]));
    table.rows.push_back(std::move(row));
  }
  // Column types are refined from the cell values once every row is present.
  table.TypeColumnsFromRows();
  return RWDBStatus();
}

RWDBStatus PgConnection::Describe_i(const std::string& table, std::vector<RWDBColumn>& columns) {
  ResultData r;
  // to_regclass resolves the name through the search path. attnum > 0 leaves out system columns,
  // dropped columns are excluded, and ordering by attnum keeps the table's column order.
  RWDBStatus st = RunOne_i(
      "select a.attname, a.atttypid, format_type(a.atttypid, a.atttypmod) from pg_attribute a"
      " where a.attrelid = to_regclass(?) and a.attnum > 0 and not a.attisdropped"
      " order by a.attnum",
      {RWDBValue(NormalizeName(table))}, r);
  if (!st.isValid()) return st;
  columns.clear();
  const RowList& rows = r.FirstRows();
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const Oid type = static_cast<Oid>(rows[k][1].asLong());
    columns.emplace_back(rows[k][0].asString(), TypeOfOid(type), columns.size(),
                         rows[k][2].asString());
  }
  // A missing table leaves no rows, because to_regclass yields null. That case is reported with
  // the server's own error code for a missing relation.
  if (columns.empty()) {
    const std::string detail = "relation \"" + NormalizeName(table) + "\" does not exist";
    return RWDBStatus(RWDBStatus::serverError, "no such table: " + NormalizeName(table), 0, 0,
                      "42P01", detail);
  }
  return RWDBStatus();
}

}  // namespace rwdb::postgres
