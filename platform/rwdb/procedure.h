// Stored procedures of the embedded engine: C++ functions registered under
// qualified names ("MCDB.ip_GetDevId"; "MCDB..ip_GetDevId" is the same name,
// and names match ignoring case).
//
// A procedure gets its arguments (inputs, and output slots carrying their
// current values), may run statements on the calling connection, adds any
// number of result tables, sets output values and returns its return value.
// It fails by calling fail() (or by throwing); its changes are then undone
// and the caller's status carries the message.
//
//   RWDBRegisterProcedure("MCDB.ip_Add", [](RWDBProcContext& c) {
//     c.setOutput(2, RWDBValue(c.arg(0).asLong() + c.arg(1).asLong()));
//     return 0;
//   });
#ifndef TESSEL_PLATFORM_RWDB_PROCEDURE_H_
#define TESSEL_PLATFORM_RWDB_PROCEDURE_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <tessel/platform/rwdb/column.h>
#include <tessel/platform/rwdb/status.h>
#include <tessel/platform/rwdb/value.h>

// Rows fetched inside a procedure.
struct RWDBProcRows {
  std::vector<RWDBColumn> columns;
  std::vector<std::vector<RWDBValue>> rows;
};

class RWDBProcContext {
 public:
  virtual ~RWDBProcContext() = default;

  // The registered name and the database the call came from.
  virtual const std::string& name() const = 0;
  virtual const std::string& dbName() const = 0;
  // @@SPID of the calling session.
  virtual long sessionId() const = 0;

  // Arguments in binding order; a null value beyond the last.
  virtual std::size_t numArgs() const = 0;
  virtual const RWDBValue& arg(std::size_t i) const = 0;
  virtual bool isOutput(std::size_t i) const = 0;
  // Sets the value an output parameter hands back; ignored for inputs.
  virtual void setOutput(std::size_t i, const RWDBValue& value) = 0;

  // Runs one statement whose '?' markers are bound to `params`, on the
  // calling connection and inside the call's transaction.  Its rows go to
  // `rows` when given.
  virtual RWDBStatus exec(const std::string& sql, const std::vector<RWDBValue>& params = {},
                          RWDBProcRows* rows = nullptr) = 0;
  // Runs one statement and hands its rows to the caller as the next result
  // table (also when it has none).
  virtual RWDBStatus select(const std::string& sql, const std::vector<RWDBValue>& params = {}) = 0;
  // Adds a result table built by the procedure.
  virtual void addTable(const RWDBProcRows& table) = 0;
  // Rows changed by the last insert, update or delete the call ran.
  virtual long changes() const = 0;

  // Ends the call as failed with `message` once the procedure returns.
  virtual void fail(const std::string& message) = 0;
  // A warning for the caller (status code 6); the call still succeeds.
  virtual void warn(const std::string& message) = 0;
};

// Returns the procedure's return value.
using RWDBProcedure = std::function<int(RWDBProcContext&)>;

// Registers (or replaces) a procedure.  Returns false for an empty name or
// an empty function.  A call runs in a transaction of its own (a savepoint
// inside an open one); `writes` takes the write lock at its start, so that a
// procedure that reads and then writes never meets a lock it cannot wait
// for.  Pass false for procedures that only read.
//
// `standalone`: every statement the procedure runs is whole by itself (one
// statement, or statements that leave nothing half done between them).
// Called outside a transaction it then opens none: each statement commits
// on its own, and a call costs no round trips of transaction control.
// Procedures that only read are treated so whatever `standalone` says.
bool RWDBRegisterProcedure(const std::string& qualifiedName, RWDBProcedure procedure,
                           bool writes = true, bool standalone = false);
// Removes a procedure; true when one was registered under that name.
bool RWDBUnregisterProcedure(const std::string& qualifiedName);
// True when a procedure of that name is registered.
bool RWDBHasProcedure(const std::string& qualifiedName);

#endif  // TESSEL_PLATFORM_RWDB_PROCEDURE_H_
