// Statement texts of both dialect families as PostgreSQL reads them.
// Internal to the PostgreSQL driver.
#ifndef TESSEL_PLATFORM_RWDB_POSTGRES_SQL_TEXT_H_
#define TESSEL_PLATFORM_RWDB_POSTGRES_SQL_TEXT_H_

#include <string>

namespace rwdb::postgres {

// Outside quoted literals, quoted names and comments: "db..obj" becomes
// "db.obj", "@@SPID" the backend's process id, the session-table qualifier
// "temp." becomes "pg_temp.", LIKE ignores case (ILIKE), quoted names fold
// to lower case ("[Ab]" and "\"Ab\"" become "\"ab\""), column types of the
// other engines (datetime, blob, image, tinyint, real) become the server's
// in CREATE and ALTER statements and in casts, and each '?' marker becomes "$1", "$2",
// ... (`markers` gets their number when given).  With `likeBrackets`, LIKE
// with a literal pattern holding bracket sets ("a[_]b", "[a-c]%") matches
// as the exec-family servers read it.  An index named in a database
// ("create index db.ix on t") is made on that database's table.
std::string PgText(const std::string& sql, int* markers = nullptr, bool likeBrackets = false);

// A statement whose plan is worth keeping: select, insert, update, delete,
// with or values.
bool IsPlannable(const std::string& sql);

}  // namespace rwdb::postgres

#endif  // TESSEL_PLATFORM_RWDB_POSTGRES_SQL_TEXT_H_
