/*
 * Opens SQLite databases kept as one "<name>.db" file per database inside a folder named by the
 * server. SqliteDriver::open turns the server name into a folder, prefixed by the server path when
 * relative, checks that the folder and the database's file exist, and hands a new SqliteDatabase
 * to KeepIfItConnects. SqliteDatabase::connect then builds one SqliteConnection per session,
 * passing it the folder and the sorted base names of the folder's other .db files found by
 * DatabaseFiles.
 */
#include <tessel/platform/rwdb/sqlite/driver.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <tessel/platform/config/server_path.h>
#include <tessel/platform/rwdb/sql_dialect.h>
#include <tessel/platform/rwdb/sqlite/connection.h>

namespace rwdb {

namespace sqlite {

namespace {

// True only when stat succeeds and the entry is a directory (folder) or a regular file; stat
// follows symbolic links, so a link to a file counts as a file.
bool FileExists(const std::string& path, bool folder) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  return folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

// Base names of the "*.db" files of `folder`, sorted, `except` left out.
std::vector<std::string> DatabaseFiles(const std::string& folder, const std::string& except) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* e = readdir(dir)) {
    std::string file = e->d_name;
    // Needs at least one character before ".db": "a.db" passes, while ".db" alone and "db" are
    // skipped.
    if (file.size() <= 3 || file.compare(file.size() - 3, 3, ".db") != 0) continue;
    std::string base = file.substr(0, file.size() - 3);
    const std::string lower = Lower(base);
    // Compared through Lower, so "MCDB.db" is skipped when `except` is "mcdb"; main and temp are
    // the engine's own schema names and cannot serve as attach names.
    if (lower == Lower(except) || lower == "main" || lower == "temp") continue;
    // Drops directories and other entries whose names merely end in ".db".
    if (!FileExists(folder + "/" + file, false)) continue;
    names.push_back(base);
  }
  closedir(dir);
  // readdir order is unspecified; sorting gives the same list on every run.
  std::sort(names.begin(), names.end());
  return names;
}

class SqliteDatabase : public EngineDatabase {
 public:
  SqliteDatabase(const std::string& folder, const std::string& serverName,
                 const std::string& dbName)
      : EngineDatabase(serverName, dbName, "sqlite"), folder_(folder) {}

  RWDBStatus connect(const RWDBEnvironmentHandle& env,
                     std::shared_ptr<ConnectionImpl>& conn) override {
    // A negative busy time-out becomes 0. The login wait is loginTimeout times 1000 when positive,
    // else the busy value: loginTimeout 5 gives 5000, and 0 gives `busy`.
    const int busy = std::max(0, env.busyTimeout());
    const int login = env.loginTimeout() > 0 ? env.loginTimeout() * 1000 : busy;
    auto session = std::make_shared<SqliteConnection>(dbName(), busy, env.likeBrackets());
    RWDBStatus status = session->Open(folder_, DatabaseFiles(folder_, dbName()), login);
    // `conn` is set only on success, so a failed open leaves the caller's pointer as it was.
    if (status.isValid()) conn = std::move(session);
    return status;
  }

 private:
  std::string folder_;
};

class SqliteDriver : public Driver {
 public:
  RWDBStatus open(const std::string& serverName, const std::string&, const std::string&,
                  const std::string& dbName, std::shared_ptr<DatabaseImpl>& out) override {
    // An empty name or one holding '/' cannot name a file directly inside the folder.
    if (dbName.empty() || dbName.find('/') != std::string::npos)
      return RWDBStatus(RWDBStatus::dbNotFound, "invalid database name '" + dbName + "'");
    if (serverName.empty()) {
      return RWDBStatus(RWDBStatus::dbNotFound,
                        "no database folder given for database " + dbName + " (empty server name)");
    }
    std::string folder = serverName;
    if (folder[0] != '/') {
      std::string root;
      // Only when VrelGetServerPath returns nonzero is its path prepended, unchanged and with no
      // separator added.
      if (VrelGetServerPath(root) != 0) folder = root + folder;
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Trailing slashes were stripped just above, but a lone "/" stays: "data//" becomes "data".
    if (!FileExists(folder, true))
      return RWDBStatus(RWDBStatus::dbNotFound, "database folder " + folder + " not found");
    const std::string file = folder + "/" + dbName + ".db";
    if (!FileExists(file, false))
      return RWDBStatus(RWDBStatus::dbNotFound, "database file " + file + " not found");
    return KeepIfItConnects(std::make_shared<SqliteDatabase>(folder, serverName, dbName), out);
  }
};

}  // namespace

}  // namespace sqlite

std::shared_ptr<Driver> MakeSqliteDriver() { return std::make_shared<sqlite::SqliteDriver>(); }

}  // namespace rwdb
