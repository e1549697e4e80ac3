/*
 * Keeps the one security client in an atomic slot that the shared singleton helpers fill and empty
 * under the static-object lock. Its only state is a call counter, updated and read with relaxed
 * ordering.
 */
#include <tessel/platform/security/sac_instance.h>

#include <tessel/platform/util/singleton.h>

namespace QUORVsac {

namespace {
std::atomic<QUORVInstance*> g_instance{nullptr};
}  // namespace

QUORVInstance* QUORVInstance::instance() {
  return platform_util::SingletonInstance(g_instance, [] { return new QUORVInstance(); });
}

void QUORVInstance::cleanup() {
  platform_util::SingletonDestroy(g_instance, [](QUORVInstance* p) { delete p; });
}

bool QUORVInstance::started() { return g_instance.load(std::memory_order_acquire) != nullptr; }

void QUORVInstance::CountCall() { m_calls.fetch_add(1, std::memory_order_relaxed); }

unsigned long QUORVInstance::Calls() const { return m_calls.load(std::memory_order_relaxed); }

}  // namespace QUORVsac
