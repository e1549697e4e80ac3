// Reading the two SQL dialect families on an engine that speaks neither:
// the exec family (T-SQL: "exec MCDB..p 1,'a'", "MCDB..t", "@@SPID") and
// Oracle ("begin MCDB.p(1,'a'); end;", "from dual").  Internal to drivers.
#ifndef TESSEL_PLATFORM_RWDB_SQL_DIALECT_H_
#define TESSEL_PLATFORM_RWDB_SQL_DIALECT_H_

#include <cstddef>
#include <string>
#include <vector>

#include <tessel/platform/rwdb/value.h>

namespace rwdb {

// Outside quoted literals, quoted names and comments: "db..obj" becomes
// "db.obj" and "@@SPID" (any case) becomes `spidCall`.
std::string RewriteDialect(const std::string& sql, const char* spidCall);

// "MCDB..p", "[MCDB].[p]", "\"MCDB\".p" -> "MCDB.p" (blanks dropped).
std::string NormalizeName(const std::string& name);
// Splits a normalized name at its last '.': schema (may be empty) and object.
void SplitName(const std::string& normalized, std::string& schema, std::string& object);
// `name` as a double-quoted SQL identifier ("a""b" for a"b).
std::string QuoteIdent(const std::string& name);
// "schema"."object", or "object" alone when there is no schema.
std::string QuoteQualified(const std::string& normalized);

// Position of the next statement start at or after `pos`: blanks, comments
// and ';' skipped.  s.size() when nothing follows.
std::size_t SkipSpace(const std::string& s, std::size_t pos);

// Position of the ';' that ends the statement at `pos` (outside quoted
// literals, quoted names and comments), or s.size().
std::size_t StatementEnd(const std::string& s, std::size_t pos);

// Where the quoted literal or name at `pos` ends (just after its closing
// quote), or the comment at `pos` ends; `pos` itself when neither starts
// there.
std::size_t SkipQuotedOrComment(const std::string& s, std::size_t pos);

struct Call {
  std::string name;  // normalized
  std::vector<RWDBValue> args;
};

// One step of a statement text.
struct Piece {
  bool isCall = false;
  Call call;        // isCall
  std::string sql;  // otherwise: one statement for the engine
};

enum class Lead { kSql, kExec, kBlock };

// What starts at `pos` (a statement start): an "exec"/"execute" call, an
// anonymous "begin ... end;" block, or anything else (plain SQL, including
// SQLite's own "begin;"/"begin transaction").
Lead Classify(const std::string& s, std::size_t pos);

// Parses "exec name [arg {, arg}]" at `pos`.  Arguments are literals:
// integers, decimals, 'text' (with '' for a quote), N'text', NULL.  On
// success `end` is just after the call.
bool ParseExec(const std::string& s, std::size_t pos, Call& call, std::size_t& end,
               std::string& error);

// The shape of a one-line call text: `s` with every whole integer
// literal replaced by '#', its values in `values`.  False for any text with
// quotes, comments, markers or more than one statement: those are read in
// full every time.
bool CallShape(const std::string& s, std::string& shape, std::vector<long long>& values);

// Parses "begin stmt; ... end;" at `pos`.  A statement that is a name alone
// or a name with a parenthesized argument list is a call; any other is SQL.
bool ParseBlock(const std::string& s, std::size_t pos, std::vector<Piece>& pieces, std::size_t& end,
                std::string& error);

// Lower-case ASCII copy.
std::string Lower(const std::string& s);

}  // namespace rwdb

#endif  // TESSEL_PLATFORM_RWDB_SQL_DIALECT_H_
