// QuorvLogInfo: one record of the operation log, filled by the serving
// process for a command a user sent.
#ifndef TESSEL_PLATFORM_SECURITY_LOG_INFO_H_
#define TESSEL_PLATFORM_SECURITY_LOG_INFO_H_

#include <cstddef>

class QuorvLogInfo {
 public:
  // Width of the command-name field, terminator included.
  static const std::size_t kCmdNameSize = 64;

  QuorvLogInfo() = default;

  unsigned int m_uiUserID = 0;       // the user who sent the command
  unsigned int m_uiMsgWord = 0;      // the command message's word at offset 4
  int m_iObjectTID = 0;              // object type the command acts on
  int m_iObjectSubTID = 0;           // its subtype
  unsigned int m_uiCmdCode = 0;      // the command code
  char m_szCmdName[kCmdNameSize] = {};  // the command's name, terminated
  unsigned long m_ulResult = 0;      // the command's result code
  int m_iStatus = 0;                 // 0 succeeded, 2 failed
};

#endif  // TESSEL_PLATFORM_SECURITY_LOG_INFO_H_
