// A stored procedure of a database.
//
//   RWDBStoredProc p = conn.database().storedProc("MCDB..ip_GetDevId");
//   unsigned long id = 0;
//   p << 3 << RWCString("ne") << &id;        // two inputs, one output
//   RWDBResult r = p.execute(conn);          // result tables in r.table()
//   p.fetchReturnParams();                   // writes id
//   int rc = p.returnValue().asInt();
//
// Each operator<< binds the next parameter: a value is an input; a pointer
// is an output whose current value is passed in as well (in/out) and whose
// target is written by fetchReturnParams().  The pointed-to objects must
// outlive that call.  A handle: copies share bindings and outputs.
#ifndef TESSEL_PLATFORM_RWDB_STORED_PROC_H_
#define TESSEL_PLATFORM_RWDB_STORED_PROC_H_

#include <cstddef>
#include <memory>

#include <tessel/platform/rwdb/connection.h>
#include <tessel/platform/rwdb/database.h>
#include <tessel/platform/rwdb/result.h>
#include <tessel/platform/rwdb/status.h>
#include <tessel/platform/rwdb/value.h>

namespace rwdb {
struct ProcState;
}

class RWDBStoredProc {
 public:
  // Not valid.
  RWDBStoredProc();
  ~RWDBStoredProc();
  RWDBStoredProc(const RWDBStoredProc&);
  RWDBStoredProc& operator=(const RWDBStoredProc&);

  // True when the database has the procedure.
  bool isValid() const;
  // procNotFound with a message naming the procedure when not valid; after
  // execute(), the status of the last execution.
  RWDBStatus status() const;
  // The name as given to storedProc().
  RWCString name() const;

  // Inputs.
  RWDBStoredProc& operator<<(char v);
  RWDBStoredProc& operator<<(unsigned char v);
  RWDBStoredProc& operator<<(short v);
  RWDBStoredProc& operator<<(unsigned short v);
  RWDBStoredProc& operator<<(int v);
  RWDBStoredProc& operator<<(unsigned int v);
  RWDBStoredProc& operator<<(long v);
  RWDBStoredProc& operator<<(unsigned long v);
  RWDBStoredProc& operator<<(long long v);
  RWDBStoredProc& operator<<(float v);
  RWDBStoredProc& operator<<(double v);
  RWDBStoredProc& operator<<(const char* v);
  RWDBStoredProc& operator<<(const RWCString& v);
  RWDBStoredProc& operator<<(const RWDate& v);
  RWDBStoredProc& operator<<(const RWDBDateTime& v);
  RWDBStoredProc& operator<<(const RWDBBlob& v);
  // A default-constructed RWDBValue binds a NULL.
  RWDBStoredProc& operator<<(const RWDBValue& v);

  // Outputs (in/out).
  RWDBStoredProc& operator<<(short* out);
  RWDBStoredProc& operator<<(unsigned short* out);
  RWDBStoredProc& operator<<(int* out);
  RWDBStoredProc& operator<<(unsigned int* out);
  RWDBStoredProc& operator<<(long* out);
  RWDBStoredProc& operator<<(unsigned long* out);
  RWDBStoredProc& operator<<(double* out);
  RWDBStoredProc& operator<<(RWCString* out);
  RWDBStoredProc& operator<<(RWDBDateTime* out);
  RWDBStoredProc& operator<<(RWDBValue* out);

  // Number of parameters bound so far.
  std::size_t entries() const;
  // Drops every binding (the procedure can then be bound and run again).
  void clearBindings();

  // Runs the procedure on `conn` with the bound parameters.  The result
  // holds the procedure's result tables; its status fails for an invalid
  // procedure, a placeholder connection or a failure inside the procedure
  // (whose changes are then undone).
  RWDBResult execute(const RWDBConnection& conn);
  // Runs on a connection of its own.
  RWDBResult execute();

  // Writes the output values of the last execution to the bound pointers.
  // Fails with invalidUsage when nothing was executed successfully.
  RWDBStatus fetchReturnParams();
  // The return value of the last execution (a null value before one).
  RWDBValue returnValue() const;
  // The output value of parameter `i` of the last execution (a null value
  // for inputs and out of range).
  RWDBValue outputValue(std::size_t i) const;

  // Driver side.
  RWDBStoredProc(const RWDBDatabase& db, const RWCString& name, const RWDBStatus& status);

 private:
  RWDBStoredProc& Bind(const RWDBValue& v);
  template <typename T>
  RWDBStoredProc& BindOut(T* out);

  std::shared_ptr<rwdb::ProcState> state_;
};

#endif  // TESSEL_PLATFORM_RWDB_STORED_PROC_H_
