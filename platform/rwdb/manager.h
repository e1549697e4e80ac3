// Opens databases through access libraries (drivers).
//
// The access library name selects the driver: the built-in engines are those
// rwdb::BuiltinDrivers() lists; others can be added with registerDriver.
#ifndef TESSEL_PLATFORM_RWDB_MANAGER_H_
#define TESSEL_PLATFORM_RWDB_MANAGER_H_

#include <memory>

#include <tessel/platform/rwdb/database.h>
#include <tessel/platform/rwdb/rw_cstring.h>

namespace rwdb {
class Driver;
}

class RWDBManager {
 public:
  // Opens database `dbName` of server `serverName` with the driver that
  // `accessLib` names (case ignored).  Never throws: on failure the database
  // is not valid and its status says why (unknown access library, missing
  // folder or file, unreadable file).
  //
  // "sqlite": `serverName` is the folder of the database files (relative
  // to the installation path unless absolute); database X is the file
  // "<folder>/X.db", which must exist; user and password are not used.
  static RWDBDatabase database(const RWCString& accessLib, const RWCString& serverName,
                               const RWCString& user, const RWCString& password,
                               const RWCString& dbName,
                               const RWDBDatabaseCallback& callback = RWDBDatabaseCallback());

  // Makes `driver` answer to `accessLib` (case ignored), replacing any.
  static void registerDriver(const RWCString& accessLib, std::shared_ptr<rwdb::Driver> driver);
};

#endif  // TESSEL_PLATFORM_RWDB_MANAGER_H_
