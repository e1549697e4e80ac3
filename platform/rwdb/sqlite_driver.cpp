// The SQLite driver: database X of a server is the file "<folder>/X.db".
// Every connection opens its own file as the schema named X and attaches the
// other "*.db" files of the folder under their base names, so "MCDB.t" and
// "smdb.t" both resolve.  Files run in WAL mode with a busy time-out.
#include <ace/Guard_T.h>
#include <ace/RW_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>
#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <unordered_map>

#include "platform/config/server_path.h"
#include "platform/rwdb/driver.h"
#include "platform/rwdb/procedure.h"
#include "platform/rwdb/sql_dialect.h"

namespace rwdb {

namespace {

// Passed to RewriteDialect with every statement text; it names the tessel_spid SQL function that
// Open registers, which returns the connection's session id.
const char kSpidCall[] = "tessel_spid()";
// The most prepared statements one connection keeps; Prepare_i finalizes them all when one more
// would go past this.
const std::size_t kStatementCacheSize = 64;
// Each new connection takes the next value as its session id atomically, so concurrent opens never
// share one.
std::atomic<long> g_nextSession{51};

// ---------------------------------------------------------------------------
// Procedures registered with the driver.

struct ProcEntry {
  RWDBProcedure fn;
  // A writing procedure opens its own transaction with BEGIN IMMEDIATE, any other with plain BEGIN
  // (see Call_i).
  bool writes = true;
};

// Process-wide map from procedure names to functions. Changes take the write lock and lookups the
// read lock, so calls on many connections can look up at the same time.
class ProcRegistry {
 public:
  static ProcRegistry& Get() {
    static ProcRegistry* registry = new ProcRegistry;  // lives to the end of the process
    return *registry;
  }
  // Keys are normalized and lower-cased, so registration and lookup ignore case.
  static std::string Key(const std::string& name) { return Lower(NormalizeName(name)); }

  bool Add(const std::string& name, RWDBProcedure fn, bool writes) {
    const std::string key = Key(name);
    // An empty name or an empty function is refused; a name already present is replaced.
    if (key.empty() || !fn) return false;
    ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(lock_);
    map_[key] = ProcEntry{std::move(fn), writes};
    return true;
  }
  bool Remove(const std::string& name) {
    ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(lock_);
    return map_.erase(Key(name)) > 0;
  }
  bool Find(const std::string& key, ProcEntry* entry) {
    ACE_Read_Guard<ACE_RW_Thread_Mutex> guard(lock_);
    auto it = map_.find(key);
    if (it == map_.end()) return false;
    // The entry is copied out under the read lock, so the caller runs the procedure without
    // holding the lock, and a concurrent Remove cannot take it away mid-call.
    if (entry != nullptr) *entry = it->second;
    return true;
  }

 private:
  ACE_RW_Thread_Mutex lock_;
  std::map<std::string, ProcEntry> map_;
};

// "p" called from database X is "X.p".
std::string QualifiedKey(const std::string& name, const std::string& dbName) {
  std::string normalized = NormalizeName(name);
  // Only names without a dot get qualified: "Update_Totals" called from MCDB becomes
  // "mcdb.update_totals", while "smdb.x" stays "smdb.x".
  if (normalized.find('.') == std::string::npos) normalized = dbName + "." + normalized;
  return Lower(normalized);
}

// ---------------------------------------------------------------------------
// Values.

enum class Decl { kNone, kInteger, kReal, kText, kBlob, kDate, kDateTime };

// Substring tests in a fixed order: "BIGINT" is kInteger, and "DATETIME" is caught before the
// plainer "DATE" test.
Decl DeclOf(const char* declared) {
  if (declared == nullptr) return Decl::kNone;
  auto has = [declared](const char* w) { return strcasestr(declared, w) != nullptr; };
  if (has("INT")) return Decl::kInteger;
  if (has("CHAR") || has("CLOB") || has("TEXT")) return Decl::kText;
  if (has("BLOB") || has("BINARY") || has("IMAGE")) return Decl::kBlob;
  if (has("REAL") || has("FLOA") || has("DOUB")) return Decl::kReal;
  if (has("DATETIME") || has("TIMESTAMP")) return Decl::kDateTime;
  if (has("DATE")) return Decl::kDate;
  return Decl::kNone;  // NUMERIC, DECIMAL, NUMBER: by what is stored
}

RWDBValue::ValueType TypeOfDecl(Decl d) {
  switch (d) {
    case Decl::kInteger:
      return RWDBValue::Long;
    case Decl::kReal:
      return RWDBValue::Double;
    case Decl::kText:
      return RWDBValue::String;
    case Decl::kBlob:
      return RWDBValue::Blob;
    case Decl::kDate:
      return RWDBValue::Date;
    case Decl::kDateTime:
      return RWDBValue::DateTime;
    case Decl::kNone:
      break;
  }
  return RWDBValue::NoType;
}

RWDBValue CellValue(sqlite3_stmt* st, int col, Decl decl) {
  switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER:
      return RWDBValue(static_cast<long>(sqlite3_column_int64(st, col)));
    case SQLITE_FLOAT:
      return RWDBValue(sqlite3_column_double(st, col));
    case SQLITE_TEXT: {
      const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
      RWCString text(p, static_cast<std::size_t>(sqlite3_column_bytes(st, col)));
      // Date text that fails to parse falls through and comes back as a string.
      if (decl == Decl::kDateTime || decl == Decl::kDate) {
        RWDBDateTime dt = RWDBDateTime::fromString(text);
        if (dt.isValid()) return decl == Decl::kDate ? RWDBValue(dt.date()) : RWDBValue(dt);
      }
      return RWDBValue(text);
    }
    case SQLITE_BLOB: {
      const void* p = sqlite3_column_blob(st, col);
      return RWDBValue(RWDBBlob(p, static_cast<std::size_t>(sqlite3_column_bytes(st, col))));
    }
    default:
      // SQL NULL comes back as a null carrying the declared type, or NoType when there is none.
      return RWDBValue::null(TypeOfDecl(decl));
  }
}

int BindText(sqlite3_stmt* st, int idx, const RWCString& text) {
  // SQLITE_TRANSIENT makes the engine copy the text, since it is often a temporary from
  // asString().
  return sqlite3_bind_text64(st, idx, text.data(), text.length(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

int BindValue(sqlite3_stmt* st, int idx, const RWDBValue& v) {
  if (v.isNull()) return sqlite3_bind_null(st, idx);
  switch (v.type()) {
    case RWDBValue::Char:
    case RWDBValue::UnsignedChar:
    case RWDBValue::Short:
    case RWDBValue::Tiny:
    case RWDBValue::Int:
    case RWDBValue::Long:
    case RWDBValue::LongLong:
      return sqlite3_bind_int64(st, idx, static_cast<sqlite3_int64>(v.asLongLong()));
    case RWDBValue::UnsignedShort:
    case RWDBValue::UnsignedTiny:
    case RWDBValue::UnsignedInt:
    case RWDBValue::UnsignedLong: {
      unsigned long long u = v.asUnsignedLongLong();
      // An unsigned value above INT64_MAX would wrap negative as int64, so it is bound as its
      // decimal text instead.
      if (u > static_cast<unsigned long long>(INT64_MAX)) return BindText(st, idx, v.asString());
      return sqlite3_bind_int64(st, idx, static_cast<sqlite3_int64>(u));
    }
    case RWDBValue::Float:
    case RWDBValue::Double:
      return sqlite3_bind_double(st, idx, v.asDouble());
    case RWDBValue::Blob: {
      RWDBBlob b = v.asBlob();
      return sqlite3_bind_blob64(st, idx, b.data(), b.length(), SQLITE_TRANSIENT);
    }
    default:  // text, decimals, dates
      return BindText(st, idx, v.asString());
  }
}

// ---------------------------------------------------------------------------
// Status of an engine failure.

RWDBStatus EngineError(sqlite3* db, int rc, const std::string& what, int busyMs) {
  // The primary code is the low byte of the extended one, so every SQLITE_BUSY variant maps the
  // same way as SQLITE_BUSY.
  const int primary = rc & 0xff;
  const int extended = db != nullptr ? sqlite3_extended_errcode(db) : rc;
  const std::string detail = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  RWDBStatus::ErrorCode code = RWDBStatus::serverError;
  std::string message = what + ": " + detail;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
    code = RWDBStatus::busyTimeout;
    message = what + ": database is locked by another connection or process (gave up after " +
              std::to_string(busyMs) + " ms): " + detail;
  } else if (primary == SQLITE_NOMEM) {
    code = RWDBStatus::noMem;
  } else if (primary == SQLITE_CANTOPEN || primary == SQLITE_NOTADB) {
    // A file that cannot be opened, or is not a database, is reported as a missing database.
    code = RWDBStatus::dbNotFound;
  }
  return RWDBStatus(code, message, extended, primary, sqlite3_errstr(rc), detail);
}

// A statement text the driver itself cannot read.
RWDBStatus SyntaxError(const std::string& error) {
  const std::string detail = "syntax error: " + error;
  // Both vendor codes are SQLITE_ERROR, so callers see it as they see an engine syntax error.
  return RWDBStatus(RWDBStatus::serverError, detail, SQLITE_ERROR, SQLITE_ERROR,
                    sqlite3_errstr(SQLITE_ERROR), detail);
}

bool FileExists(const std::string& path, bool folder) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  return folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

// Base names of the "*.db" files of `folder`, sorted, `except` left out.
std::vector<std::string> DatabaseFiles(const std::string& folder, const std::string& except) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* e = readdir(dir)) {
    std::string file = e->d_name;
    // Needs a non-empty base name: "a.db" is kept and ".db" is skipped.
    if (file.size() <= 3 || file.compare(file.size() - 3, 3, ".db") != 0) continue;
    std::string base = file.substr(0, file.size() - 3);
    const std::string lower = Lower(base);
    // Leaves out the connection's own database and the engine's reserved main and temp schema
    // names.
    if (lower == Lower(except) || lower == "main" || lower == "temp") continue;
    if (!FileExists(folder + "/" + file, false)) continue;
    names.push_back(base);
  }
  closedir(dir);
  // Sorted so the attaches happen in the same order every time.
  std::sort(names.begin(), names.end());
  return names;
}

void SpidFunction(sqlite3_context* ctx, int, sqlite3_value**) {
  // The user data is the connection's spid_ field (see Open), so each connection's function
  // returns its own id for as long as the connection lives.
  sqlite3_result_int64(ctx, *static_cast<const long*>(sqlite3_user_data(ctx)));
}

class SqliteConnection;

// What a procedure sees of its call.
class CallContext : public RWDBProcContext {
 public:
  // Keeps a reference to `args`; the context must not outlive that vector, which Call_i keeps
  // alive for the whole call.
  CallContext(SqliteConnection& conn, const std::string& name, const std::vector<ProcArg>& args)
      : conn_(conn), name_(name), args_(args), outputs_(args.size()), outputSet_(args.size()) {}

  const std::string& name() const override { return name_; }
  const std::string& dbName() const override;
  long sessionId() const override;
  std::size_t numArgs() const override { return args_.size(); }
  const RWDBValue& arg(std::size_t i) const override {
    // An index past the end reads as a null value instead of failing.
    return i < args_.size() ? args_[i].value : null_;
  }
  bool isOutput(std::size_t i) const override { return i < args_.size() && args_[i].output; }
  void setOutput(std::size_t i, const RWDBValue& value) override {
    // Writes to input-only or out-of-range arguments are ignored.
    if (!isOutput(i)) return;
    outputs_[i] = value;
    outputSet_[i] = true;
  }
  RWDBStatus exec(const std::string& sql, const std::vector<RWDBValue>& params,
                  RWDBProcRows* rows) override;
  RWDBStatus select(const std::string& sql, const std::vector<RWDBValue>& params) override;
  void addTable(const RWDBProcRows& table) override {
    auto t = std::make_shared<TableData>();
    t->columns = table.columns;
    t->rows = table.rows;
    tables_.push_back(t);
  }
  void fail(const std::string& message) override {
    // The first failure message is kept; later calls only leave the failed flag set.
    if (!failed_) failure_ = message;
    failed_ = true;
  }
  // Each warning replaces the one before, so only the last is reported.
  void warn(const std::string& message) override { warning_ = message; }

  bool failed() const { return failed_; }
  const std::string& failure() const { return failure_; }
  const std::string& warning() const { return warning_; }
  std::vector<std::shared_ptr<TableData>>& tables() { return tables_; }
  // The value each argument hands back: set outputs, unchanged in/out
  // values, nulls for inputs.
  std::vector<RWDBValue> Outputs() const {
    std::vector<RWDBValue> out(args_.size());
    for (std::size_t i = 0; i < args_.size(); ++i) {
      // Input-only arguments stay null, and an output the procedure never set hands back the value
      // passed in.
      if (args_[i].output) out[i] = outputSet_[i] ? outputs_[i] : args_[i].value;
    }
    return out;
  }

 private:
  SqliteConnection& conn_;
  std::string name_;
  const std::vector<ProcArg>& args_;
  std::vector<RWDBValue> outputs_;
  std::vector<bool> outputSet_;
  std::vector<std::shared_ptr<TableData>> tables_;
  bool failed_ = false;
  std::string failure_;
  std::string warning_;
  RWDBValue null_;
};

// ---------------------------------------------------------------------------
// A session.  Public operations take the session lock; the *_i forms run
// under it (a procedure runs statements through them while its call holds
// the lock).

class SqliteConnection : public ConnectionImpl {
 public:
  // fetch_add hands out ids in increasing order, one per connection.
  SqliteConnection(const std::string& dbName, int busyMs)
      : mainName_(dbName), spid_(g_nextSession.fetch_add(1)), busyMs_(busyMs) {}

  ~SqliteConnection() override {
    // Cached statements are finalized before the handle is closed; close_v2 would otherwise put
    // off the real close until they were.
    for (auto& entry : cache_) sqlite3_finalize(entry.second);
    if (db_ != nullptr) sqlite3_close_v2(db_);
  }

  RWDBStatus Open(const std::string& folder, int loginMs) {
    const std::string file = folder + "/" + mainName_ + ".db";
    // NOMUTEX: the engine does no locking of its own on this handle, because lock_ serializes
    // every use of it.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
    // db_ is passed even on failure so the engine's message for the handle is used; the destructor
    // closes any handle left here.
    if (rc != SQLITE_OK) return EngineError(db_, rc, "cannot open database file " + file, busyMs_);
    sqlite3_extended_result_codes(db_, 1);
    // Renames the main schema to the database's own name, so qualified names such as "MCDB.t"
    // resolve in its own file.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_MAINDBNAME, mainName_.c_str());
    // The login wait covers the open's own steps (WAL switch, attaches, view); the session's busy
    // time-out replaces it at the end.
    sqlite3_busy_timeout(db_, loginMs);
    // WAL lets readers carry on while another connection writes.
    RWDBStatus st = Simple_i("PRAGMA " + QuoteIdent(mainName_) + ".journal_mode=WAL");
    if (!st.isValid()) return Failed(st, file);
    for (const std::string& name : DatabaseFiles(folder, mainName_)) {
      // Every other .db file of the folder is attached under its base name, also in WAL mode, and
      // the first failing attach fails the whole open.
      st = Attach_i(folder + "/" + name + ".db", name);
      if (!st.isValid()) return Failed(st, folder + "/" + name + ".db");
    }
    // Registers tessel_spid() with no arguments, its user data pointing at spid_.
    sqlite3_create_function_v2(db_, "tessel_spid", 0, SQLITE_UTF8, &spid_, SpidFunction, nullptr,
                               nullptr, nullptr);
    // A temporary view named dual gives statements written as SELECT ... FROM dual their single
    // row.
    st = Simple_i("CREATE TEMP VIEW dual AS SELECT 'X' AS DUMMY");
    if (!st.isValid()) return Failed(st, file);
    sqlite3_busy_timeout(db_, busyMs_);
    return RWDBStatus();
  }

  bool isOpen() const override { return db_ != nullptr; }
  long sessionId() const override { return spid_; }

  void execute(const std::string& sql, ResultData& out) override {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    ExecuteText_i(sql, out);
  }

  void execute(const std::string& sql, const std::vector<RWDBValue>& params,
               ResultData& out) override {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    ExecParams_i(sql, params, out);
  }

  void call(const std::string& name, const std::vector<ProcArg>& args, CallOutcome& out) override {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    Call_i(name, args, out);
  }

  RWDBStatus transaction(TxOp op) override {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    // The engine leaves autocommit mode while a transaction is open, so autocommit off means one
    // is open.
    const bool open = sqlite3_get_autocommit(db_) == 0;
    if (op == TxOp::kBegin) {
      if (open)
        return RWDBStatus(RWDBStatus::invalidUsage,
                          "a transaction is already open on this connection");
      // IMMEDIATE takes the write lock at once, so a conflicting writer fails here, after the busy
      // wait, instead of at a later statement.
      return Simple_i("BEGIN IMMEDIATE");
    }
    // Commit and rollback with no open transaction are refused here and never reach the engine.
    if (!open)
      return RWDBStatus(RWDBStatus::invalidUsage, "no transaction is open on this connection");
    return Simple_i(op == TxOp::kCommit ? "COMMIT" : "ROLLBACK");
  }

  bool inTransaction() const override {
    // lock_ is mutable so this const query can take it.
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    return sqlite3_get_autocommit(db_) == 0;
  }

  RWDBStatus describe(const std::string& table, std::vector<RWDBColumn>& columns) override {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    return Describe_i(table, columns);
  }

  void insert(const std::string& table, const std::vector<std::vector<RWDBValue>>& rows,
              ResultData& out) override {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    std::vector<RWDBColumn> columns;
    out.status = Describe_i(table, columns);
    if (!out.status.isValid()) return;
    // Every row is checked before anything is written, so a count mismatch in any row leaves the
    // table untouched.
    for (const auto& row : rows) {
      if (row.size() != columns.size()) {
        out.status =
            RWDBStatus(RWDBStatus::invalidUsage,
                       "insert into " + table + ": " + std::to_string(row.size()) +
                           " values given for " + std::to_string(columns.size()) + " columns");
        return;
      }
    }
    std::string sql = "INSERT INTO " + QuoteQualified(NormalizeName(table)) + " VALUES (";
    // One marker per described column, so three columns give "VALUES (?,?,?)".
    for (std::size_t i = 0; i < columns.size(); ++i) sql += i == 0 ? "?" : ",?";
    sql += ")";
    // With no transaction open, the insert runs in a transaction of its own; inside one it uses a
    // savepoint, so a failure undoes only these rows and leaves the caller's transaction open.
    const bool own = sqlite3_get_autocommit(db_) != 0;
    out.status = Simple_i(own ? "BEGIN IMMEDIATE" : "SAVEPOINT tessel_insert");
    if (!out.status.isValid()) return;
    for (const auto& row : rows) {
      ResultData one;
      // The text is the same for every row, so after the first row the statement comes from the
      // cache.
      ExecParams_i(sql, row, one);
      if (!one.status.isValid()) {
        out.status = one.status;
        Simple_i(own ? "ROLLBACK" : "ROLLBACK TO tessel_insert");
        // ROLLBACK TO keeps the savepoint on the stack, and RELEASE then removes it.
        if (!own) Simple_i("RELEASE tessel_insert");
        return;
      }
    }
    out.status = Simple_i(own ? "COMMIT" : "RELEASE tessel_insert");
    if (!out.status.isValid()) {
      Simple_i(own ? "ROLLBACK" : "ROLLBACK TO tessel_insert");
      return;
    }
    // Reached only when every row went in; an empty `rows` still begins and commits, giving
    // rowCount 0.
    out.rowCount = static_cast<long>(rows.size());
  }

  // --- under the session lock ------------------------------------------

  const std::string& mainName() const { return mainName_; }

  void ExecParams_i(const std::string& sql, const std::vector<RWDBValue>& params, ResultData& out) {
    // Without parameters the text may hold several statements or procedure calls, so it takes the
    // text path.
    if (params.empty()) {
      ExecuteText_i(sql, out);
      return;
    }
    sqlite3_stmt* st = nullptr;
    bool cached = false;
    // The cache is keyed by the caller's text before dialect rewriting. A statement still running,
    // such as a procedure re-running its own call's text, is not reused.
    auto hit = cache_.find(sql);
    if (hit != cache_.end() && sqlite3_stmt_busy(hit->second) == 0) {
      st = hit->second;
      cached = true;
    } else {
      const std::string text = RewriteDialect(sql, kSpidCall);
      std::size_t next = 0;
      // Passing &sql lets a new statement be cached under the caller's text rather than the
      // rewritten one.
      int rc = Prepare_i(text, 0, &st, &next, &cached, &sql);
      if (rc != SQLITE_OK) {
        out.status = EngineError(db_, rc, "statement failed", busyMs_);
        return;
      }
      // `st` is null when the text holds only comments; any text after the first statement means
      // several statements, which cannot share one parameter list.
      if (st == nullptr || SkipSpace(text, next) < text.size()) {
        Done_i(st, cached);
        out.status =
            RWDBStatus(RWDBStatus::invalidUsage,
                       "parameters can be bound to one statement only: " + sql.substr(0, 200));
        return;
      }
    }
    const int markers = sqlite3_bind_parameter_count(st);
    // Markers and values must match exactly: "a = ? AND b = ?" with one value is refused before
    // anything is bound.
    if (markers != static_cast<int>(params.size())) {
      Done_i(st, cached);
      out.status = RWDBStatus(RWDBStatus::invalidUsage,
                              "statement has " + std::to_string(markers) + " parameter markers, " +
                                  std::to_string(params.size()) + " values given");
      return;
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
      // Markers are 1-based, so params[0] binds to marker 1.
      const int rc = BindValue(st, static_cast<int>(i + 1), params[i]);
      if (rc != SQLITE_OK) {
        Done_i(st, cached);
        out.status = EngineError(db_, rc, "binding parameter " + std::to_string(i + 1), busyMs_);
        return;
      }
    }
    Run_i(st, cached, out);
  }

  void ExecuteText_i(const std::string& sql, ResultData& out) {
    // A text run before as one plain statement skips the dialect reading.
    auto hit = cache_.find(sql);
    if (hit != cache_.end() && sqlite3_stmt_busy(hit->second) == 0) {
      Run_i(hit->second, true, out);
      return;
    }
    const std::string text = RewriteDialect(sql, kSpidCall);
    // Each pass runs the one statement, call or block starting at pos and then moves pos past it.
    // The first failure stops the rest, and statements already run are not undone here.
    std::size_t pos = SkipSpace(text, 0);
    while (pos < text.size()) {
      std::size_t end = pos;
      std::string error;
      // Classify decides by how the statement begins: an exec call, a block, or plain SQL.
      switch (Classify(text, pos)) {
        case Lead::kExec: {
          Call c;
          if (!ParseExec(text, pos, c, end, error)) {
            out.status = SyntaxError(error);
            return;
          }
          if (!RunCall_i(c, out)) return;
          break;
        }
        case Lead::kBlock: {
          std::vector<Piece> pieces;
          if (!ParseBlock(text, pos, pieces, end, error)) {
            out.status = SyntaxError(error);
            return;
          }
          for (const Piece& p : pieces) {
            if (p.isCall ? !RunCall_i(p.call, out) : !RunOne_i(p.sql, 0, out, nullptr)) return;
          }
          break;
        }
        case Lead::kSql:
          // Only a statement that starts the text may be cached, under the caller's original text;
          // any statement after it is prepared afresh each time.
          if (!RunOne_i(text, pos, out, &end, pos == 0 ? &sql : nullptr)) return;
          break;
      }
      // `out` gathers the tables of every statement, while rowCount keeps the value set by the
      // last writing statement.
      pos = SkipSpace(text, end);
    }
  }

  void Call_i(const std::string& name, const std::vector<ProcArg>& args, CallOutcome& out) {
    // Unqualified names are looked up under this connection's database.
    const std::string key = QualifiedKey(name, mainName_);
    ProcEntry entry;
    if (!ProcRegistry::Get().Find(key, &entry)) {
      out.result.status = RWDBStatus(RWDBStatus::procNotFound,
                                     "stored procedure '" + NormalizeName(name) + "' not found");
      return;
    }
    // Autocommit on means no transaction is open, so the call owns one; otherwise it nests inside
    // a savepoint.
    const bool own = sqlite3_get_autocommit(db_) != 0;
    RWDBStatus st =
        Simple_i(own ? (entry.writes ? "BEGIN IMMEDIATE" : "BEGIN") : "SAVEPOINT tessel_call");
    if (!st.isValid()) {
      out.result.status = st;
      return;
    }
    CallContext ctx(*this, NormalizeName(name), args);
    int rv = 0;
    // Exceptions from the procedure become failures, so the transaction is rolled back below.
    try {
      rv = entry.fn(ctx);
    } catch (const std::exception& e) {
      ctx.fail(std::string("exception: ") + e.what());
    } catch (...) {
      ctx.fail("unknown exception");
    }
    if (!ctx.failed()) {
      st = Simple_i(own ? "COMMIT" : "RELEASE tessel_call");
      // A failed commit is handled like a procedure failure and rolled back.
      if (!st.isValid()) ctx.fail(st.message().std());
    }
    if (ctx.failed()) {
      Simple_i(own ? "ROLLBACK" : "ROLLBACK TO tessel_call");
      // Removing the savepoint after rolling back to it leaves the enclosing transaction as it was
      // before the call.
      if (!own) Simple_i("RELEASE tessel_call");
      out.result.status =
          RWDBStatus(RWDBStatus::applicationError,
                     "procedure " + NormalizeName(name) + " failed: " + ctx.failure());
      return;
    }
    // Results are handed back only on success; a failed call returns its status alone.
    out.result.tables = std::move(ctx.tables());
    out.outputs = ctx.Outputs();
    out.returnValue = RWDBValue(rv);
    if (!ctx.warning().empty()) {
      // A warning takes the place of the empty status, and the tables and outputs are still
      // returned.
      out.result.status = RWDBStatus(RWDBStatus::serverMessage, ctx.warning());
    }
  }

  // Runs only the first statement of `sql`; any later ones are ignored.
  RWDBStatus Simple_i(const std::string& sql) {
    ResultData r;
    RunOne_i(sql, 0, r, nullptr);
    return r.status;
  }

 private:
  // An open failure reads as a missing database unless the engine gave a more specific code, such
  // as busyTimeout.
  RWDBStatus Failed(const RWDBStatus& st, const std::string& file) {
    RWDBStatus out = st;
    out.setError(
        st.errorCode() == RWDBStatus::serverError ? RWDBStatus::dbNotFound : st.errorCode(),
        "cannot open database file " + file + ": " + st.message().std());
    return out;
  }

  RWDBStatus Attach_i(const std::string& file, const std::string& name) {
    ResultData r;
    // The file path is bound as a parameter, while the schema name cannot be, so it is quoted into
    // the text.
    ExecParams_i("ATTACH DATABASE ? AS " + QuoteIdent(name), {RWDBValue(file)}, r);
    if (!r.status.isValid()) return r.status;
    return Simple_i("PRAGMA " + QuoteIdent(name) + ".journal_mode=WAL");
  }

  RWDBStatus Describe_i(const std::string& table, std::vector<RWDBColumn>& columns) {
    std::string schema, object;
    SplitName(NormalizeName(table), schema, object);
    std::string sql = "PRAGMA ";
    if (!schema.empty()) sql += QuoteIdent(schema) + ".";
    // For "smdb.t" this asks the smdb schema for the columns of table t.
    sql += "table_info(" + QuoteIdent(object) + ")";
    ResultData r;
    RunOne_i(sql, 0, r, nullptr);
    if (!r.status.isValid()) return r.status;
    columns.clear();
    if (!r.tables.empty()) {
      for (const auto& row : r.tables[0]->rows) {
        // table_info rows run cid, name, type and so on, so column 1 is the name and column 2 the
        // declared type.
        const RWCString declared = row[2].asString();
        columns.emplace_back(row[1].asString(), TypeOfDecl(DeclOf(declared.data())), columns.size(),
                             declared);
      }
    }
    // table_info gives no rows, not an error, for an unknown table, so an empty list is reported
    // as the engine reports a missing table.
    if (columns.empty()) {
      return RWDBStatus(RWDBStatus::serverError, "no such table: " + NormalizeName(table),
                        SQLITE_ERROR, SQLITE_ERROR, sqlite3_errstr(SQLITE_ERROR),
                        "no such table: " + object);
    }
    return RWDBStatus();
  }

  bool RunCall_i(const Call& c, ResultData& out) {
    std::vector<ProcArg> args;
    // Text calls pass every argument as input, so outputs and the return value are dropped.
    for (const RWDBValue& v : c.args) args.push_back(ProcArg{v, false});
    CallOutcome co;
    Call_i(c.name, args, co);
    // On failure Call_i hands back no tables, so only a successful call adds any.
    for (auto& t : co.result.tables) out.tables.push_back(t);
    // A warning is passed on as the status, but the text keeps running with its next statement.
    if (co.result.status.errorCode() == RWDBStatus::serverMessage) {
      out.status = co.result.status;
      return true;
    }
    if (!co.result.status.isValid()) {
      out.status = co.result.status;
      return false;
    }
    return true;
  }

  // Prepares the statement of `text` that starts at `pos`; `next` gets the
  // position after it.  A statement that is the whole text comes from (and
  // goes to) the cache.
  int Prepare_i(const std::string& text, std::size_t pos, sqlite3_stmt** st, std::size_t* next,
                bool* cached, const std::string* key = nullptr) {
    *cached = false;
    // Without a separate key, the text itself is the cache key.
    if (key == nullptr) key = &text;
    // Only a statement at the very start can be the whole text, so only there is the cache
    // consulted.
    if (pos == 0) {
      auto it = cache_.find(*key);
      if (it != cache_.end() && sqlite3_stmt_busy(it->second) == 0) {
        *st = it->second;
        *next = text.size();
        *cached = true;
        return SQLITE_OK;
      }
    }
    const char* begin = text.c_str() + pos;
    const char* tail = nullptr;
    // PERSISTENT tells the engine the statement may be kept a long time; the length stops the
    // engine at the end of the string.
    int rc = sqlite3_prepare_v3(db_, begin, static_cast<int>(text.size() - pos),
                                SQLITE_PREPARE_PERSISTENT, st, &tail);
    *next = tail != nullptr ? static_cast<std::size_t>(tail - text.c_str()) : text.size();
    // A null statement with SQLITE_OK means the text from pos held only whitespace or comments.
    if (rc != SQLITE_OK || *st == nullptr) return rc;
    // Cached only when nothing but space follows and the key is not held yet. A key whose
    // statement is busy gets a fresh statement, which Done_i finalizes after its run.
    if (pos == 0 && SkipSpace(text, *next) >= text.size() && cache_.count(*key) == 0) {
      // A full cache is emptied before the insert, so the 65th distinct text leaves only itself
      // cached.
      if (cache_.size() >= kStatementCacheSize) {
        for (auto& entry : cache_) sqlite3_finalize(entry.second);
        cache_.clear();
      }
      cache_.emplace(*key, *st);
      *cached = true;
    }
    return SQLITE_OK;
  }

  void Done_i(sqlite3_stmt* st, bool cached) {
    if (st == nullptr) return;
    // A cached statement is reset and unbound, ready for its next run; any other is finalized
    // here, so callers must not touch `st` afterwards.
    if (cached) {
      sqlite3_reset(st);
      sqlite3_clear_bindings(st);
    } else {
      sqlite3_finalize(st);
    }
  }

  // Runs the statement of `text` at `pos`.  False (with out.status set) on
  // failure.
  bool RunOne_i(const std::string& text, std::size_t pos, ResultData& out, std::size_t* end,
                const std::string* key = nullptr) {
    sqlite3_stmt* st = nullptr;
    std::size_t next = text.size();
    bool cached = false;
    int rc = Prepare_i(text, pos, &st, &next, &cached, key);
    // `end` is set even on failure and points past the failed statement.
    if (end != nullptr) *end = next;
    if (rc != SQLITE_OK) {
      out.status = EngineError(db_, rc, "statement failed", busyMs_);
      return false;
    }
    if (st == nullptr) return true;  // only comments
    return Run_i(st, cached, out);
  }

  // Every row is read before the statement ends, so the shape and values are all captured before
  // Done_i resets or finalizes it.
  bool Run_i(sqlite3_stmt* st, bool cached, ResultData& out) {
    const int ncol = sqlite3_column_count(st);
    std::shared_ptr<TableData> table;
    std::vector<Decl> decls;
    if (ncol > 0) {
      table = std::make_shared<TableData>();
      table->columns.reserve(static_cast<std::size_t>(ncol));
      decls.reserve(static_cast<std::size_t>(ncol));
      for (int i = 0; i < ncol; ++i) {
        // Expressions and literals have no declared type; they get NoType here and take a type
        // from their values below.
        const char* declared = sqlite3_column_decltype(st, i);
        decls.push_back(DeclOf(declared));
        const char* name = sqlite3_column_name(st, i);
        table->columns.emplace_back(name != nullptr ? name : "", TypeOfDecl(decls.back()),
                                    static_cast<std::size_t>(i),
                                    declared != nullptr ? declared : "");
      }
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      // Rows of a statement without result columns are stepped through but not kept.
      if (!table) continue;
      std::vector<RWDBValue> row;
      row.reserve(static_cast<std::size_t>(ncol));
      for (int i = 0; i < ncol; ++i)
        row.push_back(CellValue(st, i, decls[static_cast<std::size_t>(i)]));
      table->rows.push_back(std::move(row));
    }
    // Any end other than SQLITE_DONE is a failure, and the rows read so far are dropped along with
    // `table`.
    if (rc != SQLITE_DONE) {
      out.status = EngineError(db_, rc, "statement failed", busyMs_);
      Done_i(st, cached);
      return false;
    }
    // Only a writing statement without result columns sets rowCount, from the engine's count of
    // rows it changed.
    if (ncol == 0 && sqlite3_stmt_readonly(st) == 0) out.rowCount = sqlite3_changes(db_);
    Done_i(st, cached);
    if (table) {
      // Columns the engine declares no type for take the type of their
      // first non-null value.
      for (std::size_t i = 0; i < table->columns.size(); ++i) {
        if (table->columns[i].type() != RWDBValue::NoType) continue;
        for (const auto& row : table->rows) {
          if (row[i].isNull()) continue;
          const RWDBColumn& c = table->columns[i];
          // For SELECT count(*) the column starts as NoType and becomes Long from its first row;
          // an all-null column stays NoType.
          table->columns[i] = RWDBColumn(c.name(), row[i].type(), c.position(), c.nativeType());
          break;
        }
      }
      out.tables.push_back(table);
    }
    return true;
  }

  mutable ACE_Thread_Mutex lock_;
  sqlite3* db_ = nullptr;
  const std::string mainName_;  // the engine keeps a pointer to it (MAINDBNAME)
  long spid_;
  int busyMs_;
  // Statements kept by the caller's text, at most kStatementCacheSize of them; they are finalized
  // by Prepare_i on overflow and by the destructor.
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

const std::string& CallContext::dbName() const { return conn_.mainName(); }
long CallContext::sessionId() const { return conn_.sessionId(); }

RWDBStatus CallContext::exec(const std::string& sql, const std::vector<RWDBValue>& params,
                             RWDBProcRows* rows) {
  ResultData r;
  // The call that runs the procedure already holds lock_, so this goes through the *_i form and
  // does not take it again.
  conn_.ExecParams_i(sql, params, r);
  // Only the first result table is copied into `rows`, which is emptied first, so a statement
  // without results leaves it empty.
  if (rows != nullptr) {
    rows->columns.clear();
    rows->rows.clear();
    if (!r.tables.empty()) {
      rows->columns = r.tables[0]->columns;
      rows->rows = std::move(r.tables[0]->rows);
    }
  }
  return r.status;
}

RWDBStatus CallContext::select(const std::string& sql, const std::vector<RWDBValue>& params) {
  ResultData r;
  conn_.ExecParams_i(sql, params, r);
  if (r.status.isValid()) {
    // A select that yields no table still adds an empty one, so every successful select gives the
    // procedure's caller at least one table.
    if (r.tables.empty()) r.tables.push_back(std::make_shared<TableData>());
    for (auto& t : r.tables) tables_.push_back(t);
  }
  return r.status;
}

// ---------------------------------------------------------------------------

class SqliteDatabase : public DatabaseImpl {
 public:
  SqliteDatabase(const std::string& folder, const std::string& serverName,
                 const std::string& dbName)
      : folder_(folder), serverName_(serverName), dbName_(dbName), accessLib_("sqlite") {}

  const std::string& dbName() const override { return dbName_; }
  const std::string& serverName() const override { return serverName_; }
  const std::string& accessLib() const override { return accessLib_; }

  std::shared_ptr<ConnectionImpl> connect(const RWDBEnvironmentHandle& env,
                                          RWDBStatus& status) override {
    // The busy time-out is clamped at 0; the login wait is loginTimeout times 1000 when positive,
    // else the busy value, so loginTimeout 3 gives 3000.
    const int busy = std::max(0, env.busyTimeout());
    const int login = env.loginTimeout() > 0 ? env.loginTimeout() * 1000 : busy;
    auto conn = std::make_shared<SqliteConnection>(dbName_, busy);
    status = conn->Open(folder_, login);
    // A failed open drops the connection, and its destructor closes the handle.
    if (!status.isValid()) return nullptr;
    return conn;
  }

  bool hasProcedure(const std::string& name) const override {
    // Unqualified names are looked up under this database, just as Call_i does.
    return ProcRegistry::Get().Find(QualifiedKey(name, dbName_), nullptr);
  }

 private:
  std::string folder_;
  std::string serverName_;
  std::string dbName_;
  std::string accessLib_;
};

class SqliteDriver : public Driver {
 public:
  std::shared_ptr<DatabaseImpl> open(const std::string& serverName, const std::string&,
                                     const std::string&, const std::string& dbName,
                                     RWDBStatus& status) override {
    // An empty name or one holding '/' cannot name a file directly inside the folder.
    if (dbName.empty() || dbName.find('/') != std::string::npos) {
      status = RWDBStatus(RWDBStatus::dbNotFound, "invalid database name '" + dbName + "'");
      return nullptr;
    }
    if (serverName.empty()) {
      status = RWDBStatus(RWDBStatus::dbNotFound, "no database folder given for database " +
                                                      dbName + " (empty server name)");
      return nullptr;
    }
    std::string folder = serverName;
    if (folder[0] != '/') {
      std::string root;
      // When VrelGetServerPath returns nonzero, its path is prepended unchanged; otherwise the
      // relative name is used as given.
      if (VrelGetServerPath(root) != 0) folder = root + folder;
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Trailing slashes were dropped just above, but a lone "/" is kept: "db//" becomes "db".
    if (!FileExists(folder, true)) {
      status = RWDBStatus(RWDBStatus::dbNotFound, "database folder " + folder + " not found");
      return nullptr;
    }
    const std::string file = folder + "/" + dbName + ".db";
    if (!FileExists(file, false)) {
      status = RWDBStatus(RWDBStatus::dbNotFound, "database file " + file + " not found");
      return nullptr;
    }
    auto db = std::make_shared<SqliteDatabase>(folder, serverName, dbName);
    // Opening one session now reports an unreadable file here rather than
    // at the first statement.
    RWDBEnvironmentHandle env;
    // A default environment is used, and the probe connection is thrown away as soon as the check
    // passes.
    if (!db->connect(env, status)) return nullptr;
    // Clears the status the probe left behind, so success is reported with a default status.
    status = RWDBStatus();
    return db;
  }
};

}  // namespace

std::shared_ptr<Driver> MakeSqliteDriver() { return std::make_shared<SqliteDriver>(); }

}  // namespace rwdb

// Registering, unregistering and checking all go through the one process-wide registry that every
// connection shares.
bool RWDBRegisterProcedure(const std::string& qualifiedName, RWDBProcedure procedure, bool writes) {
  return rwdb::ProcRegistry::Get().Add(qualifiedName, std::move(procedure), writes);
}

bool RWDBUnregisterProcedure(const std::string& qualifiedName) {
  return rwdb::ProcRegistry::Get().Remove(qualifiedName);
}

bool RWDBHasProcedure(const std::string& qualifiedName) {
  // Uses Key rather than QualifiedKey, so a procedure registered as "db.p" is found only when the
  // name given is qualified.
  return rwdb::ProcRegistry::Get().Find(rwdb::ProcRegistry::Key(qualifiedName), nullptr);
}
