/*
 * Implements the token services over smdb.tbl_Token, along with the helper that runs one statement
 * on a pooled connection. Every service goes through quorvsec::Run. The reading services call
 * ReadToken, which fills a TokenRow. They then judge an empty token, a database failure, presence,
 * and expiry or address, in that order. New tokens are 64 lowercase hex characters from
 * NewTokenText.
 */
#include <tessel/platform/security/check_access.h>

#include <ctime>
#include <random>

#include <tessel/platform/dbengine/db_engine.h>
#include <tessel/platform/security/db_access.h>
#include <tessel/platform/security/sac_instance.h>

namespace quorvsec {

RWDBStatus Run(const char* sql, const std::vector<RWDBValue>& params,
               const std::function<void(RWDBReader&)>& onRow) {
  // Each statement is counted on the process's client instance, when there is one, before a
  // connection is sought.
  if (QUORVsac::QUORVInstance* client = QUORVsac::QUORVInstance::instance()) client->CountCall();
  CVrelDBConnPoolMgr* engine = CVrelDBConnPoolMgr::Instance();
  RWDBConnection* conn = nullptr;
  // The guard lives to the end of the function, so the connection stays held while every row below
  // is read. conn is only used if the guard has set it.
  GuardConn guard(conn, engine != nullptr ? engine->GetDBConnMgr() : nullptr);
  RWDBConnection placeholder;  // fails every statement: notConnected
  RWDBResult result = (conn != nullptr ? *conn : placeholder).executeSql(sql, params);
  if (!result.isValid()) return result.status();
  if (onRow) {
    // A statement can yield several result tables. Each one is read to its end before the next is
    // requested, and the loop stops at the first table that is not valid.
    for (RWDBTable table = result.table(); table.isValid(); table = result.table()) {
      RWDBReader reader = table.reader();
      while (reader()) onRow(reader);
    }
  }
  return result.status();
}

}  // namespace quorvsec

namespace {

// found stays false when the select yields no row; with several rows each one overwrites the
// fields, so the last one wins.
struct TokenRow {
  bool found = false;
  unsigned int userId = 0;
  std::string address;
  long long expiry = 0;
};

// Reads the row of `token`; false when the database cannot be read.
bool ReadToken(const std::string& token, TokenRow& row) {
  const RWDBStatus st = quorvsec::Run(
      "select iUserID, strClientIP, tExpiry from smdb.tbl_Token where strToken = ?",
      {RWDBValue(token)}, [&row](RWDBReader& r) {
        row.found = true;
        r >> row.userId >> row.address >> row.expiry;
      });
  // A missing row is not a failure: this returns true with found still false.
  return st.isValid();
}

std::string NewTokenText() {
  static const char kHex[] = "0123456789abcdef";
  std::random_device random;
  std::string text;
  for (int i = 0; i < 32; ++i) {
    // Keeps the low octet of each draw, e.g. 0xa7 appends "a7"; 32 octets give 64 characters.
    const unsigned v = random() & 0xFF;
    text += kHex[v >> 4];
    text += kHex[v & 0xF];
  }
  return text;
}

}  // namespace

int QUORVCheckAccess::isValidToken(const std::string& token) {
  if (token.empty()) return QUORV_SEC_TOKEN_UNKNOWN;
  TokenRow row;
  if (!ReadToken(token, row)) return QUORV_SEC_DB_FAILED;
  if (!row.found) return QUORV_SEC_TOKEN_UNKNOWN;
  // An expiry equal to the current second already counts as expired: expiry 1000 read at time 1000
  // gives QUORV_SEC_TOKEN_EXPIRED.
  if (row.expiry <= static_cast<long long>(std::time(nullptr))) return QUORV_SEC_TOKEN_EXPIRED;
  return 0;
}

int QUORVCheckAccess::getUserIDfromToken(const std::string& token, unsigned int& userId) {
  if (token.empty()) return QUORV_SEC_TOKEN_UNKNOWN;
  TokenRow row;
  if (!ReadToken(token, row)) return QUORV_SEC_DB_FAILED;
  if (!row.found) return QUORV_SEC_TOKEN_UNKNOWN;
  userId = row.userId;
  return 0;
}

int QUORVCheckAccess::issueToken(unsigned int userId, const std::string& clientAddress,
                                 long lifetimeSeconds, std::string& token) {
  // The expiry is in absolute seconds: a token issued at 1000 with lifetime 3600 expires at 4600,
  // and isValidToken rejects it from that second on.
  const long long expiry = static_cast<long long>(std::time(nullptr)) + lifetimeSeconds;
  const std::string text = NewTokenText();
  const RWDBStatus st = quorvsec::Run(
      "insert into smdb.tbl_Token (strToken, iUserID, strClientIP, tExpiry) values (?, ?, ?, ?)",
      {RWDBValue(text), RWDBValue(userId), RWDBValue(clientAddress), RWDBValue(expiry)});
  if (!st.isValid()) return QUORV_SEC_DB_FAILED;
  // Set only after the insert succeeds, so on failure `token` is left as it was.
  token = text;
  return 0;
}

int QUORVCheckAccess::revokeToken(const std::string& token) {
  if (token.empty()) return QUORV_SEC_TOKEN_UNKNOWN;
  TokenRow row;
  // Reading first lets an unknown token answer QUORV_SEC_TOKEN_UNKNOWN instead of running a delete
  // that matches nothing. The read and the delete are separate statements.
  if (!ReadToken(token, row)) return QUORV_SEC_DB_FAILED;
  if (!row.found) return QUORV_SEC_TOKEN_UNKNOWN;
  const RWDBStatus st =
      quorvsec::Run("delete from smdb.tbl_Token where strToken = ?", {RWDBValue(token)});
  return st.isValid() ? 0 : QUORV_SEC_DB_FAILED;
}

namespace QUORVsm {

bool SMInfoCheckMgr::verifyTokenACL(const std::string& token, const std::string& address) {
  if (token.empty()) return false;
  TokenRow row;
  // Database failures and unknown tokens both deny.
  if (!ReadToken(token, row) || !row.found) return false;
  // An empty stored address means the token is unbound; otherwise the addresses must match octet
  // for octet.
  return row.address.empty() || row.address == address;
}

}  // namespace QUORVsm
