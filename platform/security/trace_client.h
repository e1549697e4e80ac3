// The client of the platform's trace server.  Traces here go through the
// logging service, so the client holds no connection; it exists so that a
// process ends it in its shut-down order like the other platform clients.
#ifndef TESSEL_PLATFORM_SECURITY_TRACE_CLIENT_H_
#define TESSEL_PLATFORM_SECURITY_TRACE_CLIENT_H_

namespace QUORVcommon {

class TraceClient {
 public:
  // The client, started on first use; null when the static-object lock
  // cannot be taken.
  static TraceClient* Instance();
  // Ends the client.
  static void Destroy();
  // True while a client is started.
  static bool Started();

 private:
  TraceClient() = default;
};

}  // namespace QUORVcommon

#endif  // TESSEL_PLATFORM_SECURITY_TRACE_CLIENT_H_
