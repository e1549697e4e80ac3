// The exception that BER decoding throws.
//
// Decoders throw a heap-allocated object: `throw new CSM_Exception(...)`.
// Whoever catches it owns it and deletes it (AsnDecode and BDecPdu do so and
// turn it into a failure result).
#ifndef TESSEL_PLATFORM_ASN1_CSM_EXCEPTION_H_
#define TESSEL_PLATFORM_ASN1_CSM_EXCEPTION_H_

#include <exception>
#include <iosfwd>
#include <string>

// Codes raised by the runtime itself.  Message classes use codes of their own.
enum AsnErrorCode {
  ASN_ERR_UNEXPECTED_TAG = -1,   // a list element or field carries the wrong tag
  ASN_ERR_TAG = -30,             // malformed or truncated identifier octets
  ASN_ERR_LEN = -31,             // malformed length, or longer than the octets present
  ASN_ERR_EOC = -32,             // end-of-contents octets expected
  ASN_ERR_INT = -33,             // INTEGER contents empty or too long
  ASN_ERR_OCTS = -34,            // OCTET STRING segment malformed
  ASN_ERR_REAL = -35,            // REAL contents malformed
  ASN_ERR_BOOL = -36,            // BOOLEAN contents not one octet
  ASN_ERR_NULL = -37,            // NULL contents not empty
  ASN_ERR_DEPTH = -38,           // constructed values nested too deeply
  ASN_ERR_WRONG_TAG = -40,       // a value's own BDec read a tag of another type
  ASN_ERR_PDU = -41,             // octets left after a whole PDU, or PDU too long
  ASN_ERR_SEQ_MISSING = -42,     // a mandatory SEQUENCE field is missing
  ASN_ERR_SEQ_LENGTH = -43,      // SEQUENCE contents disagree with their length
  ASN_ERR_SEQOF_TAG = -54,       // the tag of a SEQUENCE OF is not 0x30
  ASN_ERR_SEQOF_LENGTH = -55,    // SEQUENCE OF elements overrun its length
};

class CSM_Exception : public std::exception {
 public:
  // `file` names the raising source (e.g. "asn-list"), `line` the line in it.
  CSM_Exception(long code, const char* file, long line, const char* message);
  CSM_Exception(long code, const char* file, long line, const std::string& message);
  ~CSM_Exception() override;

  long GetCode() const { return code_; }
  const std::string& GetFile() const { return file_; }
  long GetLine() const { return line_; }
  const std::string& GetMessage() const { return message_; }

  // The message.
  const char* what() const noexcept override;

  // Writes "<message> (code <code>, <file>:<line>)".
  void Print(std::ostream& os) const;

 private:
  long code_;
  std::string file_;
  long line_;
  std::string message_;
};

#endif  // TESSEL_PLATFORM_ASN1_CSM_EXCEPTION_H_
