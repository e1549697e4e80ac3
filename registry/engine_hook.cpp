// The registry plugs its installer into the connection engine when the
// platform library is loaded; the engine itself names no registry.
#include "registry/installer.h"

#include <tessel/platform/dbengine/db_engine.h>

namespace registry {
namespace {

struct EngineHook {
  EngineHook() { VrelSetRegistryInstaller(&Install); }
};
const EngineHook g_hook;

}  // namespace
}  // namespace registry

// Referenced by every program that links the platform library (a link option
// of tessel_platform), so that a static link keeps this object.
extern "C" void tessel_registry_engine_hook() {}
