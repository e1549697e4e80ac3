/*
 * Runs the statements of one SQLite session. Open opens the main file under its own schema name,
 * attaches the other files and puts each in WAL mode. It registers the session-id function, an
 * optional bracket-aware LIKE and a temporary dual view, then switches to the regular busy wait.
 * Statements go through Prepare_i, which takes a statement from the cache or stores one there when
 * it is the whole text, and then Run_i, which steps it into a ResultData table. The _i methods
 * expect the session lock to be held.
 */
#include <tessel/platform/rwdb/sqlite/connection.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <tessel/platform/rwdb/like_pattern.h>
#include <tessel/platform/rwdb/sqlite/errors.h>
#include <tessel/platform/rwdb/sqlite/values.h>

namespace rwdb::sqlite {

namespace {

// Text that RewriteDialect puts in place of "@@SPID"; it calls the function registered in Open,
// which returns this session's spid_.
const char kSpidCall[] = "tessel_spid()";
const std::size_t kStatementCacheSize = 64;
// Each connection takes the next number, starting at 51; the atomic increment gives sessions built
// on different threads distinct ids.
std::atomic<long> g_nextSession{51};

// The user data is the address of the registering connection's spid_, so each connection's
// function reports its own id.
void SpidFunction(sqlite3_context* ctx, int, sqlite3_value**) {
  sqlite3_result_int64(ctx, *static_cast<const long*>(sqlite3_user_data(ctx)));
}

// The byte count is read after the text conversion, so it counts the UTF-8 bytes and keeps
// embedded NULs; a NULL value gives an empty string.
std::string TextOf(sqlite3_value* v) {
  const unsigned char* p = sqlite3_value_text(v);
  return p == nullptr ? std::string()
                      : std::string(reinterpret_cast<const char*>(p),
                                    static_cast<std::size_t>(sqlite3_value_bytes(v)));
}

// like(pattern, text[, escape]): "text LIKE pattern [ESCAPE e]" with bracket
// sets.  NULL in, NULL out, as the built-in does.
void BracketLikeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  // Any NULL argument, including a NULL escape, gives NULL before the escape is checked.
  for (int i = 0; i < argc; ++i) {
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  }
  long escape = -1;
  if (argc == 3) {
    const std::string e = TextOf(argv[2]);
    // Size counts bytes, so a multi-byte UTF-8 escape character is refused as well.
    if (e.size() != 1) {
      return sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
    }
    // Read as unsigned so a byte above 127 stays positive; -1 means no escape.
    escape = static_cast<unsigned char>(e[0]);
  }
  // argv[0] is the pattern and argv[1] the text, the order SQLite uses when it turns "text LIKE
  // pattern" into like(pattern, text).
  sqlite3_result_int(ctx, BracketLike(TextOf(argv[0]), TextOf(argv[1]), escape) ? 1 : 0);
}

// A failure while opening names the file; an engine refusal there means the
// file is not a usable database.
RWDBStatus OpenFailure(const RWDBStatus& st, const std::string& file) {
  // Other fields of the status are kept; only serverError becomes dbNotFound, and the message gets
  // the file name in front.
  RWDBStatus out = st;
  out.setError(
      st.errorCode() == RWDBStatus::serverError ? RWDBStatus::dbNotFound : st.errorCode(),
      "cannot open database file " + file + ": " + st.message().std());
  return out;
}

}  // namespace

// SQLite's own handler sleeps up to 100 ms a step, long after a writer of
// this machine has let go (a commit takes about a millisecond): waiters
// would sleep through most of the free time.  Steps here stay short.
int SqliteConnection::BusyWait(void* self, int count) {
  // Returning 0 makes SQLite give up with a busy error; returning 1 makes it try again and call
  // here with count one higher. Calls 0 to 3 sleep 20 µs, calls 4 to 15 sleep 100 µs, later calls
  // sleep 250 µs. The last sleep is cut to what remains of waitMs_.
  auto* conn = static_cast<SqliteConnection*>(self);
  const auto now = std::chrono::steady_clock::now();
  // Count 0 starts a new wait, so the time limit is measured per wait and not per connection.
  if (count == 0) conn->busySince_ = now;
  const auto waited = now - conn->busySince_;
  const auto limit = std::chrono::milliseconds(conn->waitMs_);
  if (waited >= limit) return 0;
  const auto step = std::chrono::microseconds(count < 4 ? 20 : (count < 16 ? 100 : 250));
  std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(step, limit - waited));
  return 1;
}

void SqliteConnection::SetBusyWait(int ms) {
  // A negative value counts as 0. Removing the handler makes a locked database fail at once.
  waitMs_ = std::max(0, ms);
  if (waitMs_ == 0) {
    sqlite3_busy_handler(db_, nullptr, nullptr);
  } else {
    sqlite3_busy_handler(db_, &SqliteConnection::BusyWait, this);
  }
}

// The session id is taken at construction, before Open, so an unopened connection also holds an
// id.
SqliteConnection::SqliteConnection(const std::string& dbName, int busyMs, bool likeBrackets)
    : Session(dbName), spid_(g_nextSession.fetch_add(1)), busyMs_(busyMs),
      likeBrackets_(likeBrackets), cache_(kStatementCacheSize) {}

SqliteConnection::~SqliteConnection() {
  // Cached statements are released before the handle they were prepared on is closed.
  cache_.Clear();
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

RWDBStatus SqliteConnection::Open(const std::string& folder, const std::vector<std::string>& attach,
                                  int loginMs) {
  const std::string file = folder + "/" + mainName() + ".db";
  // No create flag: a missing file fails here rather than being created empty.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
  // The handle may be set even when opening fails; the destructor closes it.
  if (rc != SQLITE_OK) return EngineError(db_, rc, "cannot open database file " + file, busyMs_);
  sqlite3_extended_result_codes(db_, 1);
  // The engine keeps the pointer: the name lives as long as the session.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_MAINDBNAME, mainName().c_str());
  // loginMs applies only to the setup steps below; busyMs_ replaces it once setup succeeds.
  SetBusyWait(loginMs);
  // Switching to WAL needs the file's lock, so it may wait on another writer.
  RWDBStatus st = Simple_i("PRAGMA " + QuoteIdent(mainName()) + ".journal_mode=WAL");
  if (!st.isValid()) return OpenFailure(st, file);
  // Each attached file is reached under its base name as schema; the first failure stops Open and
  // names that file.
  for (const std::string& name : attach) {
    st = Attach_i(folder + "/" + name + ".db", name);
    if (!st.isValid()) return OpenFailure(st, folder + "/" + name + ".db");
  }
  sqlite3_create_function_v2(db_, "tessel_spid", 0, SQLITE_UTF8, &spid_, SpidFunction, nullptr,
                             nullptr, nullptr);
  if (likeBrackets_) {
    // Registering both arities replaces the built-in like for LIKE with and without ESCAPE.
    for (int argc : {2, 3}) {
      sqlite3_create_function_v2(db_, "like", argc, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                 BracketLikeFunction, nullptr, nullptr, nullptr);
    }
  }
  // A temporary view lives only in this connection and is never written to the database files.
  st = Simple_i("CREATE TEMP VIEW dual AS SELECT 'X' AS DUMMY");
  if (!st.isValid()) return OpenFailure(st, file);
  SetBusyWait(busyMs_);
  return RWDBStatus();
}

// --- under the session lock --------------------------------------------------

RWDBStatus SqliteConnection::RunBound_i(const std::string& sql,
                                        const std::vector<RWDBValue>& params, ResultData& out) {
  // The cache is keyed by the text as given, so the dialect rewrite runs only when the statement
  // is first prepared.
  StatementCache::Entry* kept = cache_.Find(sql);
  sqlite3_stmt* st = kept != nullptr ? kept->st : nullptr;
  if (st == nullptr) {
    const std::string text = RewriteDialect(sql, kSpidCall);
    std::size_t next = 0;
    int rc = Prepare_i(text, 0, &st, &next, &kept, &sql);
    if (rc != SQLITE_OK) return EngineError(db_, rc, "statement failed", busyMs_);
    // A text of only comments, or one with a statement after the first, is refused because the
    // values could bind to one statement only.
    if (st == nullptr || SkipSpace(text, next) < text.size()) {
      StatementCache::Done(st, kept != nullptr);
      return RWDBStatus(RWDBStatus::invalidUsage,
                        "parameters can be bound to one statement only: " + sql.substr(0, 200));
    }
  }
  const bool cached = kept != nullptr;
  const int markers = sqlite3_bind_parameter_count(st);
  // For example, "select ?, ?" given one value fails here, before anything is bound.
  if (markers != static_cast<int>(params.size())) {
    StatementCache::Done(st, cached);
    return RWDBStatus(RWDBStatus::invalidUsage,
                      "statement has " + std::to_string(markers) + " parameter markers, " +
                          std::to_string(params.size()) + " values given");
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    // Parameter positions are 1-based.
    const int rc = BindValue(st, static_cast<int>(i + 1), params[i]);
    if (rc != SQLITE_OK) {
      StatementCache::Done(st, cached);
      return EngineError(db_, rc, "binding parameter " + std::to_string(i + 1), busyMs_);
    }
  }
  return Run_i(st, kept, out);
}

const char* SqliteConnection::SessionIdCall() const { return kSpidCall; }

// True means the text was cached and `status` holds the run's outcome; false means nothing ran.
bool SqliteConnection::RunKept_i(const std::string& sql, ResultData& out, RWDBStatus& status) {
  StatementCache::Entry* hit = cache_.Find(sql);
  if (hit == nullptr) return false;
  status = Run_i(hit->st, hit, out);
  return true;
}

RWDBStatus SqliteConnection::RunStatement_i(const std::string& text, std::size_t pos,
                                            std::size_t& end, const std::string* key,
                                            ResultData& out) {
  return RunOne_i(text, pos, out, &end, key);
}

RWDBStatus SqliteConnection::SyntaxError(const std::string& error) const {
  return sqlite::SyntaxError(error);
}

std::string SqliteConnection::InsertTarget(const std::string& table) const {
  // For example "MCDB..t" becomes "MCDB"."t".
  return QuoteQualified(NormalizeName(table));
}

// `values` holds one vector per column: cell (row r, column c) is (*values[c])[r], so each column
// vector needs at least `rows` entries.
RWDBStatus SqliteConnection::InsertRows_i(const std::string& sql,
                                          const std::vector<const std::vector<RWDBValue>*>& values,
                                          std::size_t rows) {
  sqlite3_stmt* stmt = nullptr;
  std::size_t next = 0;
  StatementCache::Entry* kept = nullptr;
  // When preparing fails, rc is not OK, the loop never runs and the error is reported below.
  int rc = Prepare_i(sql, 0, &stmt, &next, &kept);
  const bool cached = kept != nullptr;
  // One statement, bound and stepped per row: the values outlive each step,
  // so they are bound without copies.
  for (std::size_t r = 0; rc == SQLITE_OK && r < rows; ++r) {
    for (std::size_t c = 0; rc == SQLITE_OK && c < values.size(); ++c)
      rc = BindValue(stmt, static_cast<int>(c + 1), (*values[c])[r], true);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db_);
    // Resetting after each row lets the next row bind and step again; a failure stops at that row,
    // and the rows stepped before it remain.
    if (rc == SQLITE_OK) rc = sqlite3_reset(stmt);
  }
  RWDBStatus st;
  if (rc != SQLITE_OK) st = EngineError(db_, rc, "statement failed", busyMs_);
  StatementCache::Done(stmt, cached);
  return st;
}

RWDBStatus SqliteConnection::Simple_i(const std::string& sql) {
  ResultData r;
  return RunOne_i(sql, 0, r, nullptr);
}

RWDBStatus SqliteConnection::Attach_i(const std::string& file, const std::string& name) {
  ResultData r;
  // The file path is bound as a parameter, so it needs no quoting; only the schema name is quoted.
  RWDBStatus st = RunBound_i("ATTACH DATABASE ? AS " + QuoteIdent(name), {RWDBValue(file)}, r);
  if (!st.isValid()) return st;
  return Simple_i("PRAGMA " + QuoteIdent(name) + ".journal_mode=WAL");
}

RWDBStatus SqliteConnection::Describe_i(const std::string& table,
                                        std::vector<RWDBColumn>& columns) {
  std::string schema, object;
  SplitName(NormalizeName(table), schema, object);
  std::string sql = "PRAGMA ";
  if (!schema.empty()) sql += QuoteIdent(schema) + ".";
  sql += "table_info(" + QuoteIdent(object) + ")";
  ResultData r;
  RWDBStatus st = RunOne_i(sql, 0, r, nullptr);
  if (!st.isValid()) return st;
  columns.clear();
  const RowList& rows = r.FirstRows();  // cid, name, type, ...
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const RWCString declared = rows[k][2].asString();
    columns.emplace_back(rows[k][1].asString(), TypeOfDecl(DeclOf(declared.data())),
                         columns.size(), declared);
  }
  // table_info returns no rows for a table that does not exist, so an empty list is reported as a
  // missing table.
  if (columns.empty()) return NoSuchTable(NormalizeName(table), object);
  return RWDBStatus();
}

int SqliteConnection::Prepare_i(const std::string& text, std::size_t pos, sqlite3_stmt** st,
                                std::size_t* next, StatementCache::Entry** kept,
                                const std::string* key) {
  *kept = nullptr;
  if (key == nullptr) key = &text;
  // The cache holds whole texts only, so it is looked up only for a statement starting at 0.
  if (pos == 0) {
    if (StatementCache::Entry* hit = cache_.Find(*key)) {
      *st = hit->st;
      *next = text.size();
      *kept = hit;
      return SQLITE_OK;
    }
  }
  const char* begin = text.c_str() + pos;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(db_, begin, static_cast<int>(text.size() - pos),
                              SQLITE_PREPARE_PERSISTENT, st, &tail);
  *next = tail != nullptr ? static_cast<std::size_t>(tail - text.c_str()) : text.size();
  if (rc != SQLITE_OK || *st == nullptr) return rc;
  // Stored only when this statement is the whole text: for "select 1; select 2" text follows the
  // first ';', so nothing is stored and `kept` stays null.
  if (pos == 0 && SkipSpace(text, *next) >= text.size() && !cache_.Contains(*key)) {
    *kept = cache_.Put(*key, *st);
  }
  return SQLITE_OK;
}

RWDBStatus SqliteConnection::RunOne_i(const std::string& text, std::size_t pos, ResultData& out,
                                      std::size_t* end, const std::string* key) {
  sqlite3_stmt* st = nullptr;
  std::size_t next = text.size();
  StatementCache::Entry* kept = nullptr;
  int rc = Prepare_i(text, pos, &st, &next, &kept, key);
  if (end != nullptr) *end = next;
  if (rc != SQLITE_OK) return EngineError(db_, rc, "statement failed", busyMs_);
  // A null statement with OK means only blanks or comments; `end` has already moved past them.
  if (st == nullptr) return RWDBStatus();  // only comments
  return Run_i(st, kept, out);
}

RWDBStatus SqliteConnection::Run_i(sqlite3_stmt* st, StatementCache::Entry* kept,
                                   ResultData& out) {
  const bool cached = kept != nullptr;
  // The description is read after the first step: a statement the engine
  // re-makes there (the schema changed since it was prepared) may yield
  // other columns than before.
  int rc = sqlite3_step(st);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    RWDBStatus failure = EngineError(db_, rc, "statement failed", busyMs_);
    StatementCache::Done(st, cached);
    return failure;
  }
  Shape local;
  if (!cached) local.Read(st);
  // A cached statement takes the shape held by its cache entry; any other reads it now, after the
  // first step.
  const Shape& shape = cached ? kept->CurrentShape() : local;
  const std::size_t ncol = shape.decls.size();
  TableData* table = nullptr;
  // A statement with no result columns, such as an insert, adds no table.
  if (ncol > 0) {
    table = &out.tables.Add();
    table->columns = ColumnList(shape.columns);
  }
  for (; rc == SQLITE_ROW; rc = sqlite3_step(st)) {
    // Rows are still stepped to the end when no table is made, so the statement finishes.
    if (table == nullptr) continue;
    std::vector<RWDBValue> row;
    row.reserve(ncol);
    for (std::size_t i = 0; i < ncol; ++i)
      row.push_back(CellValue(st, static_cast<int>(i), shape.decls[i]));
    table->rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) {
    RWDBStatus failure = EngineError(db_, rc, "statement failed", busyMs_);
    StatementCache::Done(st, cached);
    if (table != nullptr) out.tables.RemoveLast();  // a failed statement yields no table
    return failure;
  }
  // The change count is recorded only for a statement that has no columns and writes.
  if (ncol == 0 && sqlite3_stmt_readonly(st) == 0) out.rowCount = sqlite3_changes(db_);
  StatementCache::Done(st, cached);
  // Column types are refined from the rows once the statement has been released.
  if (table != nullptr) table->TypeColumnsFromRows();
  return RWDBStatus();
}

void Shape::Read(sqlite3_stmt* st) {
  const int ncol = sqlite3_column_count(st);
  std::vector<RWDBColumn> list;
  decls.clear();
  list.reserve(static_cast<std::size_t>(ncol));
  decls.reserve(static_cast<std::size_t>(ncol));
  for (int i = 0; i < ncol; ++i) {
    // An expression column has no declared type and gets an empty one.
    const char* declared = sqlite3_column_decltype(st, i);
    decls.push_back(DeclOf(declared));
    const char* name = sqlite3_column_name(st, i);
    list.emplace_back(name != nullptr ? name : "", TypeOfDecl(decls.back()),
                      static_cast<std::size_t>(i), declared != nullptr ? declared : "");
  }
  columns = std::make_shared<const std::vector<RWDBColumn>>(std::move(list));
}

}  // namespace rwdb::sqlite
