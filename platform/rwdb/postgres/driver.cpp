/*
 * Turns a server name and login into a PostgreSQL database object. PgDriver::open checks the
 * database name and reads the server name through ParseServerName. A server name holding '=' is
 * read as a libpq connection string, and any other as the short form read by ParseShortServerName.
 * The driver adds the given user and password, then wraps the keyword and value list in a
 * PgDatabase. Each PgDatabase::connect opens a PgConnection with that same list.
 */
#include <tessel/platform/rwdb/postgres/driver.h>

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include <tessel/platform/rwdb/postgres/connection.h>
#include <tessel/platform/rwdb/sql_dialect.h>

namespace rwdb {

namespace postgres {

namespace {

const char kDefaultDatabase[] = "tessel";
// Login time-out connect uses when the environment's is 0 or less.
const int kDefaultLoginSeconds = 10;

// True for a name that starts with a letter or '_' and holds only letters, digits and '_': "reg_2"
// passes, while "2reg", "my-db" and "" fail.
bool IsIdentifier(const std::string& s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0])) != 0) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
  });
}

// Linear search of the keys added so far; callers use it so a keyword already set by the server
// name is not added a second time.
bool Has(const ConnParams& p, const std::string& key) {
  return std::find(p.keys.begin(), p.keys.end(), key) != p.keys.end();
}

// Here keys and values grow together, so index i of one pairs with index i of the other.
void Add(ConnParams& p, const std::string& key, const std::string& value) {
  p.keys.push_back(key);
  p.values.push_back(value);
}

// The connection parameters a server name gives; false with `error` when
// it cannot be read.
bool ParseServerName(const std::string& serverName, ConnParams& out, std::string& error) {
  if (serverName.find('=') != std::string::npos) {
    char* err = nullptr;
    // PQconninfoParse returns an entry for every keyword libpq knows, set or not; on failure it
    // allocates a message in err, freed below with PQfreemem.
    PQconninfoOption* options = PQconninfoParse(serverName.c_str(), &err);
    if (options == nullptr) {
      error = err != nullptr ? err : "cannot read the connection string";
      while (!error.empty() && error.back() == '\n') error.pop_back();
      PQfreemem(err);
      return false;
    }
    // The array ends at the entry whose keyword is null; only keywords given a non-empty value are
    // kept.
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
      if (o->val != nullptr && o->val[0] != '\0') Add(out, o->keyword, o->val);
    }
    PQconninfoFree(options);
  } else {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (!ParseShortServerName(serverName, &pairs, &error)) return false;
    for (const auto& kv : pairs) Add(out, kv.first, kv.second);
  }
  // The default database applies to both forms, only when neither gave a dbname.
  if (!Has(out, "dbname")) Add(out, "dbname", kDefaultDatabase);
  return true;
}

}  // namespace

}  // namespace postgres

bool ParseShortServerName(const std::string& text,
                          std::vector<std::pair<std::string, std::string>>* out,
                          std::string* error) {
  out->clear();
  std::string host = text, port, database;
  // A host starting with '/' is a socket folder, so its slashes belong to the path and no database
  // is split off; "db1:5433/reg" gives database "reg" and leaves "db1:5433".
  if (!host.empty() && host[0] != '/') {
    const std::size_t slash = host.find('/');
    if (slash != std::string::npos) {
      database = host.substr(slash + 1);
      host.erase(slash);
    }
  }
  // The port follows the last colon: "db1:5433" gives host "db1" and port "5433", and
  // "/run/pg:5433" gives host "/run/pg".
  const std::size_t colon = host.rfind(':');
  if (colon != std::string::npos) {
    port = host.substr(colon + 1);
    host.erase(colon);
    // Five digits at most keep strtol in range. "db1:", "db1:x" and "db1:0" leave n below 1, and
    // "99999" is above 65535; all four fail.
    const bool digits = !port.empty() && port.size() <= 5 &&
                        port.find_first_not_of("0123456789") == std::string::npos;
    const long n = digits ? std::strtol(port.c_str(), nullptr, 10) : 0;
    if (n < 1 || n > 65535) {
      *error = "the port '" + port + "' is not a number from 1 to 65535";
      return false;
    }
  }
  if (!host.empty()) out->emplace_back("host", host);
  if (!port.empty()) out->emplace_back("port", port);
  if (!database.empty()) out->emplace_back("dbname", database);
  return true;
}

namespace postgres {

namespace {

class PgDatabase : public EngineDatabase {
 public:
  PgDatabase(ConnParams params, const std::string& serverName, const std::string& dbName)
      : EngineDatabase(serverName, dbName, "postgres"), params_(std::move(params)) {}

  RWDBStatus connect(const RWDBEnvironmentHandle& env,
                     std::shared_ptr<ConnectionImpl>& conn) override {
    // Negative busy time-outs become 0.
    const int busy = std::max(0, env.busyTimeout());
    const int login = env.loginTimeout() > 0 ? env.loginTimeout() : kDefaultLoginSeconds;
    auto session = std::make_shared<PgConnection>(dbName(), busy, env.likeBrackets());
    RWDBStatus status = session->Open(params_, login);
    // conn changes only on success, so a failed open leaves the caller's pointer as it was.
    if (status.isValid()) conn = std::move(session);
    return status;
  }

 private:
  ConnParams params_;
};

class PgDriver : public Driver {
 public:
  RWDBStatus open(const std::string& serverName, const std::string& user,
                  const std::string& password, const std::string& dbName,
                  std::shared_ptr<DatabaseImpl>& out) override {
    if (!IsIdentifier(dbName))
      return RWDBStatus(RWDBStatus::dbNotFound, "invalid database name '" + dbName + "'");
    if (serverName.empty()) {
      return RWDBStatus(RWDBStatus::dbNotFound,
                        "no database server given for database " + dbName + " (empty server name)");
    }
    ConnParams params;
    std::string error;
    if (!ParseServerName(serverName, params, error)) {
      return RWDBStatus(RWDBStatus::dbNotFound,
                        "cannot read the server name of database " + dbName + ": " + error);
    }
    // A user or password carried in the server name wins; the given ones are added only when
    // absent and not empty.
    if (!Has(params, "user") && !user.empty()) Add(params, "user", user);
    if (!Has(params, "password") && !password.empty()) Add(params, "password", password);
    auto db = std::make_shared<PgDatabase>(std::move(params), serverName, dbName);
    return KeepIfItConnects(std::move(db), out);
  }
};

}  // namespace

}  // namespace postgres

std::shared_ptr<Driver> MakePostgresDriver() { return std::make_shared<postgres::PgDriver>(); }

}  // namespace rwdb
