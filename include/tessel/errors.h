// Result codes shared across the library.  0 is success everywhere.
#ifndef TESSEL_ERRORS_H_
#define TESSEL_ERRORS_H_

namespace Tessel {

const unsigned long ERR_FAILED = 0x4101F000UL;       // a conversion, send or lookup failed
const unsigned long ERR_ENCODE = 0x4101F009UL;       // an ASN.1 encoding failed
const unsigned long ERR_DECODE = 0x4101F00AUL;       // an ASN.1 decoding failed
const unsigned long ERR_NO_MEMORY = 0x4101F00EUL;    // a buffer or message could not be allocated
const unsigned long ERR_MSG_REFUSED = 0x41016903UL;  // the bus refused a send-only message
const unsigned long DB_ERR_GENERAL = 0x0B000013UL;   // a database operation failed, or no operator
const unsigned long DB_ERR_FILE_OPEN = 0x0B00001AUL; // an SQL text file cannot be opened as text
const unsigned long DB_ERR_EXEC = 0x42000001UL;      // a bulk insert failed
const unsigned long ERR_FILE_IO = 0x42000004UL;      // a file cannot be opened or read, or a line is too long

}  // namespace Tessel

#endif  // TESSEL_ERRORS_H_
