#include "registry/installer.h"

#include "registry/catalogue.h"

#include <cctype>
#include <cstddef>
#include <string>

#include "platform/rwdb/database.h"
#include "platform/rwdb/reader.h"
#include "platform/rwdb/result.h"
#include "platform/rwdb/table.h"

namespace registry {

namespace {

const char kPlaceholder[] = "$DB";

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string WithDb(std::string sql, const std::string& db) {
  const std::size_t n = sizeof(kPlaceholder) - 1;
  for (std::size_t at = sql.find(kPlaceholder); at != std::string::npos;
       at = sql.find(kPlaceholder, at + db.size())) {
    sql.replace(at, n, db);
  }
  return sql;
}

RWDBStatus Failed(const RWDBStatus& st, const std::string& context) {
  RWDBStatus out = st;
  out.setError(st.errorCode(), context + ": " + st.message().std());
  return out;
}

// Runs the steps above `from` and records the version reached.
// REQUIRES: a transaction is open on `conn`.
RWDBStatus RunSteps(const RWDBConnection& conn, const std::vector<SchemaStep>& steps, int from,
                    const std::string& db) {
  int reached = from;
  for (const SchemaStep& step : steps) {
    if (step.version <= from) continue;
    for (const std::string& sql : step.statements) {
      RWDBResult r = conn.executeSql(WithDb(sql, db));
      if (!r.isValid()) {
        return Failed(r.status(), "registry " + db + ": schema step " +
                                      std::to_string(step.version) + " failed");
      }
    }
    reached = step.version;
  }
  if (reached == from) return RWDBStatus();
  RWDBResult r = conn.executeSql("PRAGMA \"" + db + "\".user_version = " + std::to_string(reached));
  return r.isValid() ? RWDBStatus() : Failed(r.status(), "registry " + db + ": recording version");
}

// True when `db` is one of the databases of `conn`'s session.
bool Attached(const RWDBConnection& conn, const std::string& db) {
  RWDBResult r = conn.executeSql("PRAGMA database_list");
  if (!r.isValid()) return false;
  RWDBReader reader = r.table().reader();
  while (reader()) {
    int seq = 0;
    std::string name;
    reader >> seq >> name;
    if (name == db) return true;
  }
  return false;
}

RWDBStatus SchemaVersionOf(const RWDBConnection& conn, const std::string& db, int& version) {
  RWDBResult r = conn.executeSql("PRAGMA \"" + db + "\".user_version");
  if (!r.isValid()) return Failed(r.status(), "registry " + db + ": reading the schema version");
  RWDBReader reader = r.table().reader();
  version = 0;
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
  if (Lower(conn.database().accessLib().std()) != "sqlite") return RWDBStatus();
  const int target = steps.empty() ? 0 : steps.back().version;

  // Most opens find the registry current: answer those without the write lock.
  int version = 0;
  RWDBStatus st = SchemaVersionOf(conn, db, version);
  if (!st.isValid()) return st;
  if (version == target) return RWDBStatus();

  st = conn.beginTransaction();
  if (!st.isValid()) return Failed(st, "registry " + db + ": cannot take the write lock");
  st = SchemaVersionOf(conn, db, version);  // another process may have installed meanwhile
  if (st.isValid() && version > target) {
    st = RWDBStatus(RWDBStatus::notSupported,
                    "registry " + db + " has schema version " + std::to_string(version) +
                        ", newer than version " + std::to_string(target) +
                        " of this program; it is not used");
  }
  if (st.isValid()) st = RunSteps(conn, steps, version, db);
  if (st.isValid()) st = conn.commitTransaction();
  if (!st.isValid() && conn.inTransaction()) conn.rollbackTransaction();
  return st;
}

RWDBStatus Install(const RWDBConnection& conn) {
  RegisterCatalogueProcedures();
  RWDBStatus st = Install(conn, RegistrySchema());
  if (st.isValid() && Attached(conn, "smdb")) st = Install(conn, SecuritySchema(), "smdb");
  return st;
}

}  // namespace registry
