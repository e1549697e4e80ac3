/*
 * Runs SQL through engine connections and builds SQL text that differs between Oracle and the
 * other server types. GetDbType drives each dialect choice: temporary table and parameter
 * prefixes, statement endings, qualified names, LIKE escapes and the declare blocks built from
 * them. execSqlFile reads a script by its encoding, splits it into statements and runs them in
 * order. ExcBulkInsert stages buffers into a plain or bulk inserter on a guarded connection.
 * CheckDBOnline checks the names, reads the login from the configuration and runs a count query
 * through a SQLAPI pooled connection, overwriting the login texts afterwards.
 */
#include <tessel/db_guard.h>
#include <tessel/db_server.h>
#include <tessel/db_sql.h>
#include <tessel/db_status.h>
#include <tessel/strutil.h>
#include <tessel/trace.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <new>
#include <string>

#include "db/sql_script.h"
#include <tessel/platform/config/sys_configure.h>
#include <tessel/platform/rwdb/sqlapi.h>

namespace Tessel {

namespace {

const char kSaWipeOctet = static_cast<char>(0xCC);  // as PasswdWiper
// Client type codes passed to SADataSource for SQL Server and Sybase; any other type passes 0.
const int kClientSqlServer = 3;
const int kClientSybase = 11;

bool IsOracle() { return GetDbType() == DB_ORACLE; }

// ---------------------------------------------------------------------------
// Script files

struct FileCloser {
  // unique_ptr calls the deleter only for a non-null FILE, so a failed fopen is never closed.
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Appends everything from the position of `f` to `out`; false on a read
// error.
bool ReadRest(std::FILE* f, std::string& out) {
  // A 64 KiB stack buffer; the loop stops when fread returns 0, and ferror tells a read error from
  // end of file. A failing append throws bad_alloc, which the callers catch.
  char chunk[65536];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) out.append(chunk, n);
  return std::ferror(f) == 0;
}

// The lines of the script at `path`, by its encoding.
unsigned long ReadScriptLines(const char* path, std::vector<std::string>& lines) {
  File raw(std::fopen(path, "rb"));
  if (!raw) return ERR_FILE_IO;
  char head[2] = {0, 0};
  // Only the first two octets are read in binary to decide the encoding; a shorter file hands 0 or
  // 1 octets to IsUtf16Script.
  const std::size_t got = std::fread(head, 1, 2, raw.get());
  if (IsUtf16Script(std::string(head, got))) {
    std::string octets;
    try {
      if (!ReadRest(raw.get(), octets)) return ERR_FILE_IO;
    } catch (const std::bad_alloc&) {
      return ERR_NO_MEMORY;
    }
    // The UTF-16 path passes on only the octets after the two already read.
    return Utf16ScriptLines(octets, lines);
  }
  // The byte path closes the binary handle and reopens the file in text mode from the start, so
  // the two head octets are part of content.
  raw.reset();
  File text(std::fopen(path, "r"));
  // A failure of this second open gives DB_ERR_FILE_OPEN rather than ERR_FILE_IO.
  if (!text) return DB_ERR_FILE_OPEN;
  std::string content;
  try {
    if (!ReadRest(text.get(), content)) return ERR_FILE_IO;
  } catch (const std::bad_alloc&) {
    return ERR_NO_MEMORY;
  }
  return ByteScriptLines(content, lines);
}

// ---------------------------------------------------------------------------
// Bulk insert

void LogInsertFailure(const RWDBStatus& status) {
  std::string text = "[ExecSQL Failed]: ";
  text += "status.Message: " + status.message().std();
  text += "status.errorCode: " + std::to_string(static_cast<long>(status.errorCode()));
  text += " vendor msg1: " + status.vendorMessage1().std();
  text += " vendor msg2: " + status.vendorMessage2().std();
  text += " vendor code1 = " + std::to_string(status.vendorError1());
  text += " vendor code2 = " + std::to_string(status.vendorError2());
  Trace("%s", text.c_str());
}

int PrivateExcBulkInsert(const std::string& tableName, const std::vector<RWDBBuffer*>& buffers,
                         int iExcCount) {
  // The guard supplies the connection and releases it at every return, after any commit or
  // rollback below.
  CDBConnectionGuard guard;
  RWDBConnection& conn = guard.Connection();
  // Only SQL Server wraps the insert in an explicit transaction; other types run without one here.
  const bool ownTransaction = GetDbType() == DB_SQLSERVER;
  if (ownTransaction) conn.beginTransaction();

  RWDBTable table = conn.database().table(tableName);
  RWDBInserter inserter = table.inserter();
  RWDBBulkInserter bulk = table.bulkInserter(conn);
  for (RWDBBuffer* buffer : buffers) {
    if (buffer == nullptr) {
      // Never hand a connection back inside the transaction: it would keep
      // the registry's write lock.
      if (ownTransaction) conn.rollbackTransaction();
      // A null buffer stops before anything is executed and returns -1; rows staged before it go
      // with the inserters.
      return -1;
    }
    // With a count of 1 each buffer gives its first row to a plain inserter; otherwise whole
    // buffers go to the bulk inserter, executed with iExcCount as its count.
    if (iExcCount == 1) {
      inserter << buffer->first();
    } else {
      bulk << *buffer;
    }
  }
  RWDBResult result = iExcCount == 1 ? inserter.execute(conn)
                                     : bulk.execute(static_cast<std::size_t>(iExcCount));
  if (result.isValid()) {
    if (ownTransaction) conn.commitTransaction();
    return 0;
  }
  // A failed execute rolls back on SQL Server, logs the status and returns DB_ERR_EXEC.
  if (ownTransaction) conn.rollbackTransaction();
  LogInsertFailure(result.status());
  return static_cast<int>(DB_ERR_EXEC);
}

// ---------------------------------------------------------------------------
// Database probe

bool IsPlainIdentifier(const char* name) {
  // Precondition: name is not null. "MCDB" and "T_1#" pass; "", "1db" and "a.b" fail, so a name
  // cannot bring its own dots or quotes into the qualified name.
  if (name[0] == '\0' || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (const char* p = name; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (!(std::isalnum(c) || c == '_' || c == '$' || c == '#')) return false;
  }
  return true;
}

void Wipe(std::string& s) { PasswdWiper wipe(s); }

void Wipe(SAString& s) {
  const std::size_t n = s.GetLength();
  if (n == 0) return;
  // GetBuffer(0) gives the writable buffer of the current text, overwritten character by character
  // through a volatile pointer as PasswdWiper does.
  volatile char* p = s.GetBuffer(0);
  for (std::size_t i = 0; i < n; ++i) p[i] = kSaWipeOctet;
}

// Copies `from` into `to` without a temporary copy in between.
void CopyInPlace(const std::string& from, SAString& to) {
  if (from.empty()) return;
  // GetBuffer sizes the buffer for the text and the characters go straight into it; an empty
  // source leaves to unchanged.
  char* p = to.GetBuffer(static_cast<int>(from.size()));
  from.copy(p, from.size());
}

// The logins a probe reads, overwritten when the probe ends on any path.
struct ProbeLogins {
  std::map<std::string, std::string> info;
  SAString user;
  SAString password;

  // Runs when the probe ends on any path, including an exception Probe does not catch, overwriting
  // both SQLAPI strings and the four login entries of the map.
  ~ProbeLogins() {
    Wipe(user);
    Wipe(password);
    for (const char* key : {"user", "password", "superUser", "superPassword"}) {
      auto it = info.find(key);
      if (it != info.end()) Wipe(it->second);
    }
  }
};

bool Probe(const char* dbName, const char* tableName, ProbeLogins& logins) {
  QUORVcommon::SysConfigure sysConf;
  if (sysConf.getDBServerInfoByDBName(dbName, logins.info) != 0) {
    TraceError(0, "Operation failed. Failed to obtain the database configuration information.");
    return false;
  }
  // operator[] inserts an empty entry for a missing key, so an absent item reads as empty and the
  // destructor still finds it.
  const std::string type = StrToUpper(logins.info["type"]);
  const std::string service = logins.info["serviceName"];
  CopyInPlace(logins.info["user"], logins.user);
  CopyInPlace(logins.info["password"], logins.password);
  int clientType = 0;
  // Upper-cased substring match as in TypeCodeOf; Oracle and unknown types leave clientType at 0.
  if (type.find("SQLSERVER") != std::string::npos) {
    clientType = kClientSqlServer;
  } else if (type.find("SYBASE") != std::string::npos) {
    clientType = kClientSybase;
  }
  TraceInfo("dbType=%s, clientType=%d", type.c_str(), clientType);

  try {
    SADataSource source(service.c_str(), dbName, logins.user, logins.password, clientType, "", 0);
    // Autocommit is on, so the probe query leaves no open transaction.
    SAPooledConnection conn = source.GetPooledConnection(SA_AutoCommitOn, true);
    if (!conn->isConnected()) {
      TraceError(0, "CheckDBOnlike database service is not running or database is invalid.");
      return false;
    }
    // For dbName "MCDB" and table "T" on SQL Server this gives "select count(*) from MCDB..T where
    // 1=1"; any failure, a missing table included, throws SAException and gives false.
    const std::string sql =
        "select count(*) from " + CombineDbNameObject(dbName, tableName) + " where 1=1";
    SACommand command(conn.get(), sql.c_str());
    command.Execute();
    return true;
  } catch (SAException& e) {
    TraceError(0, "CheckDBOnline, Database operate failure. %s",
               static_cast<const char*>(e.ErrText()));
    return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------

unsigned long execSqlFile(RWDBConnection& conn, const char* path) {
  // A null path counts as a file error; read and decode errors are returned unchanged.
  if (path == nullptr) return ERR_FILE_IO;
  std::vector<std::string> lines;
  const unsigned long rc = ReadScriptLines(path, lines);
  if (rc != 0) return rc;
  // Statements run in file order on the caller's connection with no transaction around them, so
  // those before a failing one stay applied.
  for (const std::string& statement : ScriptStatements(lines, IsOracle())) {
    RWDBResult result = conn.executeSql(statement);
    // An invalid result whose status maps to code 0 does not stop the script.
    if (result.isValid()) continue;
    const unsigned long code = GetDBErrCode(result.status(), statement.c_str());
    if (code != 0) return code;
  }
  return 0;
}

unsigned long TransSpecialSQLChar(std::string& text) {
  const DatebaseType type = GetDbType();
  // On Oracle no character gets a bracket escape.
  const bool exec = type != DB_ORACLE;
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '_': out += exec ? "[_]" : "_"; break;
      case '%': out += exec ? "[%]" : "%"; break;
      case '[': out += exec ? "[[]" : "["; break;
      // A closing bracket is bracketed only on Sybase.
      case ']': out += type == DB_SYBASE ? "[]]" : "]"; break;
      case '\'': out += "''"; break;
      // * and ? become LIKE wildcards. Example: "a_b*" gives "a[_]b%" on SQL Server and "a_b%" on
      // Oracle; "it's" gives "it''s" everywhere.
      case '*': out += '%'; break;
      case '?': out += '_'; break;
      default: out += c; break;
    }
  }
  text.swap(out);
  // Always returns 0; text holds the result after the swap.
  return 0;
}

std::string GetTempTableName(const std::string& name) {
  // Results keep a leading space so they can follow a keyword directly: "t" gives " #t", or "
  // tmp_t" on Oracle.
  return (IsOracle() ? " tmp_" : " #") + name;
}

std::string GetParaName(const std::string& name) { return (IsOracle() ? " v_" : " @") + name; }

std::string GetEndLineStr() { return IsOracle() ? ";\n" : "\n"; }

std::string CombineDbNameObject(const std::string& dbName, const std::string& object) {
  if (dbName.empty()) return object;
  // An empty database name gives the object alone; otherwise "db..obj", or "db.obj" on Oracle.
  return dbName + (IsOracle() ? "." : "..") + object;
}

std::string SqlBlockDeclare(const std::vector<s_ParaNameType>& vars) {
  const bool oracle = IsOracle();
  std::string out;
  // Non-Oracle servers get one declare per variable, Oracle one declare heading the block. Type 1
  // is float, 2 a 1024-character string, anything else integer; with no variables the result is
  // just "begin \n".
  for (std::size_t i = 0; i < vars.size(); ++i) {
    if (!oracle) {
      out += " declare ";
    } else if (i == 0) {
      out += " declare \n";
    }
    const char* type = " integer ";
    if (vars[i].type == 1) type = " float ";
    if (vars[i].type == 2) type = oracle ? " varchar2(1024) " : " varchar(1024) ";
    // Example: variable "n" of type 0 on SQL Server adds " declare   @n  integer \n".
    out += " " + GetParaName(vars[i].name) + " " + type + GetEndLineStr();
  }
  return out + "begin \n";
}

int ExcBulkInsert(const std::string& tableName, DBConnectionPool*,
                  const std::vector<RWDBBuffer*>& buffers, int iExcCount) {
  // A zero count returns 0 with nothing inserted. The pool argument takes no part; the connection
  // comes from CDBConnectionGuard.
  if (iExcCount == 0) {
    Trace("[ExcBulkInsert] failed, reason : 0 == iExcCount");
    return 0;
  }
  const int rc = PrivateExcBulkInsert(tableName, buffers, iExcCount);
  if (rc != 0) Trace("[ExcBulkInsert] PrivateExcBulkInsert failed. iret = %d. ", rc);
  return rc;
}

bool CheckDBOnline(const char* dbName, const char* tableName) {
  if (dbName == nullptr || tableName == nullptr) {
    TraceError(0, "CheckDBOnline error. dbName or tableName is NULL.");
    return false;
  }
  // Names go into the SQL text as they are; identifiers cannot be escaped.
  if (!IsPlainIdentifier(dbName) || !IsPlainIdentifier(tableName)) {
    TraceError(0, "CheckDBOnline, Database operate failure. %s", "invalid database or table name");
    return false;
  }
  // Declared here so its destructor overwrites the logins after Probe returns on any path.
  ProbeLogins logins;
  return Probe(dbName, tableName, logins);
}

}  // namespace Tessel
