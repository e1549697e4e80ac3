/*
 * Holds the shared print state: the process-wide indent counters, indentation blanks, a global
 * recursive lock taken around printing, and XML escaping of text. The lock is an ACE recursive
 * mutex created on first use, so a Print that holds it can call nested Prints that take it again.
 */
#include <tessel/platform/asn1/asn_print.h>

#include <ace/Recursive_Thread_Mutex.h>

#include <ostream>

unsigned short indentG = 0;
unsigned short stdIndentG = 4;

namespace {

ACE_Recursive_Thread_Mutex& PrintMutex() {
  static ACE_Recursive_Thread_Mutex* mutex = new ACE_Recursive_Thread_Mutex;  // never destroyed:
  return *mutex;  // printing may happen during static destruction
}

}  // namespace

void Indent(std::ostream& os, unsigned short i) {
  static const char kBlanks[] = "                                                                ";
  const unsigned short chunk = sizeof(kBlanks) - 1;
  // Indents longer than the blank string are written in whole chunks of it, and the remainder goes
  // in one final write.
  while (i > chunk) {
    os.write(kBlanks, chunk);
    i = static_cast<unsigned short>(i - chunk);
  }
  os.write(kBlanks, i);
}

void threadLock() { PrintMutex().acquire(); }

void threadUnlock() { PrintMutex().release(); }

void AsnPrintXMLText(std::ostream& os, const char* text, size_t len) {
  // run marks the start of the stretch not yet written. That stretch is flushed in one write
  // before each escape.
  size_t run = 0;
  for (size_t i = 0; i < len; ++i) {
    const char* esc = nullptr;
    switch (text[i]) {
      case '&': esc = "&amp;"; break;
      case '<': esc = "&lt;"; break;
      case '>': esc = "&gt;"; break;
      case '"': esc = "&quot;"; break;
      // Any other character just extends the pending run.
      default: continue;
    }
    os.write(text + run, static_cast<std::streamsize>(i - run));
    os << esc;
    run = i + 1;
  }
  // Example: for "a<b", "a" is written, then "&lt;", then "b" here. Text with no special character
  // goes out entirely in this one write.
  os.write(text + run, static_cast<std::streamsize>(len - run));
}
