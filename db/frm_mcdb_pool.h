// The library's own pool of the registry database.
#ifndef TESSEL_DB_FRM_MCDB_POOL_H_
#define TESSEL_DB_FRM_MCDB_POOL_H_

#include <tessel/db_pool.h>

#include <atomic>

namespace Tessel {

// Used by the library's own readers of "MCDB" (descriptor loading, address
// table lookup, device-identifier pre-allocation, operation log).  Lives from
// first use to process end; Destroy exists for tests.
class CFrmMCDBConnectPool : public DBConnectionPool {
 public:
  // Null when the process-wide lock cannot be taken.
  static CFrmMCDBConnectPool* Instance();
  static void Destroy();

 private:
  CFrmMCDBConnectPool();
  ~CFrmMCDBConnectPool() override;

  static std::atomic<CFrmMCDBConnectPool*> m_pInstance;
};

}  // namespace Tessel

#endif  // TESSEL_DB_FRM_MCDB_POOL_H_
