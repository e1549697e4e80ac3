// Outcome of a database operation.
//
// errorCode() 0 is success, 6 (serverMessage) a warning from the server, any
// other code a failure.  message() says in plain words what failed; the
// engine's own code and text are in the vendor fields (for SQLite:
// vendorError1 the extended result code, vendorError2 the primary code,
// vendorMessage1 the engine's text for that code, vendorMessage2 the engine's
// detailed message).
#ifndef TESSEL_PLATFORM_RWDB_STATUS_H_
#define TESSEL_PLATFORM_RWDB_STATUS_H_

#include <memory>
#include <utility>

#include <tessel/platform/rwdb/rw_cstring.h>

class RWDBStatus {
 public:
  enum ErrorCode {
    ok = 0,
    noMem = 1,
    typeConversion = 2,
    dbNotFound = 3,     // the database (file, folder, driver) cannot be opened
    serverError = 4,    // the engine refused a statement
    notConnected = 5,   // the connection is a placeholder or closed
    serverMessage = 6,  // a warning from the server; not a failure
    notSupported = 7,   // the driver does not offer the operation
    invalidUsage = 8,   // an operation called in the wrong state
    endOfFetch = 9,     // read past the last row or result table
    columnNotFound = 10,
    procNotFound = 11,     // no stored procedure of that name
    busyTimeout = 12,      // the database stayed locked for the whole busy time
    applicationError = 13  // a stored procedure reported a failure
  };

  // Success.
  RWDBStatus() = default;
  RWDBStatus(ErrorCode code, const RWCString& message, long vendorError1 = 0, long vendorError2 = 0,
             const RWCString& vendorMessage1 = RWCString(),
             const RWCString& vendorMessage2 = RWCString())
      : code_(code),
        vendorError1_(vendorError1),
        vendorError2_(vendorError2),
        texts_(std::make_shared<const Texts>(Texts{message, vendorMessage1, vendorMessage2})) {}

  ErrorCode errorCode() const { return code_; }
  // True for ok only (a server warning is not "valid").
  bool isValid() const { return code_ == ok; }
  const RWCString& message() const { return texts_ ? texts_->message : NoText(); }
  const RWCString& vendorMessage1() const { return texts_ ? texts_->vendorMessage1 : NoText(); }
  const RWCString& vendorMessage2() const { return texts_ ? texts_->vendorMessage2 : NoText(); }
  long vendorError1() const { return vendorError1_; }
  long vendorError2() const { return vendorError2_; }

  // Setters, for drivers and for tests that need a given status.
  void setError(ErrorCode code, const RWCString& message) {
    Texts texts = texts_ ? *texts_ : Texts();
    texts.message = message;
    code_ = code;
    texts_ = std::make_shared<const Texts>(std::move(texts));
  }
  void setVendor(long error1, long error2, const RWCString& message1, const RWCString& message2) {
    Texts texts = texts_ ? *texts_ : Texts();
    texts.vendorMessage1 = message1;
    texts.vendorMessage2 = message2;
    vendorError1_ = error1;
    vendorError2_ = error2;
    texts_ = std::make_shared<const Texts>(std::move(texts));
  }

 private:
  // The texts are shared by the copies and never changed in place, so that
  // the statuses handed along every statement copy cheaply (success has
  // none at all).
  struct Texts {
    RWCString message;
    RWCString vendorMessage1;
    RWCString vendorMessage2;
  };
  static const RWCString& NoText() {
    static const RWCString empty;
    return empty;
  }

  ErrorCode code_ = ok;
  long vendorError1_ = 0;
  long vendorError2_ = 0;
  std::shared_ptr<const Texts> texts_;  // null: all texts empty
};

#endif  // TESSEL_PLATFORM_RWDB_STATUS_H_
