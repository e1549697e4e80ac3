/// @file
/// Calling one stored procedure with streamed input arguments and keeping
/// every result set it returns.
#ifndef TESSEL_DB_PROXY_H_
#define TESSEL_DB_PROXY_H_

#include <vector>

#include <tessel/errors.h>

#include <tessel/platform/rwdb/rwdb.h>

namespace Tessel {

/// Arguments streamed into a proxy whose procedure is not valid are dropped,
/// so a caller may stream first and check once:
///
///   TEStoreProcProxy p(&conn, "MCDB..ip_GetDevices");
///   p << 3 << RWCString("ne");
///   if (p.Exec() == 0) { ... p.GetLastRecordRef() ... p.GetLastReturnValue() ... }
///
/// A proxy belongs to one thread and uses its connection only inside Exec().
class TEStoreProcProxy {
 public:
  /// `conn` is not owned and must outlive the proxy; a null connection gives
  /// a proxy that is not valid.  GetLastError() is 0 for a valid procedure,
  /// 0xFFFFFFFF for one the database does not have.
  TEStoreProcProxy(RWDBConnection* conn, const char* procName);
  ~TEStoreProcProxy();
  TEStoreProcProxy(const TEStoreProcProxy&) = delete;
  TEStoreProcProxy& operator=(const TEStoreProcProxy&) = delete;

  /// False when the connection is null or the database does not have the procedure.
  bool IsValid() const { return m_bValid; }
  /// The code of the last Exec() (GetDBErrCode), or the constructor's.
  unsigned long GetLastError() const { return m_ulLastError; }
  /// The procedure's return value after the last successful Exec().
  int GetLastReturnValue() const { return m_iLastReturnValue; }

  /// The result sets of the last successful Exec(), one vector of rows each
  /// (an empty result set is an empty vector).
  void GetLastRecord(std::vector<std::vector<RWDBRow>>& out) const { out = m_vResults; }
  /// The same result sets, in place.
  std::vector<std::vector<RWDBRow>>& GetLastRecordRef() { return m_vResults; }

  /// The next input argument; dropped when the proxy is not valid.
  ///@{
  TEStoreProcProxy& operator<<(char v);
  TEStoreProcProxy& operator<<(unsigned char v);
  TEStoreProcProxy& operator<<(short v);
  TEStoreProcProxy& operator<<(unsigned short v);
  TEStoreProcProxy& operator<<(int v);
  TEStoreProcProxy& operator<<(unsigned int v);
  TEStoreProcProxy& operator<<(long v);
  TEStoreProcProxy& operator<<(unsigned long v);
  TEStoreProcProxy& operator<<(float v);
  TEStoreProcProxy& operator<<(double v);
  ///@}
  /// A date that is not valid is dropped too, so later arguments move up.
  ///@{
  TEStoreProcProxy& operator<<(const RWDate& v);
  TEStoreProcProxy& operator<<(const RWDBDateTime& v);
  TEStoreProcProxy& operator<<(const RWCString& v);
  ///@}

  /// Runs the procedure with the arguments streamed so far.  On success the
  /// result sets and the return value replace the earlier ones; on failure
  /// they stay.  Returns the new GetLastError() (unchanged when not valid).
  unsigned long Exec();

 private:
  template <typename T>
  TEStoreProcProxy& Pass(const T& v);

  RWDBStoredProc m_oProc;
  RWDBConnection* m_pConn;
  unsigned long m_ulLastError;
  int m_iLastReturnValue = 0;
  std::vector<std::vector<RWDBRow>> m_vResults;
  bool m_bValid;
};

}  // namespace Tessel

#endif  // TESSEL_DB_PROXY_H_
