// Text printing support shared by every ASN.1 value.
//
// The indent of nested values is one process-wide counter, so printing is
// serialised by one global recursive lock: a Print that changes indentG
// holds threadLock() .. threadUnlock() (or an AsnPrintLock) around its work.
#ifndef TESSEL_PLATFORM_ASN1_ASN_PRINT_H_
#define TESSEL_PLATFORM_ASN1_ASN_PRINT_H_

#include <iosfwd>
#include <string>

// Current indent in blanks.
extern unsigned short indentG;
// Step by which a nested value's indent grows (4).
extern unsigned short stdIndentG;

// Writes `i` blanks.
void Indent(std::ostream& os, unsigned short i);

// The global print lock (recursive).
void threadLock();
void threadUnlock();

class AsnPrintLock {
 public:
  AsnPrintLock() { threadLock(); }
  ~AsnPrintLock() { threadUnlock(); }
  AsnPrintLock(const AsnPrintLock&) = delete;
  AsnPrintLock& operator=(const AsnPrintLock&) = delete;
};

// Writes `text` with the XML special characters & < > " escaped.
void AsnPrintXMLText(std::ostream& os, const char* text, size_t len);

#endif  // TESSEL_PLATFORM_ASN1_ASN_PRINT_H_
