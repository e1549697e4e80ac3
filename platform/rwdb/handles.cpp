// The handle classes: RWDBManager, RWDBDatabase, RWDBConnection,
// RWDBResult and RWDBTable over the driver objects.
#include <ace/Guard_T.h>
#include <ace/Thread_Mutex.h>

#include <cctype>
#include <map>

#include "platform/rwdb/driver.h"
#include "platform/rwdb/inserter.h"
#include "platform/rwdb/manager.h"
#include "platform/rwdb/reader.h"
#include "platform/rwdb/result.h"
#include "platform/rwdb/sql_dialect.h"
#include "platform/rwdb/postgres/driver.h"
#include "platform/rwdb/sqlite/driver.h"
#include "platform/rwdb/stored_proc.h"
#include "platform/rwdb/table.h"

namespace {

const char kNotOpen[] = "connection is not open";

class DriverTable {
 public:
  static DriverTable& Get() {
    static DriverTable* table = new DriverTable;  // lives to the end of the process
    return *table;
  }
  void Put(const std::string& name, std::shared_ptr<rwdb::Driver> driver) {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    drivers_[rwdb::Lower(name)] = std::move(driver);
  }
  std::shared_ptr<rwdb::Driver> Find(const std::string& name) {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    auto it = drivers_.find(rwdb::Lower(name));
    return it == drivers_.end() ? nullptr : it->second;
  }

 private:
  DriverTable() {
    drivers_["sqlite"] = rwdb::MakeSqliteDriver();
    drivers_["postgres"] = rwdb::MakePostgresDriver();
  }
  ACE_Thread_Mutex lock_;
  std::map<std::string, std::shared_ptr<rwdb::Driver>> drivers_;
};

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
  std::shared_ptr<rwdb::Driver> driver = DriverTable::Get().Find(accessLib.std());
  if (!driver) {
    return RWDBDatabase(RWDBStatus(RWDBStatus::dbNotFound,
                                   "access library '" + accessLib.std() + "' is not available"),
                        dbName);
  }
  std::shared_ptr<rwdb::DatabaseImpl> impl;
  RWDBStatus status =
      driver->open(serverName.std(), user.std(), password.std(), dbName.std(), impl);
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

RWDBDatabase::RWDBDatabase()
    : status_(RWDBStatus::invalidUsage, "database is not open"),
      env_(std::make_shared<RWDBMsSqlLibEnvironmentHandle>()) {}
RWDBDatabase::~RWDBDatabase() = default;
RWDBDatabase::RWDBDatabase(const RWDBDatabase&) = default;
RWDBDatabase& RWDBDatabase::operator=(const RWDBDatabase&) = default;

RWDBDatabase::RWDBDatabase(std::shared_ptr<rwdb::DatabaseImpl> impl)
    : impl_(std::move(impl)), env_(std::make_shared<RWDBMsSqlLibEnvironmentHandle>()) {
  if (impl_) dbName_ = impl_->dbName();
}

RWDBDatabase::RWDBDatabase(const RWDBStatus& failure, const RWCString& dbName)
    : status_(failure), dbName_(dbName), env_(std::make_shared<RWDBMsSqlLibEnvironmentHandle>()) {}

bool RWDBDatabase::isValid() const { return impl_ != nullptr && status_.isValid(); }
RWDBStatus RWDBDatabase::status() const { return status_; }
RWCString RWDBDatabase::dbName() const { return dbName_; }
RWCString RWDBDatabase::serverName() const { return impl_ ? impl_->serverName() : std::string(); }
RWCString RWDBDatabase::accessLib() const { return impl_ ? impl_->accessLib() : std::string(); }
RWDBEnvironmentHandle* RWDBDatabase::environmentHandle() const { return env_.get(); }

RWDBConnection RWDBDatabase::connection() const {
  if (!impl_) return RWDBConnection(status_, *this);
  std::shared_ptr<rwdb::ConnectionImpl> conn;
  RWDBStatus status = impl_->connect(*env_, conn);
  if (!conn) return RWDBConnection(status, *this);
  return RWDBConnection(std::move(conn), *this);
}

RWDBStoredProc RWDBDatabase::storedProc(const RWCString& name) const {
  if (!impl_) return RWDBStoredProc(*this, name, status_);
  return RWDBStoredProc(*this, name, impl_->findProcedure(name.std()));
}

RWDBTable RWDBDatabase::table(const RWCString& name) const { return RWDBTable(*this, name); }

// --- RWDBConnection ----------------------------------------------------------

RWDBConnection::RWDBConnection() : status_(RWDBStatus::notConnected, kNotOpen) {}
RWDBConnection::~RWDBConnection() = default;
RWDBConnection::RWDBConnection(const RWDBConnection&) = default;
RWDBConnection& RWDBConnection::operator=(const RWDBConnection&) = default;

RWDBConnection::RWDBConnection(std::shared_ptr<rwdb::ConnectionImpl> impl, const RWDBDatabase& db)
    : impl_(std::move(impl)), db_(db) {}

RWDBConnection::RWDBConnection(const RWDBStatus& failure, const RWDBDatabase& db)
    : db_(db), status_(failure) {
  if (status_.isValid()) status_ = RWDBStatus(RWDBStatus::notConnected, kNotOpen);
}

bool RWDBConnection::isValid() const { return impl_ != nullptr && impl_->isOpen(); }
bool RWDBConnection::isAlive() const { return impl_ != nullptr && impl_->isAlive(); }
RWDBStatus RWDBConnection::status() const {
  // A session the server ended reads as not connected.
  if (status_.isValid() && impl_ != nullptr && !impl_->isOpen())
    return RWDBStatus(RWDBStatus::notConnected, kNotOpen);
  return status_;
}
RWDBDatabase RWDBConnection::database() const { return db_; }
long RWDBConnection::sessionId() const { return impl_ ? impl_->sessionId() : 0; }
bool RWDBConnection::inTransaction() const { return impl_ ? impl_->inTransaction() : false; }

RWDBResult RWDBConnection::executeSql(const RWCString& sql) const {
  if (!isValid()) return RWDBResult(FailedResult(status()), *this);
  auto data = std::make_shared<rwdb::ResultData>();
  data->status = impl_->execute(sql.std(), *data);
  return RWDBResult(std::move(data), *this);
}

RWDBResult RWDBConnection::executeSql(const RWCString& sql,
                                      const std::vector<RWDBValue>& params) const {
  if (!isValid()) return RWDBResult(FailedResult(status()), *this);
  auto data = std::make_shared<rwdb::ResultData>();
  data->status = impl_->execute(sql.std(), params, *data);
  return RWDBResult(std::move(data), *this);
}

RWDBStatus RWDBConnection::beginTransaction(const RWCString&) const {
  return isValid() ? impl_->transaction(rwdb::TxOp::kBegin) : status();
}
RWDBStatus RWDBConnection::commitTransaction(const RWCString&) const {
  return isValid() ? impl_->transaction(rwdb::TxOp::kCommit) : status();
}
RWDBStatus RWDBConnection::rollbackTransaction(const RWCString&) const {
  return isValid() ? impl_->transaction(rwdb::TxOp::kRollback) : status();
}

// --- RWDBResult --------------------------------------------------------------

RWDBResult::RWDBResult()
    : data_(FailedResult(RWDBStatus(RWDBStatus::invalidUsage, "no statement was executed"))) {}
RWDBResult::~RWDBResult() = default;
RWDBResult::RWDBResult(const RWDBResult&) = default;
RWDBResult& RWDBResult::operator=(const RWDBResult&) = default;
RWDBResult::RWDBResult(std::shared_ptr<rwdb::ResultData> data, const RWDBConnection& conn)
    : data_(std::move(data)), conn_(conn) {}

bool RWDBResult::isValid() const { return data_->status.isValid(); }
RWDBStatus RWDBResult::status() const { return data_->status; }
RWDBConnection RWDBResult::connection() const { return conn_; }
std::size_t RWDBResult::numberOfTables() const { return data_->tables.size(); }
long RWDBResult::rowCount() const { return data_->rowCount; }

RWDBTable RWDBResult::table() {
  if (data_->next < data_->tables.size()) {
    return RWDBTable(data_->tables[data_->next++], RWDBStatus());
  }
  RWDBStatus past = data_->status;
  return RWDBTable(nullptr, past);
}

// --- RWDBTable ---------------------------------------------------------------

RWDBTable::RWDBTable() : status_(RWDBStatus::invalidUsage, "table is not set") {}
RWDBTable::~RWDBTable() = default;
RWDBTable::RWDBTable(const RWDBTable&) = default;
RWDBTable& RWDBTable::operator=(const RWDBTable&) = default;

RWDBTable::RWDBTable(std::shared_ptr<rwdb::TableData> data, const RWDBStatus& status)
    : data_(std::move(data)), status_(status), valid_(data_ != nullptr) {}

RWDBTable::RWDBTable(const RWDBDatabase& db, const RWCString& name)
    : db_(db), name_(name), status_(db.status()), valid_(db.isValid() && !name.isNull()) {
  if (db.isValid() && name.isNull())
    status_ = RWDBStatus(RWDBStatus::invalidUsage, "empty table name");
}

bool RWDBTable::isValid() const { return valid_; }
RWDBStatus RWDBTable::status() const { return status_; }
RWCString RWDBTable::name() const { return name_; }

std::vector<RWDBColumn> RWDBTable::Columns() const {
  std::vector<RWDBColumn> columns;
  if (data_) return data_->columns;
  if (!valid_) return columns;
  RWDBConnection conn = db_.connection();
  if (conn.isValid()) conn.impl()->describe(name_.std(), columns);
  return columns;
}

std::size_t RWDBTable::numberOfColumns() const { return Columns().size(); }

RWDBColumn RWDBTable::column(std::size_t i) const {
  std::vector<RWDBColumn> columns = Columns();
  return i < columns.size() ? columns[i] : RWDBColumn();
}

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

std::size_t RWDBTable::numberOfRows() const { return data_ ? data_->rows.size() : 0; }

RWDBReader RWDBTable::reader() const {
  if (data_ || !valid_) return RWDBReader(data_, status_);
  return reader(db_.connection());
}

RWDBReader RWDBTable::reader(const RWDBConnection& conn) const {
  if (data_ || !valid_) return RWDBReader(data_, status_);
  RWDBResult result =
      conn.executeSql("SELECT * FROM " + rwdb::QuoteQualified(rwdb::NormalizeName(name_.std())));
  if (!result.isValid()) return RWDBReader(nullptr, result.status());
  RWDBTable rows = result.table();
  return RWDBReader(rows.data(), rows.status());
}

RWDBInserter RWDBTable::inserter(std::size_t) const { return RWDBInserter(db_, name_); }

RWDBBulkInserter RWDBTable::bulkInserter(const RWDBConnection& conn) const {
  return RWDBBulkInserter(db_, name_, conn);
}
