// Login tokens: issued to a user, possibly bound to the client address the
// user logged in from, valid until their expiry.  They are kept in the
// table smdb.tbl_Token, reached through the process's database engine.
//
// A token is a secret: nothing here logs one.
#ifndef TESSEL_PLATFORM_SECURITY_CHECK_ACCESS_H_
#define TESSEL_PLATFORM_SECURITY_CHECK_ACCESS_H_

#include <string>

// Results of the token services besides 0 (success / valid).
const int QUORV_SEC_TOKEN_UNKNOWN = 1;   // empty, or never issued, or revoked
const int QUORV_SEC_TOKEN_EXPIRED = 2;   // past its expiry
const int QUORV_SEC_DB_FAILED = 3;       // the security database could not be read or written

class QUORVCheckAccess {
 public:
  // 0 when `token` was issued, not revoked and not past its expiry;
  // otherwise one of the codes above.  An empty token is never valid.
  static int isValidToken(const std::string& token);
  // The user `token` was issued to, whatever its expiry.  0 on success,
  // otherwise one of the codes above (`userId` is then untouched).
  static int getUserIDfromToken(const std::string& token, unsigned int& userId);

  // Issues a fresh token for `userId`, valid for `lifetimeSeconds` from now
  // (0 or less: already expired) and, unless `clientAddress` is empty, only
  // from that address.  0 on success, or QUORV_SEC_DB_FAILED.
  static int issueToken(unsigned int userId, const std::string& clientAddress,
                        long lifetimeSeconds, std::string& token);
  // Revokes `token`.  0 when it existed, QUORV_SEC_TOKEN_UNKNOWN otherwise.
  static int revokeToken(const std::string& token);
};

namespace QUORVsm {

class SMInfoCheckMgr {
 public:
  // True when `token` may be used from `address`: it was issued, and it is
  // either unbound or bound to exactly that address.  Expiry is not judged
  // here (QUORVCheckAccess::isValidToken does).
  static bool verifyTokenACL(const std::string& token, const std::string& address);
};

}  // namespace QUORVsm

#endif  // TESSEL_PLATFORM_SECURITY_CHECK_ACCESS_H_
