// For the helper processes that tests start: when one dies of a signal or
// of an exception nobody caught, its standard error says which and where,
// so that the test that saw it vanish can show why.  Left out under the
// sanitizers, which report such deaths themselves.
#ifndef TESSEL_TESTS_SUPPORT_CRASH_REPORT_H_
#define TESSEL_TESTS_SUPPORT_CRASH_REPORT_H_

#include <execinfo.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <typeinfo>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSEL_CRASH_REPORT 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSEL_CRASH_REPORT 0
#endif
#endif
#ifndef TESSEL_CRASH_REPORT
#define TESSEL_CRASH_REPORT 1
#endif

namespace tessel_test {

namespace crash_report_detail {

inline void Say(const char* text) {
  if (write(2, text, strlen(text)) < 0) return;
}

inline void Backtrace() {
  void* frames[64];
  const int n = backtrace(frames, 64);
  backtrace_symbols_fd(frames, n, 2);
}

inline void OnSignal(int sig) {
  Say("\n*** helper process died of signal ");
  Say(strsignal(sig));
  Say(", stack:\n");
  Backtrace();
  signal(sig, SIG_DFL);
  raise(sig);
}

inline void OnTerminate() {
  Say("\n*** helper process ended by an uncaught exception");
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      Say(": ");
      Say(typeid(x).name());
      Say(": ");
      Say(x.what());
    } catch (...) {
    }
  }
  Say(", stack:\n");
  Backtrace();
  signal(SIGABRT, SIG_DFL);
  std::abort();
}

}  // namespace crash_report_detail

inline void InstallCrashReport() {
#if TESSEL_CRASH_REPORT
  std::set_terminate(crash_report_detail::OnTerminate);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    signal(sig, crash_report_detail::OnSignal);
  }
#endif
}

}  // namespace tessel_test

#endif  // TESSEL_TESTS_SUPPORT_CRASH_REPORT_H_
