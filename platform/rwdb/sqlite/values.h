// Value mapping of the SQLite driver: stored cells to RWDBValue by the
// column's declared type, and RWDBValue to bound parameters.
#ifndef TESSEL_PLATFORM_RWDB_SQLITE_VALUES_H_
#define TESSEL_PLATFORM_RWDB_SQLITE_VALUES_H_

#include <sqlite3.h>

#include <tessel/platform/rwdb/value.h>

namespace rwdb::sqlite {

// What a declared column type asks for, by SQLite's affinity words.
enum class Decl { kNone, kInteger, kReal, kText, kBlob, kDate, kDateTime };

// REQUIRES: nothing; null reads as kNone.
Decl DeclOf(const char* declared);
// NoType for kNone: such columns take the type of what is stored.
RWDBValue::ValueType TypeOfDecl(Decl d);

// The value in column `col` of the current row of `st`.  Text in a date
// column reads as a date when it parses as one.
RWDBValue CellValue(sqlite3_stmt* st, int col, Decl decl);

// Binds `v` to marker `idx` (1-based); returns the engine's result code.
// Unsigned values beyond the 64-bit signed range are bound as text.  With
// `stable` the engine reads text and blobs from `v` itself, which must then
// stay unchanged until the statement is reset.
int BindValue(sqlite3_stmt* st, int idx, const RWDBValue& v, bool stable = false);

}  // namespace rwdb::sqlite

#endif  // TESSEL_PLATFORM_RWDB_SQLITE_VALUES_H_
