/// @file
/// SQL helpers: SQL texts in the dialect of the registry server, search
/// patterns, script files, bulk inserts and a stand-alone database probe.
///
/// The dialect is that of GetDbType(): Oracle for DB_ORACLE, the exec family
/// (T-SQL) for every other value.
#ifndef TESSEL_DB_SQL_H_
#define TESSEL_DB_SQL_H_

#include <string>
#include <vector>

#include <tessel/db_pool.h>
#include <tessel/errors.h>

#include <tessel/platform/rwdb/rwdb.h>

namespace Tessel {

/// A variable of an SQL block.  type: 0 integer, 1 float, 2 character text;
/// any other value is taken as 0.
struct s_ParaNameType {
  /// The variable's name.
  std::string name;
  /// Its kind: 0 integer, 1 float, 2 character text.
  int type = 0;
};

/// Runs the SQL script at `path` on `conn`, statement by statement.  A file
/// starting with FF FE is UTF-16LE (lines end at every unit 10 or 13 and are
/// converted to UTF-8); any other is byte text whose lines hold at most 1022
/// characters.  Lines are trimmed; blank lines are skipped; a line "GO" (any
/// case), or "/" alone on Oracle, ends a statement.  Returns 0, ERR_FILE_IO
/// (cannot read, line too long, UTF-16 line that is not valid UTF-16),
/// DB_ERR_FILE_OPEN, ERR_NO_MEMORY, or the GetDBErrCode code of the first
/// statement that failed (later statements are not run).
unsigned long execSqlFile(RWDBConnection& conn, const char* path);

/// Rewrites a search pattern with '*' and '?' wildcards into the pattern of
/// a LIKE, in place: '*' -> '%', '?' -> '_', a quote doubled; on the exec
/// family '_', '%' and '[' go into brackets ("[_]"), and on Sybase ']' too.
/// Returns 0.
unsigned long TransSpecialSQLChar(std::string& text);

/// " #name" / " tmp_name".
std::string GetTempTableName(const std::string& name);
/// " @name" / " v_name".
std::string GetParaName(const std::string& name);
/// "\n" / ";\n".
std::string GetEndLineStr();
/// "db..object" / "db.object"; `object` alone when `dbName` is empty.
std::string CombineDbNameObject(const std::string& dbName, const std::string& object);
/// The declarations of `vars` followed by "begin \n".
std::string SqlBlockDeclare(const std::vector<s_ParaNameType>& vars);

/// Inserts the column buffers (one per column, in the table's order) into
/// `tableName` on one engine connection: with `iExcCount` 1 the first entry of
/// each buffer as one row, otherwise the first `iExcCount` entries as rows.
/// On SQL Server the insert runs in a transaction of its own.  Returns 0 (also
/// for `iExcCount` 0, without touching the database), -1 for a null buffer,
/// DB_ERR_EXEC when the insert failed; failures are logged.  `pool` is not
/// used: the connection comes from the engine.
int ExcBulkInsert(const std::string& tableName, DBConnectionPool* pool,
                  const std::vector<RWDBBuffer*>& buffers, int iExcCount);

/// Whether `tableName` of database `dbName` can be read, asked on a
/// connection of its own as the system configuration describes the
/// database.  Names must be plain identifiers (letters, digits, '_', '$',
/// '#', not starting with a digit).  Logins read for it are overwritten with
/// 0xCC before they are freed.
bool CheckDBOnline(const char* dbName, const char* tableName);

}  // namespace Tessel

#endif  // TESSEL_DB_SQL_H_
