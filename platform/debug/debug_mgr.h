// Debug log of the server platform.
//
// Traces go to the levelled logging service as debug records whose text is
// "[<module>][<level>]" followed by the trace text (and the text print of
// an ASN.1 value, when one is given), so both the module and the debug
// level stay in the record.
#ifndef TESSEL_PLATFORM_DEBUG_DEBUG_MGR_H_
#define TESSEL_PLATFORM_DEBUG_DEBUG_MGR_H_

#include <string>

class AsnType;

class QuorvDebugMgr {
 public:
  // The process-wide instance, created on first use.
  static QuorvDebugMgr* Instance();
  // Destroys the instance; a later Instance() creates a new one.
  static void Destroy();

  // Writes one record.  `asn` (optional) is printed after the text.  The
  // two flags are accepted for the callers' sake and change nothing here.
  void Trace(const char* module, int level, const std::string& text, const AsnType* asn,
             bool flag1, bool flag2);

 private:
  QuorvDebugMgr() = default;
  ~QuorvDebugMgr() = default;
  QuorvDebugMgr(const QuorvDebugMgr&) = delete;
  QuorvDebugMgr& operator=(const QuorvDebugMgr&) = delete;

  static QuorvDebugMgr* m_pInstance;
};

#endif  // TESSEL_PLATFORM_DEBUG_DEBUG_MGR_H_
