// A small stand-in for the SQLAPI++ client used by stand-alone probes: a
// data source hands out connections, a command runs one statement, and
// failures are thrown as SAException values.
//
//   SADataSource ds(service, dbName, user, password, clientType, "", 0);
//   SAPooledConnection conn = ds.GetPooledConnection(SA_AutoCommitOn, true);
//   if (conn->isConnected()) {
//     try { SACommand(conn.get(), "select 1").Execute(); }
//     catch (SAException& e) { ... e.ErrText() ... }
//   }
//
// The service name picks the engine (rwdb::AccessLibOfService): a libpq
// connection string opens the PostgreSQL engine, a folder of database files
// the embedded one.
#ifndef TESSEL_PLATFORM_RWDB_SQLAPI_H_
#define TESSEL_PLATFORM_RWDB_SQLAPI_H_

#include <memory>
#include <string>

#include <tessel/platform/rwdb/connection.h>

enum SAAutoCommit_t { SA_AutoCommitUnknown = -1, SA_AutoCommitOff = 0, SA_AutoCommitOn = 1 };

// Text of the client: converts to const char* for printf-style callers.
class SAString {
 public:
  SAString() = default;
  SAString(const char* text) : s_(text != nullptr ? text : "") {}  // NOLINT(runtime/explicit)
  SAString(const std::string& text) : s_(text) {}                  // NOLINT(runtime/explicit)
  operator const char*() const { return s_.c_str(); }
  const std::string& str() const { return s_; }
  // The characters, writable; grown to at least `minLength` (so that a
  // holder of a secret can overwrite it in place).
  char* GetBuffer(int minLength) {
    if (minLength > 0 && s_.size() < static_cast<std::size_t>(minLength))
      s_.resize(static_cast<std::size_t>(minLength));
    return &s_[0];
  }
  std::size_t GetLength() const { return s_.size(); }
  bool IsEmpty() const { return s_.empty(); }

 private:
  std::string s_;
};

// What SACommand::Execute throws.
class SAException {
 public:
  SAException(const SAString& text, long nativeCode) : text_(text), code_(nativeCode) {}
  const SAString& ErrText() const { return text_; }
  long ErrNativeCode() const { return code_; }

 private:
  SAString text_;
  long code_;
};

class SAConnection {
 public:
  SAConnection() = default;
  explicit SAConnection(const RWDBConnection& conn) : conn_(conn) {}
  bool isConnected() const { return conn_.isValid(); }
  // Why the connection is not connected (ok when it is).
  RWDBStatus status() const { return conn_.status(); }
  const RWDBConnection& connection() const { return conn_; }

 private:
  RWDBConnection conn_;
};

// A connection handed out by a data source; copies share it.
class SAPooledConnection {
 public:
  SAPooledConnection() : conn_(std::make_shared<SAConnection>()) {}
  explicit SAPooledConnection(std::shared_ptr<SAConnection> conn) : conn_(std::move(conn)) {}
  SAConnection* operator->() const { return conn_.get(); }
  SAConnection& operator*() const { return *conn_; }
  SAConnection* get() const { return conn_.get(); }
  operator SAConnection*() const { return conn_.get(); }  // NOLINT(runtime/explicit)

 private:
  std::shared_ptr<SAConnection> conn_;
};

class SADataSource {
 public:
  // `options` and `flags` are accepted and not used; `clientType` 3 (SQL
  // Server) and 11 (Sybase) read LIKE patterns with bracket sets.  The user
  // and password are not kept.  A service name that is a libpq connection
  // string ("host=/run/pg dbname=reg") opens the PostgreSQL driver, any
  // other the SQLite driver.
  SADataSource(const SAString& serviceName, const SAString& dbName, const SAString& user,
               const SAString& password, int clientType, const SAString& options, int flags);

  // A new connection to the database; not connected (isConnected() false,
  // with the reason in status()) when the database cannot be opened.  Only
  // auto-commit is offered: `autoCommit` and `flag` are accepted and not used.
  SAPooledConnection GetPooledConnection(SAAutoCommit_t autoCommit, bool flag);

 private:
  std::string service_;
  std::string db_;
  int clientType_;
};

class SACommand {
 public:
  SACommand() = default;
  SACommand(SAConnection* conn, const SAString& text = SAString()) : conn_(conn), text_(text) {}
  void setConnection(SAConnection* conn) { conn_ = conn; }
  void setCommandText(const SAString& text) { text_ = text; }
  // Runs the text.  Throws SAException with the engine's message when there
  // is no connected connection or the statement fails.
  void Execute();

 private:
  SAConnection* conn_ = nullptr;
  SAString text_;
};

#endif  // TESSEL_PLATFORM_RWDB_SQLAPI_H_
