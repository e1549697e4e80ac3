/*
 * Holds the trace client in an atomic slot that the shared singleton helpers fill on the first
 * Instance() and empty on Destroy(). Started() only tests that slot.
 */
#include <tessel/platform/security/trace_client.h>

#include <atomic>

#include <tessel/platform/util/singleton.h>

namespace QUORVcommon {

namespace {
std::atomic<TraceClient*> g_client{nullptr};
}  // namespace

TraceClient* TraceClient::Instance() {
  return platform_util::SingletonInstance(g_client, [] { return new TraceClient(); });
}

void TraceClient::Destroy() {
  platform_util::SingletonDestroy(g_client, [](TraceClient* p) { delete p; });
}

bool TraceClient::Started() { return g_client.load(std::memory_order_acquire) != nullptr; }

}  // namespace QUORVcommon
