#include <tessel/platform/rwdb/sqlite/driver.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <tessel/platform/config/server_path.h>
#include <tessel/platform/rwdb/proc_registry.h>
#include <tessel/platform/rwdb/sql_dialect.h>
#include <tessel/platform/rwdb/sqlite/connection.h>

namespace rwdb {

namespace sqlite {

namespace {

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
    if (file.size() <= 3 || file.compare(file.size() - 3, 3, ".db") != 0) continue;
    std::string base = file.substr(0, file.size() - 3);
    const std::string lower = Lower(base);
    if (lower == Lower(except) || lower == "main" || lower == "temp") continue;
    if (!FileExists(folder + "/" + file, false)) continue;
    names.push_back(base);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

class SqliteDatabase : public DatabaseImpl {
 public:
  SqliteDatabase(const std::string& folder, const std::string& serverName,
                 const std::string& dbName)
      : folder_(folder), serverName_(serverName), dbName_(dbName), accessLib_("sqlite") {}

  const std::string& dbName() const override { return dbName_; }
  const std::string& serverName() const override { return serverName_; }
  const std::string& accessLib() const override { return accessLib_; }

  RWDBStatus connect(const RWDBEnvironmentHandle& env,
                     std::shared_ptr<ConnectionImpl>& conn) override {
    const int busy = std::max(0, env.busyTimeout());
    const int login = env.loginTimeout() > 0 ? env.loginTimeout() * 1000 : busy;
    auto session = std::make_shared<SqliteConnection>(dbName_, busy, env.likeBrackets());
    RWDBStatus status = session->Open(folder_, DatabaseFiles(folder_, dbName_), login);
    if (status.isValid()) conn = std::move(session);
    return status;
  }

  RWDBStatus findProcedure(const std::string& name) const override {
    return FindProcedure(ProcKey(name, dbName_), name, nullptr);
  }

 private:
  std::string folder_;
  std::string serverName_;
  std::string dbName_;
  std::string accessLib_;
};

class SqliteDriver : public Driver {
 public:
  RWDBStatus open(const std::string& serverName, const std::string&, const std::string&,
                  const std::string& dbName, std::shared_ptr<DatabaseImpl>& out) override {
    if (dbName.empty() || dbName.find('/') != std::string::npos)
      return RWDBStatus(RWDBStatus::dbNotFound, "invalid database name '" + dbName + "'");
    if (serverName.empty()) {
      return RWDBStatus(RWDBStatus::dbNotFound,
                        "no database folder given for database " + dbName + " (empty server name)");
    }
    std::string folder = serverName;
    if (folder[0] != '/') {
      std::string root;
      if (VrelGetServerPath(root) != 0) folder = root + folder;
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!FileExists(folder, true))
      return RWDBStatus(RWDBStatus::dbNotFound, "database folder " + folder + " not found");
    const std::string file = folder + "/" + dbName + ".db";
    if (!FileExists(file, false))
      return RWDBStatus(RWDBStatus::dbNotFound, "database file " + file + " not found");
    auto db = std::make_shared<SqliteDatabase>(folder, serverName, dbName);
    // Opening one session now reports an unreadable file here rather than
    // at the first statement.
    std::shared_ptr<ConnectionImpl> probe;
    RWDBStatus status = db->connect(RWDBEnvironmentHandle(), probe);
    if (status.isValid()) out = std::move(db);
    return status;
  }
};

}  // namespace

}  // namespace sqlite

std::shared_ptr<Driver> MakeSqliteDriver() { return std::make_shared<sqlite::SqliteDriver>(); }

}  // namespace rwdb
