/// @file
/// Result codes of the library and of the platform services it passes on.
/// 0 is success everywhere.  ErrorText() says what any of them means.
#ifndef TESSEL_ERRORS_H_
#define TESSEL_ERRORS_H_

#include <tessel/platform/bus/cmd_msg.h>

/// The library's namespace.
namespace Tessel {

// The library's own codes.
const unsigned long ERR_FAILED = 0x4101F000UL;       ///< a conversion, send or lookup failed
const unsigned long ERR_ENCODE = 0x4101F009UL;       ///< an ASN.1 encoding failed
const unsigned long ERR_DECODE = 0x4101F00AUL;       ///< an ASN.1 decoding failed
const unsigned long ERR_NO_MEMORY = 0x4101F00EUL;    ///< a buffer or message could not be allocated
const unsigned long ERR_PING_FAILED = 0x4101F011UL;  ///< no local address: the ICMP probe failed
const unsigned long ERR_MSG_REFUSED = 0x41016903UL;  ///< the bus refused a send-only message
const unsigned long DB_ERR_GENERAL = 0x0B000013UL;   ///< a database operation failed, or no operator
const unsigned long DB_ERR_FILE_OPEN = 0x0B00001AUL; ///< an SQL text file cannot be opened as text
const unsigned long DB_ERR_EXEC = 0x42000001UL;      ///< a bulk insert failed
const unsigned long ERR_FILE_IO = 0x42000004UL;      ///< a file cannot be opened or read, or a line is too long
const unsigned long ERR_OPLOG = 0x42000030UL;        ///< token refused, or no operation-log record

const int ERR_BUS_DOWN = -1;  ///< SynSendMsg's result when the process has not joined the bus

// The bus's own codes, put into the answers it makes itself; SynSendMsg
// passes them on.
const unsigned long ERR_UNREACHABLE = QUORV_ERR_UNREACHABLE;  ///< target process not connected
const unsigned long ERR_NO_SERVICE = QUORV_ERR_NO_SERVICE;    ///< command not served there
const unsigned long ERR_BAD_REQUEST = QUORV_ERR_BAD_REQUEST;  ///< request body not decodable
const unsigned long ERR_BAD_ANSWER = QUORV_ERR_BAD_ANSWER;    ///< response body not encodable
const unsigned long ERR_REFUSED = QUORV_ERR_REFUSED;          ///< refused by the pre-work check

/// What `code` means, in one short line: any code above, a database status
/// kind (1 to 13, RWDBStatus::ErrorCode; the token checks' own 1 to 3 of
/// check_access.h are not these), or "unknown code".  A code held in
/// an int (SynSendMsg's -1) may be passed as it is.  Never null.
const char* ErrorText(unsigned long code);

/// The name of `code` as declared ("ERR_DECODE", "RWDBStatus::busyTimeout"),
/// or null when it has none.
const char* ErrorName(unsigned long code);

}  // namespace Tessel

#endif  // TESSEL_ERRORS_H_
