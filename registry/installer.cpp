/*
 * Brings a registry database up to the schema version of the given steps on SQLite or PostgreSQL,
 * and leaves other engines alone. Install first reads the version without a transaction and
 * returns at once when it matches. Otherwise it opens a transaction; on PostgreSQL it also takes
 * an advisory lock and makes the schemas and helper functions. It then reads the version again,
 * refuses a newer one, runs the later steps with $DB replaced and records the version reached.
 * Last, it commits, or rolls back on failure. The connection-only overload also registers the
 * catalogue procedures and, when smdb is attached, installs the security schema there.
 */
#include "registry/installer.h"

#include "registry/catalogue.h"

#include <cctype>
#include <cstddef>
#include <string>

#include <tessel/platform/rwdb/database.h>
#include <tessel/platform/rwdb/reader.h>
#include <tessel/platform/rwdb/result.h>
#include <tessel/platform/rwdb/table.h>

namespace registry {

namespace {

const char kPlaceholder[] = "$DB";
// Databases of a PostgreSQL server besides the registry, made as its schemas.
const char* const kServerDatabases[] = {"smdb"};
// Key of the advisory lock that keeps installers of several processes apart.
const char kInstallLock[] = "select pg_advisory_xact_lock(7365821)";

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Replaces every $DB with `db`, for example "$DB.tbl_NE" with db "reg" gives "reg.tbl_NE". The
// search resumes just after the inserted name, so a name that itself contains $DB is not expanded
// again.
std::string WithDb(std::string sql, const std::string& db) {
  const std::size_t n = sizeof(kPlaceholder) - 1;
  for (std::size_t at = sql.find(kPlaceholder); at != std::string::npos;
       at = sql.find(kPlaceholder, at + db.size())) {
    sql.replace(at, n, db);
  }
  return sql;
}

// Keeps the error code and puts `context` before the message, so a caller sees which step failed.
RWDBStatus WithContext(const RWDBStatus& st, const std::string& context) {
  RWDBStatus out = st;
  out.setError(st.errorCode(), context + ": " + st.message().std());
  return out;
}

enum class Engine { kSqlite, kPostgres, kOther };

// Compares the access library name without regard to case; kOther makes Install return success
// without doing anything.
Engine EngineOf(const RWDBConnection& conn) {
  const std::string lib = Lower(conn.database().accessLib().std());
  if (lib == "sqlite") return Engine::kSqlite;
  if (lib == "postgres") return Engine::kPostgres;
  return Engine::kOther;
}

RWDBStatus Run(const RWDBConnection& conn, const std::string& sql, const std::string& context) {
  RWDBResult r = conn.executeSql(sql);
  return r.isValid() ? RWDBStatus() : WithContext(r.status(), context);
}

RWDBStatus RecordVersion(const RWDBConnection& conn, const std::string& db, int version) {
  const std::string context = "registry " + db + ": recording version";
  if (EngineOf(conn) == Engine::kSqlite)
    return Run(conn, "PRAGMA \"" + db + "\".user_version = " + std::to_string(version), context);
  RWDBStatus st = Run(conn,
                      "create table if not exists " + db +
                          ".tbl_SchemaVersion (iVersion integer not null)",
                      context);
  if (st.isValid()) st = Run(conn, "delete from " + db + ".tbl_SchemaVersion", context);
  if (st.isValid())
    st = Run(conn, "insert into " + db + ".tbl_SchemaVersion values (" + std::to_string(version) + ")",
             context);
  return st;
}

// Functions of the embedded engine that registry SQL and its readers use,
// made on PostgreSQL under the same names.
const char* const kPostgresFunctions[] = {
    "create or replace function public.tessel_concat(acc text, v anycompatible, sep text)"
    " returns text language sql immutable as"
    " 'select case when v is null then acc when acc is null then v::text"
    " else acc || sep || v::text end'",
    "create or replace function public.tessel_concat(acc text, v anycompatible)"
    " returns text language sql immutable as 'select public.tessel_concat(acc, v, '','')'",
    "create or replace aggregate public.group_concat(anycompatible)"
    " (sfunc = public.tessel_concat, stype = text)",
    "create or replace aggregate public.group_concat(anycompatible, text)"
    " (sfunc = public.tessel_concat, stype = text)",
    "create or replace function public.hex(bytea) returns text language sql immutable as"
    " 'select upper(encode($1, ''hex''))'",
};

// Makes the schemas of the server's databases and the functions above.
// REQUIRES: a transaction is open on `conn`, holding the install lock.
RWDBStatus MakeSchemas(const RWDBConnection& conn, const std::string& db) {
  RWDBStatus st = Run(conn, "create schema if not exists " + db, "registry " + db + ": creating its schema");
  // Each loop stops at the first failure, so `st` carries the first error.
  for (const char* other : kServerDatabases) {
    if (!st.isValid()) break;
    st = Run(conn, std::string("create schema if not exists ") + other,
             "registry " + db + ": creating schema " + other);
  }
  // Each statement uses create or replace, so running them on every install replaces the objects
  // instead of failing.
  for (const char* sql : kPostgresFunctions) {
    if (!st.isValid()) break;
    st = Run(conn, sql, "registry " + db + ": creating functions");
  }
  return st;
}

// Runs the steps above `from` and records the version reached.
// REQUIRES: a transaction is open on `conn`.
RWDBStatus RunSteps(const RWDBConnection& conn, const std::vector<SchemaStep>& steps, int from,
                    const std::string& db) {
  // A step at or below `from` is skipped, and `reached` ends as the version of the last step run.
  // For example, from 2 with steps 1, 2 and 3 runs only step 3 and records 3.
  int reached = from;
  for (const SchemaStep& step : steps) {
    if (step.version <= from) continue;
    for (const std::string& sql : step.statements) {
      RWDBResult r = conn.executeSql(WithDb(sql, db));
      if (!r.isValid()) {
        return WithContext(r.status(), "registry " + db + ": schema step " +
                                      std::to_string(step.version) + " failed");
      }
    }
    reached = step.version;
  }
  // When no step ran, no version is written.
  if (reached == from) return RWDBStatus();
  return RecordVersion(conn, db, reached);
}

// True when `db` is one of the databases of `conn`'s session.  On
// PostgreSQL every database of the server is a schema of the one database.
bool Attached(const RWDBConnection& conn, const std::string& db) {
  // Every name counts as present on PostgreSQL, so Install(conn) goes on to smdb whenever the
  // registry install succeeded.
  if (EngineOf(conn) == Engine::kPostgres) return true;
  RWDBResult r = conn.executeSql("PRAGMA database_list");
  if (!r.isValid()) return false;
  RWDBReader reader = r.table().reader();
  // Only the first two columns of each database_list row (seq, name) are read.
  while (reader()) {
    int seq = 0;
    std::string name;
    reader >> seq >> name;
    if (name == db) return true;
  }
  return false;
}

RWDBStatus SchemaVersionOf(const RWDBConnection& conn, const std::string& db, int& version) {
  const std::string context = "registry " + db + ": reading the schema version";
  version = 0;
  // PostgreSQL fails on a query of a missing table, so the table is first looked up with
  // to_regclass. The name is lower-cased because unquoted identifiers fold to lower case. A
  // missing table means version 0.
  if (EngineOf(conn) == Engine::kPostgres) {
    RWDBResult found = conn.executeSql("select to_regclass('" + Lower(db) +
                                       ".tbl_schemaversion') is not null");
    if (!found.isValid()) return WithContext(found.status(), context);
    RWDBReader f = found.table().reader();
    int exists = 0;
    if (f()) f >> exists;
    if (exists == 0) return RWDBStatus();
  }
  // SQLite needs no lookup, because user_version reads 0 in a database that was never installed.
  RWDBResult r = conn.executeSql(EngineOf(conn) == Engine::kSqlite
                                     ? "PRAGMA \"" + db + "\".user_version"
                                     : "select max(iVersion) from " + db + ".tbl_SchemaVersion");
  if (!r.isValid()) return WithContext(r.status(), context);
  RWDBReader reader = r.table().reader();
  // When no row comes back, the version stays 0.
  if (reader()) reader >> version;
  return RWDBStatus();
}

}  // namespace

RWDBStatus SchemaVersion(const RWDBConnection& conn, int& version) {
  return SchemaVersionOf(conn, conn.database().dbName().std(), version);
}

RWDBStatus Install(const RWDBConnection& conn, const std::vector<SchemaStep>& steps) {
  return Install(conn, steps, conn.database().dbName().std());
}

RWDBStatus Install(const RWDBConnection& conn, const std::vector<SchemaStep>& steps,
                   const std::string& db) {
  const Engine engine = EngineOf(conn);
  if (engine == Engine::kOther) return RWDBStatus();
  // The target is the last step's version, or 0 for an empty list, which a fresh database already
  // matches.
  const int target = steps.empty() ? 0 : steps.back().version;

  // Most opens find the registry current: answer those without the write lock.
  int version = 0;
  RWDBStatus st = SchemaVersionOf(conn, db, version);
  if (!st.isValid()) return st;
  if (version == target) return RWDBStatus();

  st = conn.beginTransaction();
  if (!st.isValid()) return WithContext(st, "registry " + db + ": cannot take the write lock");
  if (engine == Engine::kPostgres) {
    // The advisory lock belongs to the transaction and is released at commit or rollback, so
    // installers of the same server wait here one at a time.
    st = Run(conn, kInstallLock, "registry " + db + ": cannot take the install lock");
    if (st.isValid()) st = MakeSchemas(conn, db);
  }
  // Another process may have installed meanwhile.
  if (st.isValid()) st = SchemaVersionOf(conn, db, version);
  // A registry newer than this program's steps is refused instead of being downgraded. An equal
  // one runs no steps and just commits.
  if (st.isValid() && version > target) {
    st = RWDBStatus(RWDBStatus::notSupported,
                    "registry " + db + " has schema version " + std::to_string(version) +
                        ", newer than version " + std::to_string(target) +
                        " of this program; it is not used");
  }
  if (st.isValid()) st = RunSteps(conn, steps, version, db);
  if (st.isValid()) st = conn.commitTransaction();
  // Rolls back after any failure, including a failed commit, as long as the transaction is still
  // open.
  if (!st.isValid() && conn.inTransaction()) conn.rollbackTransaction();
  return st;
}

RWDBStatus Install(const RWDBConnection& conn) {
  // Procedures are registered before the schema is checked, even when the install then fails.
  RegisterCatalogueProcedures();
  RWDBStatus st = Install(conn, RegistrySchema());
  // The smdb install runs after the registry install has committed, so a failure here is returned
  // while the registry keeps its new version.
  if (st.isValid() && Attached(conn, "smdb")) st = Install(conn, SecuritySchema(), "smdb");
  return st;
}

}  // namespace registry
