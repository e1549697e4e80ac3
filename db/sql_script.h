// Reading SQL script files: the lines of a byte-text or UTF-16LE script and
// their grouping into statements.  Works on the file's bytes, so that it can
// be checked without files.
#ifndef TESSEL_DB_SQL_SCRIPT_H_
#define TESSEL_DB_SQL_SCRIPT_H_

#include <cstddef>
#include <string>
#include <vector>

namespace Tessel {

// Longest line of a byte-text script, without its line end.
const std::size_t kSqlScriptLineMax = 1022;

// True when `head` (the first two octets of a file) marks UTF-16LE.
bool IsUtf16Script(const std::string& head);

// Lines of a byte-text script: split at '\n' (a '\r' before it is not part
// of the line).  ERR_FILE_IO when a line is longer than kSqlScriptLineMax.
unsigned long ByteScriptLines(const std::string& text, std::vector<std::string>& lines);

// Lines of a UTF-16LE script (the octets after the FF FE mark): split at
// every unit 10 or 13, empty pieces skipped, each converted to UTF-8.  A
// trailing odd octet is ignored.  ERR_FILE_IO when a line is not valid
// UTF-16.
unsigned long Utf16ScriptLines(const std::string& octets, std::vector<std::string>& lines);

// The non-empty statements of `lines`: each line is trimmed; blank lines are
// skipped; "GO" (any case), or on Oracle "/", ends the statement; other
// lines are appended with "\n".
std::vector<std::string> ScriptStatements(const std::vector<std::string>& lines, bool oracle);

}  // namespace Tessel

#endif  // TESSEL_DB_SQL_SCRIPT_H_
