// The process's security client: started by the first token service or log
// write, ended at shut-down.  It counts the calls served, which is all the
// state the client keeps between calls.
#ifndef TESSEL_PLATFORM_SECURITY_SAC_INSTANCE_H_
#define TESSEL_PLATFORM_SECURITY_SAC_INSTANCE_H_

#include <atomic>

namespace QUORVsac {

class QUORVInstance {
 public:
  // The client, started on first use; null when the static-object lock
  // cannot be taken.
  static QUORVInstance* instance();
  // Ends the client; the next instance() starts a new one.
  static void cleanup();
  // True while a client is started.
  static bool started();

  void CountCall();
  unsigned long Calls() const;

 private:
  QUORVInstance() = default;
  std::atomic<unsigned long> m_calls{0};
};

}  // namespace QUORVsac

#endif  // TESSEL_PLATFORM_SECURITY_SAC_INSTANCE_H_
