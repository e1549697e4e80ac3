// The library's singletons use the platform's helper: test, lock, test again
// under the process-wide static-object lock.
#ifndef TESSEL_UTIL_SINGLETON_H_
#define TESSEL_UTIL_SINGLETON_H_

#include <tessel/platform/util/singleton.h>

namespace Tessel {

using platform_util::SingletonDestroy;
using platform_util::SingletonInstance;

}  // namespace Tessel

#endif  // TESSEL_UTIL_SINGLETON_H_
