/// @file
/// Database server descriptions and logins: which engine and server the
/// registry database "MCDB" lives on, and the login pairs of its databases.
#ifndef TESSEL_DB_SERVER_H_
#define TESSEL_DB_SERVER_H_

#include <atomic>
#include <cstddef>
#include <string>

#include <tessel/platform/rwdb/rwdb.h>

/// A password holder supplied by the caller.  The library only hands it a
/// password through Set; how the holder keeps and wipes it is its own affair.
class AutoPassword {
 public:
  virtual ~AutoPassword() = default;
  /// The password held (NUL-terminated).
  virtual const char* Get() const = 0;
  /// Its length in octets.
  virtual std::size_t Length() const = 0;
  /// Wipes and forgets the password.
  virtual void Clear() = 0;
  /// Keeps a copy of `password`.
  virtual void Set(const char* password) = 0;
};

namespace Tessel {

/// The SQL dialect family of a database server.
enum DatebaseType { DB_SQLSERVER = 0, DB_SYBASE = 1, DB_ORACLE = 2, DB_UNKNOWN = 3 };

/// Server type codes answered by CDBServer::DBMSType.
///@{
const unsigned long DBMS_TYPE_UNKNOWN = 0;
const unsigned long DBMS_TYPE_SQLSERVER = 3;
const unsigned long DBMS_TYPE_ORACLE = 5;
const unsigned long DBMS_TYPE_SYBASE = 7;
///@}

/// A login pair.  The destructor overwrites the password with 0xCC octets
/// (length kept) before the strings are freed.
struct s_DBUserInfo {
  /// The login name.
  std::string user;
  /// The password, wiped when the record ends.
  std::string password;

  s_DBUserInfo() = default;
  /// Copies of the pair (the source keeps its own).
  ///@{
  s_DBUserInfo(const s_DBUserInfo&) = default;
  s_DBUserInfo& operator=(const s_DBUserInfo&) = default;
  ///@}
  ~s_DBUserInfo();
};

/// Overwrites the bound string with 0xCC octets (length kept) when the scope
/// ends.
class PasswdWiper {
 public:
  /// Binds `text`, which is wiped when this object ends.
  explicit PasswdWiper(std::string& text) : m_rText(text) {}
  ~PasswdWiper();
  PasswdWiper(const PasswdWiper&) = delete;
  PasswdWiper& operator=(const PasswdWiper&) = delete;

 private:
  std::string& m_rText;
};

/// Login record of the registry database used at start-up.
struct MCDBLoginRecord {
  /// Access library ("sqlite", "postgres").
  std::string accessLib;
  /// Service (server, file folder or connection string).
  std::string serviceName;
  /// Login of the database's owner.
  std::string superUser;
  /// Password of that login.
  std::string superPassword;
  /// Name of the registry database.
  std::string dbName;
};

/// Describes a database server.
/// Description of a database server.
class CDBServer {
 public:
  /// One of the DBMS_TYPE_ codes.
  virtual unsigned long DBMSType() const = 0;
  /// The access library that opens the server ("sqlite", "postgres").
  virtual const char* AccessLib() const = 0;
  /// The server or service name.
  virtual const char* ServerName() const = 0;
  /// The login name of the "MCDB" database.
  virtual const char* LoginUser() const = 0;
  /// Hands the password of the "MCDB" login to `holder`; no copy is kept.
  virtual void LoginPassword(AutoPassword& holder) const = 0;
  /// The password of the "MCDB" login.
  virtual const char* LoginPassword() const = 0;
  /// Opens `dbName` on this server with the login of that database.  Returns
  /// null when it cannot be opened; the caller owns and deletes the result.
  virtual RWDBDatabase* CreateDBObject(const char* dbName) const = 0;

 protected:
  CDBServer() = default;
  ~CDBServer() = default;
};

/// The fields, getters and process-wide instance shared by the server
/// descriptions below; `Derived` reads the fields from its source in its
/// constructor.  Each Derived has an instance of its own.
template <typename Derived>
class CDBServerDescription : public CDBServer {
 public:
  /// Creates the description on first use.  Null when the process-wide lock
  /// cannot be taken.
  static Derived* Instance();
  /// Deletes the description; the next Instance() reads it again.
  static void Destroy();

  /// The server type code read from the source.
  unsigned long DBMSType() const override { return m_ulDBMSType; }
  /// The access library read from the source.
  const char* AccessLib() const override { return m_strAccessLib.c_str(); }
  /// The server or service name read from the source.
  const char* ServerName() const override { return m_strServerName.c_str(); }
  /// The "MCDB" login name read from the source.
  const char* LoginUser() const override { return m_strLoginUser.c_str(); }
  /// Hands the "MCDB" password to `holder`; no copy is kept.
  void LoginPassword(AutoPassword& holder) const override;
  /// The "MCDB" password held (empty when the source keeps none).
  const char* LoginPassword() const override { return m_strPassword.c_str(); }
  /// Opens `dbName` on this server with that database's login; null when it
  /// cannot be opened.  The caller owns the result.
  RWDBDatabase* CreateDBObject(const char* dbName) const override;

 protected:
  CDBServerDescription() = default;
  /// Overwrites m_strPassword with 0xCC octets.
  ~CDBServerDescription();
  CDBServerDescription(const CDBServerDescription&) = delete;
  CDBServerDescription& operator=(const CDBServerDescription&) = delete;

  /// One of the DBMS_TYPE_ codes.
  unsigned long m_ulDBMSType = 0;
  /// The access library.
  std::string m_strAccessLib;
  /// The server or service name.
  std::string m_strServerName;
  /// The login name of "MCDB".
  std::string m_strLoginUser;
  /// The password of "MCDB"; wiped when the description ends.
  mutable std::string m_strPassword;

 private:
  static std::atomic<Derived*> m_pInstance;
};

/// The "MCDB" server as the system configuration describes it.  The password
/// field stays empty.
class CDefaultDBServer final : public CDBServerDescription<CDefaultDBServer> {
 protected:
  /// Reads the fields from the system configuration; false when it cannot be read.
  bool Init();

 private:
  friend class CDBServerDescription<CDefaultDBServer>;
  CDefaultDBServer();
  ~CDefaultDBServer() = default;
};

/// The "MCDB" server as etc/conf/sysconfigure.xml under the installation path
/// describes it; the last group under dbServers wins.
class CXmlDBServer final : public CDBServerDescription<CXmlDBServer> {
 public:
  using CDBServerDescription<CXmlDBServer>::LoginPassword;
  /// The "MCDB" password, kept in this object until the next call.  Not to be
  /// called from two threads at once.
  const char* LoginPassword() const override;

 protected:
  /// False only when the XML file cannot be loaded.
  bool Init();

 private:
  friend class CDBServerDescription<CXmlDBServer>;
  CXmlDBServer();
  ~CXmlDBServer() = default;
};

/// Both instantiations live in the library, with the one instance pointer each.
extern template class CDBServerDescription<CDefaultDBServer>;
extern template class CDBServerDescription<CXmlDBServer>;

/// The login pair of `dbName` (empty on a configuration error, and on an
/// Oracle registry server).
s_DBUserInfo FrameGetUserInfo(const std::string& dbName);

/// Dialect of the registry database server.
DatebaseType GetDbType();

/// Writes zero octets over the first `len` bytes / every character.
///@{
void ClearPasswd(volatile char* buf, unsigned long len);
void ClearPasswd(std::string& s);
///@}

}  // namespace Tessel

#endif  // TESSEL_DB_SERVER_H_
