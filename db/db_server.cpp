/*
 * Reads database server descriptions and login data from the system configuration and opens engine
 * databases with them, overwriting login texts in memory once they are used. CDefaultDBServer
 * takes its fields from the registry database's configuration entry, CXmlDBServer from the
 * dbServers groups of an XML file. Both share the singleton, password-wiping and database-opening
 * code of CDBServerDescription. FrameGetUserInfo supplies the login for OpenDatabase and
 * LoginPassword, and GetDbType maps the default server's type code to the DatebaseType that the
 * SQL helpers switch on.
 */
#include <tessel/db_server.h>
#include <tessel/db_status.h>
#include <tessel/trace.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>

#include "db/login_record.h"
#include <tessel/platform/config/config_adapter.h>
#include <tessel/platform/config/server_path.h>
#include <tessel/platform/config/sys_configure.h>
#include "util/singleton.h"

namespace Tessel {
namespace {

const char kRegistryDb[] = "MCDB";
const char kConfigFile[] = "/etc/conf/sysconfigure.xml";
const char kDbServersPath[] = "/sysconfigure/dbServers/";
// Fixed text printed in the log where the login password would go, so the real password never
// reaches the trace.
const char kPasswordInLog[] = "OEds'iWuisX";
const int kSqlServerLoginTimeout = 10;
// Octet that PasswdWiper writes over every character of a login text.
const char kWipeOctet = static_cast<char>(0xCC);

using ConfigMap = std::map<std::string, std::string>;

// Copies the value of `key` (empty when missing) into `out` without
// leaving temporary copies of it behind.
void CopyValue(const ConfigMap& map, const char* key, std::string& out) {
  // A missing key clears out, so a failed lookup never leaves an earlier value in a field.
  auto it = map.find(key);
  if (it == map.end()) {
    out.clear();
  } else {
    out = it->second;
  }
}

// Overwrites the login texts that a lookup left in `map`.
void WipeLogins(ConfigMap& map) {
  for (const char* key : {"superPassword", "superUser", "password", "user"}) {
    auto it = map.find(key);
    // The wiper is a temporary whose destructor runs at the end of this statement, overwriting the
    // map's copy before the map itself is destroyed.
    if (it != map.end()) PasswdWiper wipe(it->second);
  }
}

// Server type code of a configured type text, matched upper-cased; logs an
// unknown one (upper-cased).
unsigned long TypeCodeOf(std::string typeText) {
  // typeText is a copy, so upper-casing leaves the caller's text alone. The order of tests
  // decides: "MsSqlServer" becomes "MSSQLSERVER", matches the first test and gives
  // DBMS_TYPE_SQLSERVER; an empty text falls through to DBMS_TYPE_UNKNOWN.
  std::transform(typeText.begin(), typeText.end(), typeText.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (typeText.find("SQLSERVER") != std::string::npos) return DBMS_TYPE_SQLSERVER;
  if (typeText.find("SYBASE") != std::string::npos) return DBMS_TYPE_SYBASE;
  if (typeText.find("ORACLE") != std::string::npos) return DBMS_TYPE_ORACLE;
  Trace("[CDefaultDBServer::Init] unknown DataBase type:%s", typeText.c_str());
  return DBMS_TYPE_UNKNOWN;
}

// Opens `dbName` on the server described by `server`.
RWDBDatabase* OpenDatabase(const CDBServer& server, const char* dbName) {
  // A null name is treated as empty, and the login is looked up under that empty name.
  const std::string name = dbName != nullptr ? dbName : "";
  s_DBUserInfo info = FrameGetUserInfo(name);
  RWCString password(info.password);
  // Overwrites the RWCString copy of the password when this function returns on any path, after
  // the engine has taken the login.
  PasswdWiper wipePassword(password.std());
  RWDBDatabase* db = new (std::nothrow) RWDBDatabase(RWDBManager::database(
      server.AccessLib(), server.ServerName(), info.user, password, name,
      RWDBDatabaseCallback()));
  // nothrow new gives null instead of throwing when memory runs out.
  if (db == nullptr) return nullptr;
  if (GetDBErrCode(db->status(), nullptr) != 0) {
    delete db;
    Trace("[CreateDBObject] failed.AccessLib:%s ServerName:%s LoginUser:%s LoginPassword:%s "
          "pDBName:%s ",
          server.AccessLib(), server.ServerName(), info.user.c_str(), kPasswordInLog,
          name.c_str());
    return nullptr;
  }
  if (server.DBMSType() == DBMS_TYPE_SQLSERVER) {
    // The cast relies on the type code: only a server configured as SQL Server has its environment
    // handle treated as the MS SQL library handle, with a 10-second login limit.
    static_cast<RWDBMsSqlLibEnvironmentHandle*>(db->environmentHandle())
        ->loginTimeout(kSqlServerLoginTimeout);
  }
  // Bracket escapes in LIKE patterns are turned on for every type but Oracle, matching what
  // TransSpecialSQLChar writes.
  db->environmentHandle()->likeBrackets(server.DBMSType() != DBMS_TYPE_ORACLE);
  return db;
}

}  // namespace

// ---------------------------------------------------------------------------

s_DBUserInfo::~s_DBUserInfo() { PasswdWiper wipe(password); }

PasswdWiper::~PasswdWiper() {
  // volatile: the writes must happen although the string dies right after.
  volatile char* p = &m_rText[0];
  // The length stays the same and only the characters are replaced; the volatile pointer keeps the
  // compiler from dropping these writes.
  for (std::size_t i = 0; i < m_rText.size(); ++i) p[i] = kWipeOctet;
}

// Zeroes len characters; a null buffer is ignored, and the string overload skips an empty string.
void ClearPasswd(volatile char* buf, unsigned long len) {
  if (buf == nullptr) return;
  for (unsigned long i = 0; i < len; ++i) buf[i] = 0;
}

void ClearPasswd(std::string& s) {
  if (!s.empty()) ClearPasswd(&s[0], s.size());
}

// ---------------------------------------------------------------------------

template <typename Derived>
std::atomic<Derived*> CDBServerDescription<Derived>::m_pInstance{nullptr};

template <typename Derived>
Derived* CDBServerDescription<Derived>::Instance() {
  // Each Derived has its own static pointer, so CDefaultDBServer and CXmlDBServer are separate
  // singletons, each built by its default constructor on first use.
  return SingletonInstance(m_pInstance, [] { return new Derived(); });
}

template <typename Derived>
void CDBServerDescription<Derived>::Destroy() {
  SingletonDestroy(m_pInstance, [](Derived* p) { delete p; });
}

template <typename Derived>
CDBServerDescription<Derived>::~CDBServerDescription() {
  // Overwrites the cached password that LoginPassword fills before the string is freed.
  PasswdWiper wipe(m_strPassword);
}

template <typename Derived>
void CDBServerDescription<Derived>::LoginPassword(AutoPassword& holder) const {
  // The login always comes from the registry database's entry, whatever database this description
  // later opens.
  s_DBUserInfo info = FrameGetUserInfo(kRegistryDb);
  holder.Set(info.password.c_str());
}

template <typename Derived>
RWDBDatabase* CDBServerDescription<Derived>::CreateDBObject(const char* dbName) const {
  return OpenDatabase(*this, dbName);
}

// The member templates are defined in this file, so these explicit instantiations are what other
// files link against.
template class CDBServerDescription<CDefaultDBServer>;
template class CDBServerDescription<CXmlDBServer>;

// ---------------------------------------------------------------------------

CDefaultDBServer::CDefaultDBServer() { Init(); }

bool CDefaultDBServer::Init() {
  ConfigMap info;
  QUORVcommon::SysConfigure sysConf;
  const int rc = sysConf.getDBServerInfoByDBName(kRegistryDb, info);
  // A lookup error is only traced: CopyValue then clears the fields, the type becomes unknown, and
  // Init still returns true.
  if (rc != 0) {
    Trace("[CDefaultDBServer::Init] sysConf.getDBServerInfoByDBName return error:%d.", rc);
  }
  CopyValue(info, "lib", m_strAccessLib);
  CopyValue(info, "serviceName", m_strServerName);
  CopyValue(info, "user", m_strLoginUser);
  std::string typeText;
  CopyValue(info, "type", typeText);
  m_ulDBMSType = TypeCodeOf(typeText);
  WipeLogins(info);
  return true;
}

// ---------------------------------------------------------------------------

CXmlDBServer::CXmlDBServer() { Init(); }

bool CXmlDBServer::Init() {
  std::string path;
  // A zero return is traced, but the config file is still appended and loading is still tried.
  if (VrelGetServerPath(path) == 0) Trace("QuorvGetCfgPath failed");
  path += kConfigFile;

  QUORVcommon::ConfigAdapter adapter;
  if (adapter.init(path) != 0) {
    Trace("Fail to load file: %s", path.c_str());
    return false;
  }

  std::string typeText;
  std::vector<std::string> groups;
  adapter.getSysParamGroups(kDbServersPath, groups);
  // Every group writes into the same fields, so the last group read wins; a group that fails
  // partway keeps what it read before the failure and earlier groups' values for the rest.
  for (const std::string& group : groups) {
    const std::string itemPath = std::string(kDbServersPath) + group + "/";
    // Read straight into the fields; the group stops at its first failure.
    std::string* targets[] = {&m_strAccessLib, &m_strServerName, &m_strLoginUser, &typeText};
    const char* names[] = {"lib", "serviceName", "superUser", "type"};
    const char* failures[] = {"Fail to get config item dbserver from %s",
                              "Fail to get config item servicename from %s",
                              "Fail to get config item superUser from %s",
                              "Fail to get config item port from %s"};
    for (int i = 0; i < 4; ++i) {
      if (adapter.getSysParam(itemPath, names[i], *targets[i]) != 0) {
        Trace(failures[i], itemPath.c_str());
        break;
      }
    }
  }
  // With no groups, or none that reached "type", the type text stays empty and the type is
  // unknown.
  m_ulDBMSType = TypeCodeOf(typeText);
  return true;
}

const char* CXmlDBServer::LoginPassword() const {
  s_DBUserInfo info = FrameGetUserInfo(kRegistryDb);
  { PasswdWiper wipeOld(m_strPassword); }
  m_strPassword = info.password;
  return m_strPassword.c_str();
}

// ---------------------------------------------------------------------------

s_DBUserInfo FrameGetUserInfo(const std::string& dbName) {
  s_DBUserInfo info;
  ConfigMap map;
  QUORVcommon::SysConfigure sysConf;
  const int rc = sysConf.getDBServerInfoByDBName(dbName, map);
  if (rc != 0) {
    Trace("[FrameGetUserInfo] sysConf.getDBServerInfoByDBName return error:%d.", rc);
    // On a lookup error the returned user and password are empty.
    return info;
  }
  // On Oracle user and password are not copied, so callers get an empty login from here.
  if (GetDbType() != DB_ORACLE) {
    CopyValue(map, "user", info.user);
    CopyValue(map, "password", info.password);
  }
  WipeLogins(map);
  return info;
}

DatebaseType GetDbType() {
  // Builds the default server on the first call, so the first type query reads the configuration.
  CDefaultDBServer* server = CDefaultDBServer::Instance();
  if (server == nullptr) return DB_UNKNOWN;
  switch (server->DBMSType()) {
    case DBMS_TYPE_SQLSERVER: return DB_SQLSERVER;
    case DBMS_TYPE_SYBASE: return DB_SYBASE;
    case DBMS_TYPE_ORACLE: return DB_ORACLE;
    default: return DB_UNKNOWN;
  }
}

int FillMCDBLoginRecord(MCDBLoginRecord& record) {
  ConfigMap map;
  QUORVcommon::SysConfigure sysConf;
  // On failure the record is left untouched.
  if (sysConf.getDBServerInfoByDBName(kRegistryDb, map) != 0) return -1;
  CopyValue(map, "lib", record.accessLib);
  CopyValue(map, "serviceName", record.serviceName);
  CopyValue(map, "superUser", record.superUser);
  // The record keeps the super password in clear; only the map's copies are overwritten.
  CopyValue(map, "superPassword", record.superPassword);
  record.dbName = kRegistryDb;
  WipeLogins(map);
  return 0;
}

}  // namespace Tessel
