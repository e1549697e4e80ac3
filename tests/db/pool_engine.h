// The engine behind the library's connection pool, for the db suites.
#ifndef TESSEL_TESTS_DB_POOL_ENGINE_H_
#define TESSEL_TESTS_DB_POOL_ENGINE_H_

#include <tessel/db_pool.h>
#include <tessel/db_server.h>

namespace db_test {

inline CVrelDBConnMgr* Engine() { return CVrelDBConnPoolMgr::Instance()->GetDBConnMgr(); }

}  // namespace db_test

#endif  // TESSEL_TESTS_DB_POOL_ENGINE_H_
