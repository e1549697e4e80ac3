/*
 * Every public operation takes the session lock and hands over to an *_i form, which procedures
 * re-enter while the lock is held. A statement text first tries the call-shape cache, then the
 * engine's kept statements, and only then a full dialect reading that splits it into exec calls,
 * begin…end blocks and plain statements. A procedure call resolves through a cache checked against
 * the registry's generation. It runs inside a ScopedSavepoint unless it is standalone and called
 * outside a transaction. A bulk insert describes the table, builds an INSERT with one marker per
 * column and writes its rows as one unit.
 */
#include <tessel/platform/rwdb/session.h>

#include <ace/Guard_T.h>

#include <cctype>
#include <exception>
#include <optional>

#include <tessel/platform/rwdb/call_context.h>
#include <tessel/platform/rwdb/proc_registry.h>

namespace rwdb {

namespace {

// Names a session keeps resolved; past it the cache starts again.
const std::size_t kResolvedLimit = 256;

bool IsFailure(const RWDBStatus& st) {
  // A serverMessage status carries a warning, not a failure; any other status that is not valid
  // counts as a failure.
  return !st.isValid() && st.errorCode() != RWDBStatus::serverMessage;
}

}  // namespace

RWDBStatus Session::execute(const std::string& sql, ResultData& out) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  return ExecuteText_i(sql, out);
}

RWDBStatus Session::execute(const std::string& sql, const std::vector<RWDBValue>& params,
                            ResultData& out) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  return ExecParams_i(sql, params, out);
}

RWDBStatus Session::call(const std::string& name, const std::vector<ProcArg>& args,
                         CallOutcome& out) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  return Call_i(name, args, out);
}

RWDBStatus Session::transaction(TxOp op) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  // The transaction state is read under the lock, so it cannot change between the check and the
  // begin or end.
  const bool open = InTransaction_i();
  if (op == TxOp::kBegin) {
    if (open)
      return RWDBStatus(RWDBStatus::invalidUsage,
                        "a transaction is already open on this connection");
    return Simple_i(BeginForWrites());
  }
  if (!open)
    return RWDBStatus(RWDBStatus::invalidUsage, "no transaction is open on this connection");
  return End_i(op);
}

bool Session::inTransaction() const {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  return InTransaction_i();
}

RWDBStatus Session::describe(const std::string& table, std::vector<RWDBColumn>& columns) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  return Describe_i(table, columns);
}

RWDBStatus Session::insert(const std::string& table,
                           const std::vector<const std::vector<RWDBValue>*>& values,
                           std::size_t rows, ResultData& out) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  std::vector<RWDBColumn> columns;
  // The column count checks `values`, which holds one vector per column.
  RWDBStatus st = Describe_i(table, columns);
  if (!st.isValid()) return st;
  if (values.size() != columns.size()) {
    return RWDBStatus(RWDBStatus::invalidUsage,
                      "insert into " + table + ": " + std::to_string(values.size()) +
                          " values given for " + std::to_string(columns.size()) + " columns");
  }
  std::string sql = "INSERT INTO " + InsertTarget(table) + " VALUES (";
  // For example three columns give "VALUES (?,?,?)".
  for (std::size_t i = 0; i < columns.size(); ++i) sql += i == 0 ? "?" : ",?";
  sql += ")";
  // Inside an open transaction this is a savepoint, so a failure undoes only these rows and not
  // the caller's earlier work.
  ScopedSavepoint unit(Runner_i(), InTransaction_i(), BeginForWrites(), "tessel_insert");
  if (!unit.status().isValid()) return unit.status();
  st = InsertRows_i(sql, values, rows);
  if (!st.isValid()) {
    unit.Rollback();
    return st;
  }
  st = unit.Commit();
  // rowCount is set only after the unit has been kept.
  if (st.isValid()) out.rowCount = static_cast<long>(rows);
  return st;
}

// --- under the session lock --------------------------------------------------

ScopedSavepoint::Runner Session::Runner_i() {
  // The lambda captures this, so the runner must not outlive the session. It runs under the lock
  // its caller already holds.
  return [this](const std::string& sql) { return Simple_i(sql); };
}

RWDBStatus Session::ExecParams_i(const std::string& sql, const std::vector<RWDBValue>& params,
                                 ResultData& out) {
  // RunBound_i requires parameters; without them the text goes through the dialect reading.
  if (params.empty()) return ExecuteText_i(sql, out);
  return RunBound_i(sql, params, out);
}

RWDBStatus Session::ExecuteText_i(const std::string& sql, ResultData& out) {
  // A call or a plain statement run before skips the dialect reading.
  RWDBStatus kept;
  if (RunShaped_i(sql, out, kept)) return kept;
  if (RunKept_i(sql, out, kept)) return kept;
  std::string text = RewriteDialect(sql, SessionIdCall());
  RWDBStatus status;  // a procedure's warning stays unless a later statement fails
  std::size_t pos = SkipSpace(text, 0);
  // A server takes a batch that starts with a procedure's name as its call.
  if (pos < text.size() && Classify(text, pos) == Lead::kSql && StartsWithProcedure(text, pos)) {
    // For example "myproc 1, 2" becomes "exec myproc 1, 2" when myproc is registered, and is then
    // read as a call.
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
        // A warning is kept and reading goes on.
        if (!st.isValid()) status = st;
        break;
      }
      case Lead::kBlock: {
        std::vector<Piece> pieces;
        if (!ParseBlock(text, pos, pieces, end, error)) return SyntaxError(error);
        // A block is one unit, as on Oracle: a failing statement undoes the
        // ones before it.
        ScopedSavepoint unit(Runner_i(), InTransaction_i(), BeginForWrites(), "tessel_block");
        if (!unit.status().isValid()) return unit.status();
        for (const Piece& p : pieces) {
          std::size_t ignored = 0;
          RWDBStatus st =
              p.isCall ? RunCall_i(p.call, out) : RunStatement_i(p.sql, 0, ignored, nullptr, out);
          if (IsFailure(st)) {
            unit.Rollback();
            return st;
          }
          if (!st.isValid()) status = st;
        }
        RWDBStatus done = unit.Commit();
        if (!done.isValid()) return done;
        break;
      }
      case Lead::kSql: {
        // The original text is the key only when this statement starts the text; the rewritten
        // text is not used as the key.
        RWDBStatus st = RunStatement_i(text, pos, end, pos == 0 ? &sql : nullptr, out);
        if (!st.isValid()) return st;
        break;
      }
    }
    // SkipSpace also steps over ';' separators between statements.
    pos = SkipSpace(text, end);
  }
  // Either a valid status or the last warning seen.
  return status;
}

bool Session::RunShaped_i(const std::string& sql, ResultData& out, RWDBStatus& status) {
  const std::size_t kMaxShapes = 256;  // texts the callers compose, not data
  // The check ignores case; `| 0x20` lower-cases ASCII letters, so "EXEC " and "exec " both pass.
  if (sql.size() < 5 || (sql[0] | 0x20) != 'e' || (sql[1] | 0x20) != 'x' ||
      (sql[2] | 0x20) != 'e' || (sql[3] | 0x20) != 'c' || sql[4] != ' ') {
    return false;
  }
  // Kept per thread so that a hit allocates nothing for the scan.
  thread_local std::string shape;
  thread_local std::vector<long long> values;
  // For example "exec p 5,-3" gives the shape "exec p #,#" and the values {5, -3}. Texts that
  // differ only in their integers share one entry.
  if (!CallShape(sql, shape, values)) return false;
  Call c;
  auto it = shapes_.find(shape);
  if (it != shapes_.end()) {
    // On a hit the cached name is used and the arguments are taken from this text's own integers.
    c.name = it->second;
  } else {
    // Learn the shape from a full reading of this text.
    const std::string text = RewriteDialect(sql, SessionIdCall());
    std::size_t end = 0;
    std::string error;
    // A shape is learned only when the full reading is a single exec call whose arguments are
    // exactly the integers CallShape found. Any other text falls back to the normal path.
    if (Classify(text, 0) != Lead::kExec || !ParseExec(text, 0, c, end, error) ||
        SkipSpace(text, end) != text.size() || c.args.size() != values.size()) {
      return false;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (!(c.args[i] == RWDBValue(values[i]))) return false;
    }
    // At 256 shapes the whole cache is dropped, not one entry.
    if (shapes_.size() >= kMaxShapes) shapes_.clear();
    shapes_.emplace(shape, c.name);
  }
  c.args.clear();
  c.args.reserve(values.size());
  for (long long v : values) c.args.emplace_back(v);
  // True even when the call fails; `status` holds the outcome.
  status = RunCall_i(c, out);
  return true;
}

bool Session::StartsWithProcedure(const std::string& text, std::size_t pos) const {
  std::size_t end = pos;
  // The word ends at a blank, ';', '(' or a quote.
  while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) &&
         text[end] != ';' && text[end] != '(' && text[end] != '\'')
    ++end;
  const std::string name = NormalizeName(text.substr(pos, end - pos));
  if (name.empty()) return false;
  ProcEntry entry;
  // Only whether the lookup succeeds matters; the entry is discarded.
  return FindProcedure(ProcKey(name, mainName_), name, &entry).isValid();
}

const Session::Resolved* Session::Resolve_i(const std::string& name, RWDBStatus& status) {
  const unsigned long generation = RegistryGeneration();
  auto it = resolved_.find(name);
  // A registry change bumps its generation, so stale entries are refreshed here when next used
  // rather than purged.
  if (it != resolved_.end() && it->second.generation == generation) return &it->second;
  Resolved r;
  status = FindProcedure(ProcKey(name, mainName_), name, &r.entry);
  if (!status.isValid()) return nullptr;
  r.generation = generation;
  r.normalized = NormalizeName(name);
  // Past the limit the whole cache is cleared, which also invalidates pointers returned before.
  if (resolved_.size() >= kResolvedLimit) resolved_.clear();
  return &(resolved_[name] = std::move(r));
}

RWDBStatus Session::Call_i(const std::string& name, const std::vector<ProcArg>& args,
                           CallOutcome& out) {
  RWDBStatus st;
  const Resolved* resolved = Resolve_i(name, st);
  if (resolved == nullptr) return st;
  // Copies: the procedure may call others and so change the cache.
  const ProcEntry entry = resolved->entry;
  const std::string normalized = resolved->normalized;
  // A standalone procedure called outside a transaction runs its statements
  // as they come; any other call is one unit.
  std::optional<ScopedSavepoint> unit;
  const bool nested = InTransaction_i();
  if (nested || !entry.standalone) {
    // A procedure marked as writing opens with the engine's write begin; any other opens with a
    // plain "BEGIN". Inside a transaction both become "SAVEPOINT tessel_call".
    unit.emplace(Runner_i(), nested, entry.writes ? BeginForWrites() : "BEGIN", "tessel_call");
    if (!unit->status().isValid()) return unit->status();
  }
  CallContext ctx(*this, normalized, args);
  int rv = 0;
  // An exception is turned into a failure of the context, so the unit is still undone below.
  try {
    rv = entry.fn(ctx);
  } catch (const std::exception& e) {
    ctx.fail(std::string("exception: ") + e.what());
  } catch (...) {
    ctx.fail("unknown exception");
  }
  if (!ctx.failed() && unit) {
    st = unit->Commit();
    // Commit has already undone the unit on failure, so the Rollback below is a no-op for this
    // case.
    if (!st.isValid()) ctx.fail(st.message().std());
  }
  if (ctx.failed()) {
    if (unit) unit->Rollback();
    RWDBStatus failure(RWDBStatus::applicationError,
                       "procedure " + normalized + " failed: " + ctx.failure());
    // The first failing statement says why: a lock wait or a lost session
    // keeps its code, and the engine's fields go with the failure.
    const RWDBStatus& cause = ctx.cause();
    if (cause.errorCode() == RWDBStatus::busyTimeout ||
        cause.errorCode() == RWDBStatus::notConnected) {
      // Only the code changes; the "procedure … failed" message stays.
      failure.setError(cause.errorCode(), failure.message());
    }
    failure.setVendor(cause.vendorError1(), cause.vendorError2(), cause.vendorMessage1(),
                      cause.vendorMessage2());
    return failure;
  }
  // Result tables, outputs and the return value are handed over only when the call succeeded.
  out.result.tables.Append(std::move(ctx.tables()));
  out.outputs = ctx.Outputs();
  out.returnValue = RWDBValue(rv);
  // A warning is returned as serverMessage, which IsFailure does not count as a failure.
  if (!ctx.warning().empty()) return RWDBStatus(RWDBStatus::serverMessage, ctx.warning());
  return RWDBStatus();
}

RWDBStatus Session::RunCall_i(const Call& c, ResultData& out) {
  std::vector<ProcArg> args;
  for (const RWDBValue& v : c.args) args.push_back(ProcArg{v, false});
  CallOutcome co;
  RWDBStatus st = Call_i(c.name, args, co);
  // Call_i appends tables only on success, so a failed call adds nothing here.
  out.tables.Append(std::move(co.result.tables));
  return st;
}

RWDBStatus EngineDatabase::findProcedure(const std::string& name) const {
  // Resolves in this database's own name rather than in a session's.
  return FindProcedure(ProcKey(name, dbName_), name, nullptr);
}

RWDBStatus KeepIfItConnects(std::shared_ptr<DatabaseImpl> db, std::shared_ptr<DatabaseImpl>& out) {
  std::shared_ptr<ConnectionImpl> probe;
  // The probe session is released when this function returns; only success of the connect matters.
  RWDBStatus status = db->connect(RWDBEnvironmentHandle(), probe);
  if (status.isValid()) out = std::move(db);
  return status;
}

}  // namespace rwdb
