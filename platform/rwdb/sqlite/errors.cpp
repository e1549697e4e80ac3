/*
 * Builds RWDBStatus values for SQLite failures, mapping engine result codes onto the driver's
 * error codes and filling the vendor fields from the engine's own texts.
 */
#include <tessel/platform/rwdb/sqlite/errors.h>

namespace rwdb::sqlite {

RWDBStatus EngineError(sqlite3* db, int rc, const std::string& what, int busyMs) {
  // The low byte of an extended code is its primary code, so SQLITE_BUSY_SNAPSHOT (517) gives
  // SQLITE_BUSY (5).
  const int primary = rc & 0xff;
  // With no handle there is no extended code to ask for, so `rc` stands for both.
  const int extended = db != nullptr ? sqlite3_extended_errcode(db) : rc;
  const std::string detail = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  RWDBStatus::ErrorCode code = RWDBStatus::serverError;
  std::string message = what + ": " + detail;
  // Busy and locked both read as a lock held elsewhere and name the wait; any code not named in
  // this chain stays serverError.
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
    code = RWDBStatus::busyTimeout;
    message = what + ": database is locked by another connection or process (gave up after " +
              std::to_string(busyMs) + " ms): " + detail;
  } else if (primary == SQLITE_NOMEM) {
    code = RWDBStatus::noMem;
  } else if (primary == SQLITE_CANTOPEN || primary == SQLITE_NOTADB) {
    code = RWDBStatus::dbNotFound;
  }
  return RWDBStatus(code, message, extended, primary, sqlite3_errstr(rc), detail);
}

RWDBStatus SyntaxError(const std::string& error) {
  const std::string detail = "syntax error: " + error;
  // Both vendor codes are SQLITE_ERROR, so callers see it as they see a syntax error from the
  // engine.
  return RWDBStatus(RWDBStatus::serverError, detail, SQLITE_ERROR, SQLITE_ERROR,
                    sqlite3_errstr(SQLITE_ERROR), detail);
}

RWDBStatus NoSuchTable(const std::string& name, const std::string& object) {
  // `name` goes into the main message, while `object` goes into the engine-style detail.
  return RWDBStatus(RWDBStatus::serverError, "no such table: " + name, SQLITE_ERROR, SQLITE_ERROR,
                    sqlite3_errstr(SQLITE_ERROR), "no such table: " + object);
}

}  // namespace rwdb::sqlite
