/*
 * Stores the code, raising file, line and message of a decoding error, and renders them for what()
 * and Print.
 */
#include <tessel/platform/asn1/csm_exception.h>

#include <ostream>

// A null file or message pointer becomes an empty string, because building a std::string from a
// null pointer is undefined.
CSM_Exception::CSM_Exception(long code, const char* file, long line, const char* message)
    : code_(code), file_(file ? file : ""), line_(line), message_(message ? message : "") {}

CSM_Exception::CSM_Exception(long code, const char* file, long line, const std::string& message)
    : code_(code), file_(file ? file : ""), line_(line), message_(message) {}

CSM_Exception::~CSM_Exception() = default;

const char* CSM_Exception::what() const noexcept { return message_.c_str(); }

void CSM_Exception::Print(std::ostream& os) const {
  os << message_ << " (code " << code_ << ", " << file_ << ":" << line_ << ")";
}
