// The handle classes: RWDBManager, RWDBDatabase, RWDBConnection,
// RWDBResult and RWDBTable over the driver objects.
#include <ace/Guard_T.h>
#include <ace/Thread_Mutex.h>

#include <cctype>
#include <map>

#include <tessel/platform/rwdb/driver.h>
#include <tessel/platform/rwdb/engines.h>
#include <tessel/platform/rwdb/inserter.h>
#include <tessel/platform/rwdb/manager.h>
#include <tessel/platform/rwdb/reader.h>
#include <tessel/platform/rwdb/result.h>
#include <tessel/platform/rwdb/sql_dialect.h>
#include <tessel/platform/rwdb/stored_proc.h>
#include <tessel/platform/rwdb/table.h>

namespace {

// This message is shared by every not-connected status built below.
const char kNotOpen[] = "connection is not open";

// Process-wide registry of drivers, seeded with the built-ins. Put replaces an entry of the same
// name, so a registered driver overrides a built-in one. lock_ serializes Put and Find across
// threads.
class DriverTable {
 public:
  static DriverTable& Get() {
    // The function-local static is created once on first use, even when callers race.
    static DriverTable* table = new DriverTable;  // lives to the end of the process
    return *table;
  }
  void Put(const std::string& name, std::shared_ptr<rwdb::Driver> driver) {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    // Names are lower-cased on both Put and Find, so "SQLite" finds "sqlite".
    drivers_[rwdb::Lower(name)] = std::move(driver);
  }
  std::shared_ptr<rwdb::Driver> Find(const std::string& name) {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    auto it = drivers_.find(rwdb::Lower(name));
    return it == drivers_.end() ? nullptr : it->second;
  }

 private:
  DriverTable() : drivers_(rwdb::BuiltinDrivers()) {}
  ACE_Thread_Mutex lock_;
  std::map<std::string, std::shared_ptr<rwdb::Driver>> drivers_;
};

// A result with a status but no tables, so failed calls still hand back a result that explains
// why.
std::shared_ptr<rwdb::ResultData> FailedResult(const RWDBStatus& status) {
  auto data = std::make_shared<rwdb::ResultData>();
  data->status = status;
  return data;
}

}  // namespace

// --- RWDBManager -------------------------------------------------------------

RWDBDatabase RWDBManager::database(const RWCString& accessLib, const RWCString& serverName,
                                   const RWCString& user, const RWCString& password,
                                   const RWCString& dbName, const RWDBDatabaseCallback&) {
  // An unknown library fails with dbNotFound before any driver is called.
  std::shared_ptr<rwdb::Driver> driver = DriverTable::Get().Find(accessLib.std());
  if (!driver) {
    return RWDBDatabase(RWDBStatus(RWDBStatus::dbNotFound,
                                   "access library '" + accessLib.std() + "' is not available"),
                        dbName);
  }
  std::shared_ptr<rwdb::DatabaseImpl> impl;
  RWDBStatus status =
      driver->open(serverName.std(), user.std(), password.std(), dbName.std(), impl);
  // Success is judged by whether the driver filled impl. A driver that reports ok without an impl
  // gets a generic dbNotFound, so the handle never reads ok while it is unusable.
  if (!impl) {
    if (status.isValid()) status = RWDBStatus(RWDBStatus::dbNotFound, "database cannot be opened");
    return RWDBDatabase(status, dbName);
  }
  return RWDBDatabase(std::move(impl));
}

void RWDBManager::registerDriver(const RWCString& accessLib, std::shared_ptr<rwdb::Driver> driver) {
  DriverTable::Get().Put(accessLib.std(), std::move(driver));
}

// --- RWDBDatabase ------------------------------------------------------------

struct RWDBDatabase::State {
  std::shared_ptr<rwdb::DatabaseImpl> impl;
  RWDBStatus status;
  RWCString dbName;
  // The settings live in the shared state, so every copy sees changes made through
  // environmentHandle().
  RWDBMsSqlLibEnvironmentHandle env;
};

RWDBDatabase::RWDBDatabase() : state_(std::make_shared<State>()) {
  state_->status = RWDBStatus(RWDBStatus::invalidUsage, "database is not open");
}
RWDBDatabase::~RWDBDatabase() = default;
RWDBDatabase::RWDBDatabase(const RWDBDatabase&) = default;
RWDBDatabase& RWDBDatabase::operator=(const RWDBDatabase&) = default;

RWDBDatabase::RWDBDatabase(std::shared_ptr<rwdb::DatabaseImpl> impl)
    : state_(std::make_shared<State>()) {
  state_->impl = std::move(impl);
  // The name comes from the driver, while the failure constructor keeps the name that was
  // requested.
  if (state_->impl) state_->dbName = state_->impl->dbName();
}

RWDBDatabase::RWDBDatabase(const RWDBStatus& failure, const RWCString& dbName)
    : state_(std::make_shared<State>()) {
  state_->status = failure;
  state_->dbName = dbName;
}

const std::shared_ptr<rwdb::DatabaseImpl>& RWDBDatabase::impl() const { return state_->impl; }
// Both a driver object and an ok status are required.
bool RWDBDatabase::isValid() const { return state_->impl != nullptr && state_->status.isValid(); }
RWDBStatus RWDBDatabase::status() const { return state_->status; }
RWCString RWDBDatabase::dbName() const { return state_->dbName; }
RWCString RWDBDatabase::serverName() const {
  return state_->impl ? state_->impl->serverName() : std::string();
}
RWCString RWDBDatabase::accessLib() const {
  return state_->impl ? state_->impl->accessLib() : std::string();
}
RWDBEnvironmentHandle* RWDBDatabase::environmentHandle() const { return &state_->env; }

RWDBConnection RWDBDatabase::connection() const {
  // With no driver object, the connection carries the database's own failure status.
  if (!state_->impl) return RWDBConnection(state_->status, *this);
  std::shared_ptr<rwdb::ConnectionImpl> conn;
  RWDBStatus status = state_->impl->connect(state_->env, conn);
  // As in RWDBManager::database, success means conn was filled; the status alone is not trusted.
  if (!conn) return RWDBConnection(status, *this);
  return RWDBConnection(std::move(conn), *this);
}

RWDBStoredProc RWDBDatabase::storedProc(const RWCString& name) const {
  if (!state_->impl) return RWDBStoredProc(*this, name, state_->status);
  // The driver decides whether the name resolves; procNotFound becomes the procedure handle's
  // status.
  return RWDBStoredProc(*this, name, state_->impl->findProcedure(name.std()));
}

RWDBTable RWDBDatabase::table(const RWCString& name) const { return RWDBTable(*this, name); }

// --- RWDBConnection ----------------------------------------------------------

struct RWDBConnection::State {
  std::shared_ptr<rwdb::ConnectionImpl> impl;
  RWDBDatabase db;
  RWDBStatus status;
};

RWDBConnection::RWDBConnection() = default;
RWDBConnection::~RWDBConnection() = default;
RWDBConnection::RWDBConnection(const RWDBConnection&) = default;
RWDBConnection& RWDBConnection::operator=(const RWDBConnection&) = default;
RWDBConnection::RWDBConnection(RWDBConnection&&) noexcept = default;
RWDBConnection& RWDBConnection::operator=(RWDBConnection&&) noexcept = default;

// The state is const and shared, so every copy uses the same session and database handle.
RWDBConnection::RWDBConnection(std::shared_ptr<rwdb::ConnectionImpl> impl, const RWDBDatabase& db)
    : state_(std::make_shared<const State>(State{std::move(impl), db, RWDBStatus()})) {}

RWDBConnection::RWDBConnection(const RWDBStatus& failure, const RWDBDatabase& db) {
  RWDBStatus status = failure;
  // An ok status is replaced with notConnected, so a connection without a session never reports
  // ok.
  if (status.isValid()) status = RWDBStatus(RWDBStatus::notConnected, kNotOpen);
  state_ = std::make_shared<const State>(State{nullptr, db, std::move(status)});
}

const std::shared_ptr<rwdb::ConnectionImpl>& RWDBConnection::impl() const {
  // A static empty pointer lets a handle with no state still return a reference.
  static const std::shared_ptr<rwdb::ConnectionImpl> none;
  return state_ ? state_->impl : none;
}

bool RWDBConnection::isValid() const {
  // The driver is asked on every call, so a session that closed later turns the handle invalid.
  // isAlive below may also probe the server.
  return state_ != nullptr && state_->impl != nullptr && state_->impl->isOpen();
}
bool RWDBConnection::isAlive() const {
  return state_ != nullptr && state_->impl != nullptr && state_->impl->isAlive();
}
RWDBStatus RWDBConnection::status() const {
  if (state_ == nullptr) return RWDBStatus(RWDBStatus::notConnected, kNotOpen);
  // A session the server ended reads as not connected.
  if (state_->status.isValid() && state_->impl != nullptr && !state_->impl->isOpen())
    return RWDBStatus(RWDBStatus::notConnected, kNotOpen);
  return state_->status;
}
RWDBDatabase RWDBConnection::database() const {
  return state_ ? state_->db : RWDBDatabase();
}
long RWDBConnection::sessionId() const {
  return state_ && state_->impl ? state_->impl->sessionId() : 0;
}
bool RWDBConnection::inTransaction() const {
  return state_ && state_->impl ? state_->impl->inTransaction() : false;
}

RWDBResult RWDBConnection::executeSql(const RWCString& sql) const {
  // When the connection is not valid, no driver call is made and the result carries status().
  if (!isValid()) return RWDBResult(FailedResult(status()), *this);
  auto data = std::make_shared<rwdb::ResultData>();
  data->status = state_->impl->execute(sql.std(), *data);
  return RWDBResult(std::move(data), *this);
}

RWDBResult RWDBConnection::executeSql(const RWCString& sql,
                                      const std::vector<RWDBValue>& params) const {
  if (!isValid()) return RWDBResult(FailedResult(status()), *this);
  auto data = std::make_shared<rwdb::ResultData>();
  data->status = state_->impl->execute(sql.std(), params, *data);
  return RWDBResult(std::move(data), *this);
}

// The name argument is ignored; each call maps to one driver TxOp.
RWDBStatus RWDBConnection::beginTransaction(const RWCString&) const {
  return isValid() ? state_->impl->transaction(rwdb::TxOp::kBegin) : status();
}
RWDBStatus RWDBConnection::commitTransaction(const RWCString&) const {
  return isValid() ? state_->impl->transaction(rwdb::TxOp::kCommit) : status();
}
RWDBStatus RWDBConnection::rollbackTransaction(const RWCString&) const {
  return isValid() ? state_->impl->transaction(rwdb::TxOp::kRollback) : status();
}

// --- RWDBResult --------------------------------------------------------------

namespace {

const RWDBStatus& NoStatementStatus() {
  static const RWDBStatus status(RWDBStatus::invalidUsage, "no statement was executed");
  return status;
}

}  // namespace

RWDBResult::RWDBResult() = default;
RWDBResult::~RWDBResult() = default;
RWDBResult::RWDBResult(const RWDBResult&) = default;
RWDBResult& RWDBResult::operator=(const RWDBResult&) = default;
RWDBResult::RWDBResult(RWDBResult&&) noexcept = default;
RWDBResult& RWDBResult::operator=(RWDBResult&&) noexcept = default;
// The result keeps a copy of the connection, so the session stays owned while the result lives.
RWDBResult::RWDBResult(std::shared_ptr<rwdb::ResultData> data, const RWDBConnection& conn)
    : data_(std::move(data)), conn_(conn) {}

bool RWDBResult::isValid() const { return data_ && data_->status.isValid(); }
const RWDBStatus& RWDBResult::status() const { return data_ ? data_->status : NoStatementStatus(); }
RWDBConnection RWDBResult::connection() const { return conn_; }
std::size_t RWDBResult::numberOfTables() const { return data_ ? data_->tables.size() : 0; }
long RWDBResult::rowCount() const { return data_ ? data_->rowCount : 0; }

RWDBTable RWDBResult::table() {
  // Each call hands out the next table and moves the cursor stored in the shared data, so copies
  // of a result step through one shared sequence. After the last table, the call returns an
  // invalid table whose status is the result's, which may be ok.
  if (data_ && data_->next < data_->tables.size()) {
    return RWDBTable(data_->tables.Share(data_->next++, data_), RWDBStatus());
  }
  return RWDBTable(nullptr, status());
}

// --- RWDBTable ---------------------------------------------------------------

struct RWDBTable::Source {
  RWDBDatabase db;
  RWCString name;
};

RWDBTable::RWDBTable() : status_(RWDBStatus::invalidUsage, "table is not set") {}
RWDBTable::~RWDBTable() = default;
RWDBTable::RWDBTable(const RWDBTable&) = default;
RWDBTable& RWDBTable::operator=(const RWDBTable&) = default;

// Result tables are valid exactly when they carry data.
RWDBTable::RWDBTable(std::shared_ptr<rwdb::TableData> data, const RWDBStatus& status)
    : data_(std::move(data)), status_(status), valid_(data_ != nullptr) {}

// A named table is valid only when the database is valid and the name is not null; otherwise its
// status starts as the database's.
RWDBTable::RWDBTable(const RWDBDatabase& db, const RWCString& name)
    : source_(std::make_shared<const Source>(Source{db, name})),
      status_(db.status()),
      valid_(db.isValid() && !name.isNull()) {
  // An invalid database keeps its own failure; only a valid database with a null name gets this
  // status.
  if (db.isValid() && name.isNull())
    status_ = RWDBStatus(RWDBStatus::invalidUsage, "empty table name");
}

bool RWDBTable::isValid() const { return valid_; }
RWDBStatus RWDBTable::status() const { return status_; }
RWCString RWDBTable::name() const { return source_ ? source_->name : RWCString(); }

// A static default database lets a table with no source still return a reference.
const RWDBDatabase& RWDBTable::database() const {
  static const RWDBDatabase* none = new RWDBDatabase;  // lives to the end of the process
  return source_ ? source_->db : *none;
}

// Result tables return their stored columns. A named table opens a new connection and asks the
// driver on each call, so every numberOfColumns, column or columnIndex call repeats that work. A
// failed connection or describe gives an empty list.
std::vector<RWDBColumn> RWDBTable::Columns() const {
  std::vector<RWDBColumn> columns;
  if (data_) return data_->columns;
  if (!valid_) return columns;
  RWDBConnection conn = source_->db.connection();
  if (conn.isValid()) conn.impl()->describe(source_->name.std(), columns);
  return columns;
}

std::size_t RWDBTable::numberOfColumns() const { return Columns().size(); }

RWDBColumn RWDBTable::column(std::size_t i) const {
  std::vector<RWDBColumn> columns = Columns();
  return i < columns.size() ? columns[i] : RWDBColumn();
}

// Exact matches are searched before case-insensitive ones. Example: with columns "id" and "ID",
// looking up "ID" gives 1, not 0.
long RWDBTable::columnIndex(const RWCString& name) const {
  const std::vector<RWDBColumn> columns = Columns();
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const RWCString& c = columns[i].name();
      if (pass == 0 ? c == name : c.compareTo(name, RWCString::ignoreCase) == 0)
        return static_cast<long>(i);
    }
  }
  return -1;
}

// Only result tables hold rows; a named table reports 0 without querying.
std::size_t RWDBTable::numberOfRows() const { return data_ ? data_->rows.size() : 0; }

RWDBReader RWDBTable::reader() const {
  // Result tables and invalid tables are read from their own data and status, with no query.
  if (data_ || !valid_) return RWDBReader(data_, status_);
  return reader(source_->db.connection());
}

RWDBReader RWDBTable::reader(const RWDBConnection& conn) const {
  if (data_ || !valid_) return RWDBReader(data_, status_);
  // The reader gets only the first table of the SELECT result; a failed statement passes its
  // status on instead.
  RWDBResult result =
      conn.executeSql("SELECT * FROM " + rwdb::QuoteQualified(rwdb::NormalizeName(name().std())));
  if (!result.isValid()) return RWDBReader(nullptr, result.status());
  RWDBTable rows = result.table();
  return RWDBReader(rows.data(), rows.status());
}

// The count argument is ignored; the inserter is built from the database and table name alone.
RWDBInserter RWDBTable::inserter(std::size_t) const { return RWDBInserter(database(), name()); }

RWDBBulkInserter RWDBTable::bulkInserter(const RWDBConnection& conn) const {
  return RWDBBulkInserter(database(), name(), conn);
}
