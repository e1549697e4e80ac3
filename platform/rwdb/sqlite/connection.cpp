#include <tessel/platform/rwdb/sqlite/connection.h>

#include <ace/Guard_T.h>

#include <atomic>
#include <cctype>
#include <exception>

#include <tessel/platform/rwdb/like_pattern.h>
#include <tessel/platform/rwdb/proc_registry.h>
#include <tessel/platform/rwdb/sqlite/call_context.h>
#include <tessel/platform/rwdb/sqlite/errors.h>
#include <tessel/platform/rwdb/sqlite/values.h>

namespace rwdb::sqlite {

namespace {

const char kSpidCall[] = "tessel_spid()";
const std::size_t kStatementCacheSize = 64;
std::atomic<long> g_nextSession{51};

void SpidFunction(sqlite3_context* ctx, int, sqlite3_value**) {
  sqlite3_result_int64(ctx, *static_cast<const long*>(sqlite3_user_data(ctx)));
}

std::string TextOf(sqlite3_value* v) {
  const unsigned char* p = sqlite3_value_text(v);
  return p == nullptr ? std::string()
                      : std::string(reinterpret_cast<const char*>(p),
                                    static_cast<std::size_t>(sqlite3_value_bytes(v)));
}

// like(pattern, text[, escape]): "text LIKE pattern [ESCAPE e]" with bracket
// sets.  NULL in, NULL out, as the built-in does.
void BracketLikeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  for (int i = 0; i < argc; ++i) {
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  }
  long escape = -1;
  if (argc == 3) {
    const std::string e = TextOf(argv[2]);
    if (e.size() != 1) {
      return sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
    }
    escape = static_cast<unsigned char>(e[0]);
  }
  sqlite3_result_int(ctx, BracketLike(TextOf(argv[0]), TextOf(argv[1]), escape) ? 1 : 0);
}

// A failure while opening names the file; an engine refusal there means the
// file is not a usable database.
RWDBStatus OpenFailure(const RWDBStatus& st, const std::string& file) {
  RWDBStatus out = st;
  out.setError(
      st.errorCode() == RWDBStatus::serverError ? RWDBStatus::dbNotFound : st.errorCode(),
      "cannot open database file " + file + ": " + st.message().std());
  return out;
}

bool IsFailure(const RWDBStatus& st) {
  return !st.isValid() && st.errorCode() != RWDBStatus::serverMessage;
}

}  // namespace

SqliteConnection::SqliteConnection(const std::string& dbName, int busyMs, bool likeBrackets)
    : mainName_(dbName), spid_(g_nextSession.fetch_add(1)), busyMs_(busyMs),
      likeBrackets_(likeBrackets), cache_(kStatementCacheSize) {}

SqliteConnection::~SqliteConnection() {
  cache_.Clear();
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

RWDBStatus SqliteConnection::Open(const std::string& folder, const std::vector<std::string>& attach,
                                  int loginMs) {
  const std::string file = folder + "/" + mainName_ + ".db";
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) return EngineError(db_, rc, "cannot open database file " + file, busyMs_);
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_MAINDBNAME, mainName_.c_str());
  sqlite3_busy_timeout(db_, loginMs);
  RWDBStatus st = Simple_i("PRAGMA " + QuoteIdent(mainName_) + ".journal_mode=WAL");
  if (!st.isValid()) return OpenFailure(st, file);
  for (const std::string& name : attach) {
    st = Attach_i(folder + "/" + name + ".db", name);
    if (!st.isValid()) return OpenFailure(st, folder + "/" + name + ".db");
  }
  sqlite3_create_function_v2(db_, "tessel_spid", 0, SQLITE_UTF8, &spid_, SpidFunction, nullptr,
                             nullptr, nullptr);
  if (likeBrackets_) {
    for (int argc : {2, 3}) {
      sqlite3_create_function_v2(db_, "like", argc, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                 BracketLikeFunction, nullptr, nullptr, nullptr);
    }
  }
  st = Simple_i("CREATE TEMP VIEW dual AS SELECT 'X' AS DUMMY");
  if (!st.isValid()) return OpenFailure(st, file);
  sqlite3_busy_timeout(db_, busyMs_);
  return RWDBStatus();
}

RWDBStatus SqliteConnection::execute(const std::string& sql, ResultData& out) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  return ExecuteText_i(sql, out);
}

RWDBStatus SqliteConnection::execute(const std::string& sql, const std::vector<RWDBValue>& params,
                                     ResultData& out) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  return ExecParams_i(sql, params, out);
}

RWDBStatus SqliteConnection::call(const std::string& name, const std::vector<ProcArg>& args,
                                  CallOutcome& out) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  return Call_i(name, args, out);
}

RWDBStatus SqliteConnection::transaction(TxOp op) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  const bool open = sqlite3_get_autocommit(db_) == 0;
  if (op == TxOp::kBegin) {
    if (open)
      return RWDBStatus(RWDBStatus::invalidUsage,
                        "a transaction is already open on this connection");
    return Simple_i("BEGIN IMMEDIATE");
  }
  if (!open)
    return RWDBStatus(RWDBStatus::invalidUsage, "no transaction is open on this connection");
  return Simple_i(op == TxOp::kCommit ? "COMMIT" : "ROLLBACK");
}

bool SqliteConnection::inTransaction() const {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  return sqlite3_get_autocommit(db_) == 0;
}

RWDBStatus SqliteConnection::describe(const std::string& table, std::vector<RWDBColumn>& columns) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  return Describe_i(table, columns);
}

RWDBStatus SqliteConnection::insert(const std::string& table,
                                    const std::vector<const std::vector<RWDBValue>*>& values,
                                    std::size_t rows, ResultData& out) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  std::vector<RWDBColumn> columns;
  RWDBStatus st = Describe_i(table, columns);
  if (!st.isValid()) return st;
  if (values.size() != columns.size()) {
    return RWDBStatus(RWDBStatus::invalidUsage,
                      "insert into " + table + ": " + std::to_string(values.size()) +
                          " values given for " + std::to_string(columns.size()) + " columns");
  }
  std::string sql = "INSERT INTO " + QuoteQualified(NormalizeName(table)) + " VALUES (";
  for (std::size_t i = 0; i < columns.size(); ++i) sql += i == 0 ? "?" : ",?";
  sql += ")";
  ScopedSavepoint unit(Runner_i(), sqlite3_get_autocommit(db_) == 0, "BEGIN IMMEDIATE",
                       "tessel_insert");
  if (!unit.status().isValid()) return unit.status();
  sqlite3_stmt* stmt = nullptr;
  std::size_t next = 0;
  StatementCache::Entry* kept = nullptr;
  int rc = Prepare_i(sql, 0, &stmt, &next, &kept);
  const bool cached = kept != nullptr;
  // One statement, bound and stepped per row: the values outlive each step,
  // so they are bound without copies.
  for (std::size_t r = 0; rc == SQLITE_OK && r < rows; ++r) {
    for (std::size_t c = 0; rc == SQLITE_OK && c < values.size(); ++c)
      rc = BindValue(stmt, static_cast<int>(c + 1), (*values[c])[r], true);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db_);
    if (rc == SQLITE_OK) rc = sqlite3_reset(stmt);
  }
  if (rc != SQLITE_OK) {
    st = EngineError(db_, rc, "statement failed", busyMs_);
    StatementCache::Done(stmt, cached);
    unit.Rollback();
    return st;
  }
  StatementCache::Done(stmt, cached);
  st = unit.Commit();
  if (st.isValid()) out.rowCount = static_cast<long>(rows);
  return st;
}

// --- under the session lock --------------------------------------------------

ScopedSavepoint::Runner SqliteConnection::Runner_i() {
  return [this](const std::string& sql) { return Simple_i(sql); };
}

RWDBStatus SqliteConnection::ExecParams_i(const std::string& sql,
                                          const std::vector<RWDBValue>& params, ResultData& out) {
  if (params.empty()) return ExecuteText_i(sql, out);
  StatementCache::Entry* kept = cache_.Find(sql);
  sqlite3_stmt* st = kept != nullptr ? kept->st : nullptr;
  if (st == nullptr) {
    const std::string text = RewriteDialect(sql, kSpidCall);
    std::size_t next = 0;
    int rc = Prepare_i(text, 0, &st, &next, &kept, &sql);
    if (rc != SQLITE_OK) return EngineError(db_, rc, "statement failed", busyMs_);
    if (st == nullptr || SkipSpace(text, next) < text.size()) {
      StatementCache::Done(st, kept != nullptr);
      return RWDBStatus(RWDBStatus::invalidUsage,
                        "parameters can be bound to one statement only: " + sql.substr(0, 200));
    }
  }
  const bool cached = kept != nullptr;
  const int markers = sqlite3_bind_parameter_count(st);
  if (markers != static_cast<int>(params.size())) {
    StatementCache::Done(st, cached);
    return RWDBStatus(RWDBStatus::invalidUsage,
                      "statement has " + std::to_string(markers) + " parameter markers, " +
                          std::to_string(params.size()) + " values given");
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    const int rc = BindValue(st, static_cast<int>(i + 1), params[i]);
    if (rc != SQLITE_OK) {
      StatementCache::Done(st, cached);
      return EngineError(db_, rc, "binding parameter " + std::to_string(i + 1), busyMs_);
    }
  }
  return Run_i(st, kept, out);
}

RWDBStatus SqliteConnection::ExecuteText_i(const std::string& sql, ResultData& out) {
  // A text run before as one plain statement skips the dialect reading.
  if (StatementCache::Entry* hit = cache_.Find(sql)) return Run_i(hit->st, hit, out);
  std::string text = RewriteDialect(sql, kSpidCall);
  RWDBStatus status;  // a procedure's warning stays unless a later statement fails
  std::size_t pos = SkipSpace(text, 0);
  // A server takes a batch that starts with a procedure's name as its call.
  if (pos < text.size() && Classify(text, pos) == Lead::kSql && StartsWithProcedure(text, pos)) {
    text = "exec " + text.substr(pos);
    pos = 0;
  }
  while (pos < text.size()) {
    std::size_t end = pos;
    std::string error;
    switch (Classify(text, pos)) {
      case Lead::kExec: {
        Call c;
        if (!ParseExec(text, pos, c, end, error)) return SyntaxError(error);
        RWDBStatus st = RunCall_i(c, out);
        if (IsFailure(st)) return st;
        if (!st.isValid()) status = st;
        break;
      }
      case Lead::kBlock: {
        std::vector<Piece> pieces;
        if (!ParseBlock(text, pos, pieces, end, error)) return SyntaxError(error);
        // A block is one unit, as on Oracle: a failing statement undoes the
        // ones before it.
        ScopedSavepoint unit(Runner_i(), sqlite3_get_autocommit(db_) == 0, "BEGIN IMMEDIATE",
                             "tessel_block");
        if (!unit.status().isValid()) return unit.status();
        for (const Piece& p : pieces) {
          RWDBStatus st = p.isCall ? RunCall_i(p.call, out) : RunOne_i(p.sql, 0, out, nullptr);
          if (IsFailure(st)) {
            unit.Rollback();
            return st;
          }
          if (!st.isValid()) status = st;
        }
        RWDBStatus kept = unit.Commit();
        if (!kept.isValid()) return kept;
        break;
      }
      case Lead::kSql: {
        RWDBStatus st = RunOne_i(text, pos, out, &end, pos == 0 ? &sql : nullptr);
        if (!st.isValid()) return st;
        break;
      }
    }
    pos = SkipSpace(text, end);
  }
  return status;
}

bool SqliteConnection::StartsWithProcedure(const std::string& text, std::size_t pos) const {
  std::size_t end = pos;
  while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) &&
         text[end] != ';' && text[end] != '(' && text[end] != '\'')
    ++end;
  const std::string name = NormalizeName(text.substr(pos, end - pos));
  if (name.empty()) return false;
  ProcEntry entry;
  return FindProcedure(ProcKey(name, mainName_), name, &entry).isValid();
}

RWDBStatus SqliteConnection::Call_i(const std::string& name, const std::vector<ProcArg>& args,
                                    CallOutcome& out) {
  ProcEntry entry;
  RWDBStatus st = FindProcedure(ProcKey(name, mainName_), name, &entry);
  if (!st.isValid()) return st;
  ScopedSavepoint unit(Runner_i(), sqlite3_get_autocommit(db_) == 0,
                       entry.writes ? "BEGIN IMMEDIATE" : "BEGIN", "tessel_call");
  if (!unit.status().isValid()) return unit.status();
  CallContext ctx(*this, NormalizeName(name), args);
  int rv = 0;
  try {
    rv = entry.fn(ctx);
  } catch (const std::exception& e) {
    ctx.fail(std::string("exception: ") + e.what());
  } catch (...) {
    ctx.fail("unknown exception");
  }
  if (!ctx.failed()) {
    st = unit.Commit();
    if (!st.isValid()) ctx.fail(st.message().std());
  }
  if (ctx.failed()) {
    unit.Rollback();
    return RWDBStatus(RWDBStatus::applicationError,
                      "procedure " + NormalizeName(name) + " failed: " + ctx.failure());
  }
  out.result.tables.Append(std::move(ctx.tables()));
  out.outputs = ctx.Outputs();
  out.returnValue = RWDBValue(rv);
  if (!ctx.warning().empty()) return RWDBStatus(RWDBStatus::serverMessage, ctx.warning());
  return RWDBStatus();
}

RWDBStatus SqliteConnection::RunCall_i(const Call& c, ResultData& out) {
  std::vector<ProcArg> args;
  for (const RWDBValue& v : c.args) args.push_back(ProcArg{v, false});
  CallOutcome co;
  RWDBStatus st = Call_i(c.name, args, co);
  out.tables.Append(std::move(co.result.tables));
  return st;
}

RWDBStatus SqliteConnection::Simple_i(const std::string& sql) {
  ResultData r;
  return RunOne_i(sql, 0, r, nullptr);
}

RWDBStatus SqliteConnection::Attach_i(const std::string& file, const std::string& name) {
  ResultData r;
  RWDBStatus st = ExecParams_i("ATTACH DATABASE ? AS " + QuoteIdent(name), {RWDBValue(file)}, r);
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
  if (!r.tables.empty()) {
    const RowList& rows = r.tables[0].rows;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const RowList::Row& row = rows[k];
      const RWCString declared = row[2].asString();
      columns.emplace_back(row[1].asString(), TypeOfDecl(DeclOf(declared.data())), columns.size(),
                           declared);
    }
  }
  if (columns.empty()) return NoSuchTable(NormalizeName(table), object);
  return RWDBStatus();
}

int SqliteConnection::Prepare_i(const std::string& text, std::size_t pos, sqlite3_stmt** st,
                                std::size_t* next, StatementCache::Entry** kept,
                                const std::string* key) {
  *kept = nullptr;
  if (key == nullptr) key = &text;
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
  const Shape& shape = cached ? kept->CurrentShape() : local;
  const std::size_t ncol = shape.decls.size();
  TableData* table = nullptr;
  if (ncol > 0) {
    table = &out.tables.Add();
    table->columns = ColumnList(shape.columns);
  }
  for (; rc == SQLITE_ROW; rc = sqlite3_step(st)) {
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
  if (ncol == 0 && sqlite3_stmt_readonly(st) == 0) out.rowCount = sqlite3_changes(db_);
  StatementCache::Done(st, cached);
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
    const char* declared = sqlite3_column_decltype(st, i);
    decls.push_back(DeclOf(declared));
    const char* name = sqlite3_column_name(st, i);
    list.emplace_back(name != nullptr ? name : "", TypeOfDecl(decls.back()),
                      static_cast<std::size_t>(i), declared != nullptr ? declared : "");
  }
  columns = std::make_shared<const std::vector<RWDBColumn>>(std::move(list));
}

}  // namespace rwdb::sqlite
