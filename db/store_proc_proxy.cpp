/*
 * Wraps a stored procedure on one connection. The constructor looks the procedure up, operator<<
 * passes parameters in call order, and Exec runs it, keeping the rows of every result table and
 * the return value. When the procedure is not valid, every parameter is a no-op and Exec returns
 * kNotValid without using the connection.
 */
#include <tessel/db_proxy.h>
#include <tessel/db_status.h>

namespace Tessel {

namespace {
// Last error of a proxy whose procedure is not valid.
const unsigned long kNotValid = 0xFFFFFFFFUL;
}  // namespace

TEStoreProcProxy::TEStoreProcProxy(RWDBConnection* conn, const char* procName)
    : m_pConn(conn) {
  // A null connection or name leaves m_oProc default-constructed, and validity is then taken from
  // that object.
  if (conn != nullptr && procName != nullptr) m_oProc = conn->database().storedProc(procName);
  m_bValid = m_oProc.isValid();
  m_ulLastError = m_bValid ? 0 : kNotValid;
}

TEStoreProcProxy::~TEStoreProcProxy() { m_pConn = nullptr; }

template <typename T>
TEStoreProcProxy& TEStoreProcProxy::Pass(const T& v) {
  if (m_bValid) m_oProc << v;
  return *this;
}

TEStoreProcProxy& TEStoreProcProxy::operator<<(char v) { return Pass(v); }
TEStoreProcProxy& TEStoreProcProxy::operator<<(unsigned char v) { return Pass(v); }
TEStoreProcProxy& TEStoreProcProxy::operator<<(short v) { return Pass(v); }
TEStoreProcProxy& TEStoreProcProxy::operator<<(unsigned short v) { return Pass(v); }
TEStoreProcProxy& TEStoreProcProxy::operator<<(int v) { return Pass(v); }
TEStoreProcProxy& TEStoreProcProxy::operator<<(unsigned int v) { return Pass(v); }
TEStoreProcProxy& TEStoreProcProxy::operator<<(long v) { return Pass(v); }
TEStoreProcProxy& TEStoreProcProxy::operator<<(unsigned long v) { return Pass(v); }
TEStoreProcProxy& TEStoreProcProxy::operator<<(float v) { return Pass(v); }
TEStoreProcProxy& TEStoreProcProxy::operator<<(double v) { return Pass(v); }
TEStoreProcProxy& TEStoreProcProxy::operator<<(const RWDBDateTime& v) { return Pass(v); }
TEStoreProcProxy& TEStoreProcProxy::operator<<(const RWCString& v) { return Pass(v); }

TEStoreProcProxy& TEStoreProcProxy::operator<<(const RWDate& v) {
  // An invalid date is skipped rather than passed, so each later parameter moves one position
  // earlier.
  if (!v.isValid()) return *this;
  return Pass(v);
}

unsigned long TEStoreProcProxy::Exec() {
  if (!m_bValid) return m_ulLastError;
  RWDBResult result = m_oProc.execute(*m_pConn);
  // No SQL text is given, so the log line carries only the code and the database name.
  m_ulLastError = GetDBErrCode(result, nullptr);
  if (m_ulLastError != 0) return m_ulLastError;

  // Earlier results are cleared only on success, so a failed Exec leaves the previous ones in
  // place.
  m_vResults.clear();
  // Each call to result.table() gives the next result table, until an invalid one ends the loop.
  for (RWDBTable table = result.table(); table.isValid(); table = result.table()) {
    m_vResults.emplace_back();
    RWDBReader reader = table.reader();
    while (reader()) {
      RWDBRow row;
      reader >> row;
      m_vResults.back().push_back(std::move(row));
    }
  }
  // The return value is read only after every result table has been read.
  m_iLastReturnValue = m_oProc.returnValue().asInt();
  return m_ulLastError;
}

}  // namespace Tessel
