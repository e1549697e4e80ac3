// The connection holder and the call shapes shared by the registry
// operations of CFrameStoreProc.
#ifndef TESSEL_STOREPROC_CALL_SHAPES_H_
#define TESSEL_STOREPROC_CALL_SHAPES_H_

#include <tessel/db.h>
#include <tessel/storeproc.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace Tessel {
namespace storeproc {

// Holds one registry connection for an operation.  On Oracle, giving it
// back first empties the session's staging rows ("sp_truncatetmptable").
class MyDBConnectionGuard {
 public:
  // The pool is not used: the connection comes from the database engine.
  explicit MyDBConnectionGuard(CMCDBPool* pool);
  ~MyDBConnectionGuard();
  MyDBConnectionGuard(const MyDBConnectionGuard&) = delete;
  MyDBConnectionGuard& operator=(const MyDBConnectionGuard&) = delete;

  RWDBConnection& Connection() { return *m_pConnection; }

 private:
  RWDBConnection* m_pConnection = nullptr;
  std::unique_ptr<CDBConnectionGuard> m_pGuard;
};

using Binder = std::function<void(RWDBStoredProc&)>;
// Binds nothing: for procedures without inputs.
void NoArgs(RWDBStoredProc& proc);
// Reads one result table; `index` counts the tables from 0.
using TableReader = std::function<void(std::size_t index, RWDBReader& reader)>;
// As TableReader, but a non-zero result stops the reading and becomes the
// operation's result.
using TableFn = std::function<unsigned long(std::size_t index, RWDBTable& table)>;

bool IsOracle();
// "MCDB..name" or "MCDB.name".
std::string Qualified(const std::string& name);
// "exec <qualified name>", then a blank and `args` when there are any.
std::string ExecOf(const std::string& name, const std::string& args = std::string());
// Logs "<tag> <step> error:<code>".
void LogFailure(const char* tag, const char* step, unsigned long code);

// Binds the value, or a null value for an absent one.
void BindOptional(RWDBStoredProc& proc, const RWCString* value);
void BindOptional(RWDBStoredProc& proc, const unsigned short* value);

// Shape P: binds, runs through ExecDBStoredProc with an empty out-SQL and
// hands the return value to `retValue` when given.  The procedure's result
// goes to `result` when given; a failure is logged with `step`.
unsigned long CallProc(const char* proc, const char* tag, const Binder& bind,
                       RWDBValue* retValue = nullptr, RWDBResult* result = nullptr,
                       const char* step = "ExecDBStoredProc");

// Shape D: binds, executes directly (failure logged with `step`), then
// fetches the outputs and the return value when `retValue` is given.
unsigned long DirectProc(const char* proc, const char* tag, const char* step, const Binder& bind,
                         RWDBValue* retValue = nullptr);

// Shape QD: binds, executes directly (failure logged with `step`) and reads
// every result table.
unsigned long DirectQuery(const char* proc, const char* tag, const char* step, const Binder& bind,
                          const TableFn& fn);

// Shape QE: runs `sql` (failure logged "oConn.executeSql") and reads every
// result table in turn.
unsigned long ExecQuery(const std::string& sql, const char* tag, const TableFn& fn);
unsigned long ExecText(const std::string& sql, const char* tag, const TableReader& read);

// Shape O: binds the inputs and, on Oracle, the out-SQL last; runs through
// ExecDBStoredProc and reads the first table of the result (on Oracle, the
// out-SQL's).  A failing table is logged with `tableStep`.
unsigned long OracleQuery(const char* proc, const char* tag, const Binder& bind,
                          const TableFn& fn, const char* tableStep = "RWDBResult.table()");

}  // namespace storeproc
}  // namespace Tessel

#endif  // TESSEL_STOREPROC_CALL_SHAPES_H_
