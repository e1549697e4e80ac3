// Texts of the result codes.
#include <tessel/errors.h>

#include <tessel/platform/rwdb/status.h>

#include <cstddef>

namespace Tessel {

namespace {

// One row of kCodes: the numeric code compared after Normalise, the symbol ErrorName returns, and
// the description ErrorText returns.
struct CodeText {
  // Held as unsigned long so the 0xFFFFFFFF row compares directly with a masked input.
  unsigned long code;
  const char* name;
  const char* text;
};

// Codes of 32 bits; an int's -1 arrives as 0xFFFFFFFF (see Normalise).
const CodeText kCodes[] = {
    {0, "success", "success"},
    {ERR_FAILED, "ERR_FAILED",
     "a conversion, send or lookup failed: no serial number, a null or late answer, a missing "
     "table or a missing item"},
    {ERR_ENCODE, "ERR_ENCODE", "an ASN.1 encoding failed, or the request is over 100000 octets"},
    {ERR_DECODE, "ERR_DECODE", "an ASN.1 decoding failed: the answer does not read as the expected type"},
    {ERR_NO_MEMORY, "ERR_NO_MEMORY", "a buffer or message could not be allocated"},
    {ERR_PING_FAILED, "ERR_PING_FAILED",
     "no local address: the main controller, the address table and the ICMP probe gave none"},
    {ERR_MSG_REFUSED, "ERR_MSG_REFUSED", "the bus refused a send-only message"},
    {DB_ERR_GENERAL, "DB_ERR_GENERAL",
     "a database operation failed, or no database operator was available (see the log)"},
    {DB_ERR_FILE_OPEN, "DB_ERR_FILE_OPEN", "an SQL text file cannot be opened as text"},
    {DB_ERR_EXEC, "DB_ERR_EXEC", "a bulk insert failed"},
    {ERR_FILE_IO, "ERR_FILE_IO", "a file cannot be opened or read, or a line is too long"},
    {ERR_OPLOG, "ERR_OPLOG",
     "the login token was refused, or the operation-log record could not be made"},
    {ERR_UNREACHABLE, "ERR_UNREACHABLE",
     "the target process is not connected to the bus, or not yet serving (Tessel::Init not "
     "finished there)"},
    {ERR_NO_SERVICE, "ERR_NO_SERVICE",
     "the target process does not serve that command (no handler registered for it)"},
    {ERR_BAD_REQUEST, "ERR_BAD_REQUEST", "the target could not decode the request body"},
    {ERR_BAD_ANSWER, "ERR_BAD_ANSWER", "the target could not encode its answer"},
    {ERR_REFUSED, "ERR_REFUSED", "the target's pre-work check refused the request (login token)"},
    {0xFFFFFFFFUL, "ERR_BUS_DOWN",
     "the process has not joined the bus (QuorvAppMgr::Instance()->Init())"},
    // Kinds of a database status (RWDBStatus::errorCode()).
    {RWDBStatus::noMem, "RWDBStatus::noMem", "database: out of memory"},
    {RWDBStatus::typeConversion, "RWDBStatus::typeConversion",
     "database: a value cannot be converted to the wanted type"},
    {RWDBStatus::dbNotFound, "RWDBStatus::dbNotFound",
     "database: the database (file, folder or driver) cannot be opened"},
    {RWDBStatus::serverError, "RWDBStatus::serverError", "database: the engine refused a statement"},
    {RWDBStatus::notConnected, "RWDBStatus::notConnected",
     "database: the connection is a placeholder or closed"},
    {RWDBStatus::serverMessage, "RWDBStatus::serverMessage",
     "database: a warning from the server, not a failure"},
    {RWDBStatus::notSupported, "RWDBStatus::notSupported",
     "database: the driver does not offer the operation"},
    {RWDBStatus::invalidUsage, "RWDBStatus::invalidUsage",
     "database: an operation called in the wrong state"},
    {RWDBStatus::endOfFetch, "RWDBStatus::endOfFetch",
     "database: read past the last row or result table"},
    {RWDBStatus::columnNotFound, "RWDBStatus::columnNotFound", "database: no column of that name"},
    {RWDBStatus::procNotFound, "RWDBStatus::procNotFound",
     "database: no stored procedure of that name"},
    {RWDBStatus::busyTimeout, "RWDBStatus::busyTimeout",
     "database: locked by another connection or process for the whole busy time"},
    {RWDBStatus::applicationError, "RWDBStatus::applicationError",
     "database: a stored procedure reported a failure"},
};

// An int's negative code passed as unsigned long carries the sign in the
// upper half; the code is its lower 32 bits.
unsigned long Normalise(unsigned long code) {
  // Uses two shifts of 16 rather than one of 32, because a single shift by 32 is undefined with a
  // 32-bit unsigned long, while this form yields 0.
  const unsigned long upper = code >> 16 >> 16;
  // All ones above bit 31 marks a sign-extended negative int. On a 64-bit unsigned long, -1
  // arrives as 0xFFFFFFFFFFFFFFFF, upper is 0xFFFFFFFF, and the mask leaves 0xFFFFFFFF, which is
  // the ERR_BUS_DOWN row. With a 32-bit unsigned long both sides are 0, so the mask always applies
  // and changes nothing.
  if (upper == (~0UL >> 16 >> 16)) return code & 0xFFFFFFFFUL;
  // Any other upper half is kept, so a value such as 0x100000000 matches no row.
  return code;
}

const CodeText* Find(unsigned long code) {
  code = Normalise(code);
  // Scans linearly in table order, and the first row with an equal code wins, so a later row with
  // the same value is never reached.
  for (const CodeText& c : kCodes)
    if (c.code == code) return &c;
  // A miss is left for each caller to turn into its own fallback.
  return nullptr;
}

}  // namespace

// Never returns null: an unlisted code gets a fixed text.
const char* ErrorText(unsigned long code) {
  // Both lookups share Find, so ErrorName is non-null exactly for the codes whose own text
  // ErrorText finds.
  const CodeText* c = Find(code);
  return c != nullptr ? c->text : "unknown code";
}

// Unlike ErrorText, returns null for a code not in kCodes, so callers must check the result before
// printing it.
const char* ErrorName(unsigned long code) {
  const CodeText* c = Find(code);
  return c != nullptr ? c->name : nullptr;
}

}  // namespace Tessel
