/*
 * Implements the connection holder and the call shapes declared in call_shapes.h, along with the
 * helpers CFrameStoreProc shares. Each shape holds a MyDBConnectionGuard for one operation, builds
 * the procedure under its qualified name and lets the caller's Binder push the inputs. It then
 * either goes through ExecDBStoredProc (shapes P and O) or executes directly (D, QD) and hands
 * each result table to the caller's function. Failures become codes through GetDBErrCode, are
 * traced with the caller's tag and step, and are returned, with 0 for success.
 */
#include <tessel/storeproc.h>

#include <tessel/db.h>
#include <tessel/strutil.h>
#include <tessel/trace.h>

#include <exception>
#include <functional>
#include <string>

#include "call_shapes.h"
#include <tessel/platform/log/output_string.h>

// ExecDBStoredProc looks for this separator in an out-SQL; when it is present, the text holds
// several statements that it leaves unrun.
const char* const CFrameStoreProc::SPLICT_STR = "/";

namespace Tessel {
namespace storeproc {

// The pool argument is ignored and the inner guard gets a null pool. m_pConnection points into
// that guard, so it is valid only while m_pGuard lives.
MyDBConnectionGuard::MyDBConnectionGuard(CMCDBPool* /*pool*/)
    : m_pGuard(std::make_unique<CDBConnectionGuard>(static_cast<CDBConnectionPool*>(nullptr))) {
  m_pConnection = &m_pGuard->Connection();
}

// The Oracle cleanup must run on the connection before the inner guard is released, because the
// pointer means nothing afterwards. Every exception is caught so that destruction never throws.
MyDBConnectionGuard::~MyDBConnectionGuard() {
  try {
    if (IsOracle()) {
      // Spelled in two pieces as the give-back statement has always been.
      const std::string sql = std::string("begin MCDB") + ".sp_truncatetmptable; end;";
      RWDBResult r = m_pConnection->executeSql(sql);
      if (GetDBErrCode(r, sql.c_str()) != 0) Trace("~MyDBConnectionGuard() executeSql error");
    }
  } catch (...) {
    Trace("~MyDBConnectionGuard() catch an unknown exception!");
  }
  try {
    // The release is in its own try block, so the connection is still given back when the cleanup
    // threw.
    m_pGuard.reset();
  } catch (...) {
    Trace("~MyDBConnectionGuard() catch an unknown exception!");
  }
  m_pConnection = nullptr;
}

bool IsOracle() { return GetDbType() == DB_ORACLE; }

std::string Qualified(const std::string& name) { return CombineDbNameObject("MCDB", name); }

std::string ExecOf(const std::string& name, const std::string& args) {
  // ExecOf("p_X", "5") gives "exec " + Qualified("p_X") + " 5"; with empty args no trailing blank
  // is added.
  return "exec " + Qualified(name) + (args.empty() ? "" : " " + args);
}

void NoArgs(RWDBStoredProc&) {}

void LogFailure(const char* tag, const char* step, unsigned long code) {
  // The code is printed through an int cast, so values above INT_MAX show as negative numbers.
  Trace("%s %s error:%d", tag, step, static_cast<int>(code));
}

void BindOptional(RWDBStoredProc& proc, const RWCString* value) {
  // A null pointer binds an empty RWDBValue in its place, so the parameters that follow keep their
  // positions.
  if (value != nullptr) {
    proc << *value;
  } else {
    proc << RWDBValue();
  }
}

void BindOptional(RWDBStoredProc& proc, const unsigned short* value) {
  if (value != nullptr) {
    proc << *value;
  } else {
    proc << RWDBValue();
  }
}

unsigned long CallProc(const char* proc, const char* tag, const Binder& bind, RWDBValue* retValue,
                       RWDBResult* result, const char* step) {
  MyDBConnectionGuard holder(CMCDBPool::Instance());
  RWDBConnection& conn = holder.Connection();
  RWDBStoredProc sp = conn.database().storedProc(Qualified(proc));
  bind(sp);
  // The out-SQL stays empty, so ExecDBStoredProc never runs a second statement for this shape. The
  // procedure's own result ends up in `local` when the caller passes no `result`.
  const RWCString outSql;
  RWDBResult local;
  RWDBResult& into = result != nullptr ? *result : local;
  const unsigned long rc = CFrameStoreProc::ExecDBStoredProc(conn, sp, outSql, into, retValue);
  if (rc != 0) LogFailure(tag, step, rc);
  return rc;
}

namespace {

using AfterExecute = std::function<unsigned long(RWDBStoredProc& proc, RWDBResult& result)>;

// Binds and executes `proc` directly, logging a failure with `step`; then
// `then` gets the procedure and its result while the connection is held.
unsigned long ExecuteDirect(const char* proc, const char* tag, const char* step,
                            const Binder& bind, const AfterExecute& then) {
  // Direct execution bypasses ExecDBStoredProc: it does no return-value tracing and never uses an
  // out-SQL. `then` runs while the connection is held, so result tables must be read inside it.
  MyDBConnectionGuard holder(CMCDBPool::Instance());
  RWDBConnection& conn = holder.Connection();
  const std::string name = Qualified(proc);
  RWDBStoredProc sp = conn.database().storedProc(name);
  bind(sp);
  RWDBResult r = sp.execute(conn);
  const unsigned long rc = GetDBErrCode(r, name.c_str());
  if (rc != 0) {
    LogFailure(tag, step, rc);
    return rc;
  }
  return then(sp, r);
}

unsigned long EachTable(RWDBResult& result, const TableFn& fn) {
  std::size_t index = 0;
  // `index` counts tables from 0. The first non-zero result from `fn` stops the loop, and the
  // tables after it are never read.
  for (RWDBTable t = result.table(); t.isValid(); t = result.table()) {
    const unsigned long rc = fn(index++, t);
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace

unsigned long DirectProc(const char* proc, const char* tag, const char* step, const Binder& bind,
                         RWDBValue* retValue) {
  return ExecuteDirect(proc, tag, step, bind, [retValue](RWDBStoredProc& sp, RWDBResult&) {
    if (retValue != nullptr) {
      // The output parameters must be fetched before returnValue() gives the procedure's value;
      // without `retValue` nothing is fetched.
      sp.fetchReturnParams();
      *retValue = sp.returnValue();
    }
    return 0UL;
  });
}

unsigned long DirectQuery(const char* proc, const char* tag, const char* step, const Binder& bind,
                          const TableFn& fn) {
  return ExecuteDirect(proc, tag, step, bind,
                       [&fn](RWDBStoredProc&, RWDBResult& r) { return EachTable(r, fn); });
}

unsigned long ExecQuery(const std::string& sql, const char* tag, const TableFn& fn) {
  MyDBConnectionGuard holder(CMCDBPool::Instance());
  RWDBResult r = holder.Connection().executeSql(sql);
  const unsigned long rc = GetDBErrCode(r, sql.c_str());
  if (rc != 0) {
    LogFailure(tag, "oConn.executeSql", rc);
    return rc;
  }
  return EachTable(r, fn);
}

unsigned long ExecText(const std::string& sql, const char* tag, const TableReader& read) {
  // Each table reports 0, so only a failure of the statement itself can reach the caller.
  return ExecQuery(sql, tag, [&read](std::size_t index, RWDBTable& table) {
    RWDBReader reader = table.reader();
    read(index, reader);
    return 0UL;
  });
}

unsigned long OracleQuery(const char* proc, const char* tag, const Binder& bind,
                          const TableFn& fn, const char* tableStep) {
  MyDBConnectionGuard holder(CMCDBPool::Instance());
  RWDBConnection& conn = holder.Connection();
  RWDBStoredProc sp = conn.database().storedProc(Qualified(proc));
  bind(sp);
  RWCString outSql;
  // On Oracle, the out-SQL is bound last as an output parameter, and ExecDBStoredProc runs the
  // query it returns and replaces `r` with that query's result. Elsewhere it stays empty, and `r`
  // keeps the procedure's own result.
  if (IsOracle()) sp << &outSql;
  RWDBResult r;
  unsigned long rc = CFrameStoreProc::ExecDBStoredProc(conn, sp, outSql, r, nullptr);
  if (rc != 0) {
    LogFailure(tag, "ExecDBStoredProc", rc);
    return rc;
  }
  RWDBTable t = r.table();
  // The first table's status is checked before `fn` sees it, and only that one table is read.
  rc = GetDBErrCode(t.status(), tag);
  if (rc != 0) {
    LogFailure(tag, tableStep, rc);
    return rc;
  }
  return fn(0, t);
}

}  // namespace storeproc
}  // namespace Tessel

using Tessel::GetDBErrCode;
using Tessel::Trace;

unsigned long CFrameStoreProc::ExecDBStoredProc(const RWDBConnection& oConn,
                                                RWDBStoredProc& storeProc, const RWCString& outSql,
                                                RWDBResult& result, RWDBValue* retValue) {
  const std::string procName = storeProc.name().std();
  const std::string tag = "[ExecDBStoredProc:" + procName + "]";

  // The steps run in a fixed order: execute, fetch the output parameters, then read the return
  // value, and only then run the out-SQL, which the procedure has filled in through those
  // parameters.
  result = storeProc.execute(oConn);
  unsigned long rc = GetDBErrCode(result, outSql.data());
  if (rc != 0) {
    Trace("%s %s error:%d", tag.c_str(), "storeProc.execute", static_cast<int>(rc));
    return rc;
  }

  rc = GetDBErrCode(storeProc.fetchReturnParams(), outSql.data());
  if (rc != 0) {
    Trace("%s %s error:%d", tag.c_str(), "storeProc.fetchReturnParams()", static_cast<int>(rc));
    return rc;
  }

  if (retValue != nullptr) {
    *retValue = storeProc.returnValue();
  } else {
    const RWDBValue rv = storeProc.returnValue();
    // When the caller takes no return value, a non-zero, non-null value is only traced; it is not
    // turned into a failure code.
    if (rv.asInt() != 0 && !rv.isNull())
      Trace("[ExecDBStoredProc] Proc[%s] return = %d", procName.c_str(), rv.asInt());
  }

  // With no out-SQL, `result` keeps the procedure's own result.
  if (outSql.length() == 0) {
    Tessel::TraceInfo("[ExecDBStoredProc] Proc[%s] outSql = null", procName.c_str());
    return 0;
  }
  // When the text contains the separator, nothing is run and `result` still holds the procedure's
  // result.
  if (outSql.std().find(SPLICT_STR) != std::string::npos) {
    // The caller splits and runs the statements itself.
    Tessel::TraceInfo("[ExecDBStoredProc] multi result sql:%s", outSql.data());
    return 0;
  }

  // `result` is replaced here, so the caller sees only the out-SQL's tables, not the procedure's.
  result = oConn.executeSql(outSql);
  rc = GetDBErrCode(result, outSql.data());
  if (rc != 0) {
    Trace("%s %s error:%d", "[ExecDBStoredProc]", "oConn.executeSql", static_cast<int>(rc));
    return rc;
  }
  return 0;
}

void CFrameStoreProc::Log(const std::string& text) { QuorvOutputString(text, 1, 1); }

std::string CFrameStoreProc::toDbString(const RWCString& text) {
  // Each single quote is doubled and the whole text is wrapped in quotes: ab'c becomes 'ab''c',
  // and an empty text becomes ''.
  std::string out = "'";
  for (char ch : text.std()) {
    if (ch == '\'') out += '\'';
    out += ch;
  }
  return out + "'";
}

int CFrameStoreProc::Split(std::vector<std::string>& out, const std::string& text,
                           const std::string& separators) {
  // The return value is whatever Tessel::Split returns for the same arguments.
  return Tessel::Split(out, text, separators);
}
