/*
 * Connects the client-style wrapper to the RWDB layer. A data source opens a database through the
 * manager, choosing the access library from its service name, and hands out a shared connection. A
 * command runs its text on that connection and turns a failed result into a thrown SAException. A
 * command whose connection pointer is null or not connected throws before anything runs.
 */
#include <tessel/platform/rwdb/sqlapi.h>

#include <tessel/platform/rwdb/engines.h>
#include <tessel/platform/rwdb/manager.h>
#include <tessel/platform/rwdb/result.h>

SADataSource::SADataSource(const SAString& serviceName, const SAString& dbName, const SAString&,
                           const SAString&, int clientType, const SAString&, int)
    : service_(serviceName.str()), db_(dbName.str()), clientType_(clientType) {}

SAPooledConnection SADataSource::GetPooledConnection(SAAutoCommit_t, bool) {
  // The caller names no access library.
  RWDBDatabase db =
      RWDBManager::database(rwdb::AccessLibOfService(service_), service_, "", "", db_);
  // SQL Server (3) and Sybase (11) clients read LIKE with bracket sets.
  db.environmentHandle()->likeBrackets(clientType_ == 3 || clientType_ == 11);
  return SAPooledConnection(std::make_shared<SAConnection>(db.connection()));
}

void SACommand::Execute() {
  if (conn_ == nullptr || !conn_->isConnected()) {
    const RWDBStatus st = conn_ != nullptr ? conn_->status() : RWDBStatus();
    throw SAException("not connected" + (st.isValid() ? std::string() : ": " + st.message().std()),
                      0);
  }
  RWDBResult r = conn_->connection().executeSql(text_.str());
  // A failed result whose code is serverMessage is not thrown, so a message from the engine alone
  // does not count as a failure.
  if (!r.isValid() && r.status().errorCode() != RWDBStatus::serverMessage) {
    throw SAException(r.status().message().std(), r.status().vendorError1());
  }
}
