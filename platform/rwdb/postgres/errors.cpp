/*
 * Turns libpq failures into RWDBStatus values. ServerError picks a code and message from the
 * result's SQLSTATE and the connection's state. SyntaxError builds the same shape for text the
 * driver rejects. Both keep the SQLSTATE as text and packed by PackSqlState.
 */
#include <tessel/platform/rwdb/postgres/errors.h>

namespace rwdb::postgres {

namespace {

long PackSqlState(const std::string& state) {
  if (state.size() != 5) return 0;
  long packed = 0;
  // Each character minus '0', kept to 6 bits, fills the next six bits from the low end. For
  // example, "42601" packs to 4 + (2<<6) + (6<<12) + (0<<18) + (1<<24) = 16801924. Any other
  // length, "" included, gives 0.
  for (int i = 0; i < 5; ++i) packed |= static_cast<long>((state[i] - '0') & 0x3f) << (6 * i);
  return packed;
}

// Trailing newlines and spaces of libpq's texts are dropped so they sit inside the built message.
std::string Trimmed(const char* text) {
  std::string s = text != nullptr ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

std::string SqlState(const PGresult* res) {
  const char* state = res != nullptr ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  return state != nullptr ? state : "";
}

RWDBStatus ServerError(PGconn* conn, const PGresult* res, const std::string& what, int timeoutMs) {
  const std::string state = SqlState(res);
  std::string detail;
  if (res != nullptr) detail = Trimmed(PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY));
  // Without a result, or when the result has no primary message, the connection's last error text
  // is used.
  if (detail.empty()) detail = Trimmed(PQerrorMessage(conn));
  RWDBStatus::ErrorCode code = RWDBStatus::serverError;
  std::string message = what + ": " + detail;
  // The time-out states are tested first, so they give busyTimeout even when the connection is
  // also bad.
  if (state == "55P03" || state == "57014" || state == "40P01") {
    // lock_not_available, query_canceled (statement time-out), deadlock
    code = RWDBStatus::busyTimeout;
    std::string why;
    if (state == "55P03") {
      why = "database is locked by another connection or process (gave up after " +
            std::to_string(timeoutMs) + " ms)";
    } else if (state == "57014") {
      why = "statement cancelled (statement time-out)";
    } else {
      why = "deadlock with another connection or process";
    }
    message = what + ": " + why + ": " + detail;
  } else if (conn == nullptr || PQstatus(conn) == CONNECTION_BAD || state.compare(0, 2, "08") == 0 ||
             state == "57P01" || state == "57P02" || state == "57P03") {
    // A missing or bad connection, SQLSTATE class 08 and 57P01 to 57P03 all count as a lost
    // connection.
    code = RWDBStatus::notConnected;
    message = what + ": connection to the server lost: " + detail;
  } else if (state == "42P01") {
    message = what + ": no such table: " + detail;
  } else if (state == "53200") {
    code = RWDBStatus::noMem;
  } else if (state == "3D000" || state == "28000" || state == "28P01") {
    code = RWDBStatus::dbNotFound;
  }
  return RWDBStatus(code, message, PackSqlState(state), 0, state, detail);
}

RWDBStatus SyntaxError(const std::string& error) {
  const std::string detail = "syntax error: " + error;
  return RWDBStatus(RWDBStatus::serverError, detail, PackSqlState("42601"), 0, "42601", detail);
}

}  // namespace rwdb::postgres
