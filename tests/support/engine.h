// The database engine a suite runs on.  tessel_test(... POSTGRES) in
// tests/CMakeLists.txt lists the suite's cases a second time, under the
// label "postgres" and with TESSEL_TEST_DRIVER=postgres; the install-based
// fixtures then keep the registry on the PostgreSQL test server.  A case
// that is about one engine only skips itself in the other engine's entries:
//
//   TESSEL_SKIP_UNLESS_ENGINE(sqlite, "reads the SQLite files");
#ifndef TESSEL_TESTS_SUPPORT_ENGINE_H_
#define TESSEL_TESTS_SUPPORT_ENGINE_H_

#include <gtest/gtest.h>

#include <string_view>

#include "support/pg_server.h"

namespace tessel_test {

// "sqlite" or "postgres".
inline const char* SelectedEngine() { return PostgresSelected() ? "postgres" : "sqlite"; }

}  // namespace tessel_test

// Skips the calling test (or SetUp) unless the suite runs on `engine`
// (sqlite or postgres); `why` says what ties the case to that engine.
#define TESSEL_SKIP_UNLESS_ENGINE(engine, why)                                         \
  static_assert(std::string_view(#engine) == "sqlite" ||                               \
                    std::string_view(#engine) == "postgres",                           \
                "TESSEL_SKIP_UNLESS_ENGINE: the engine is sqlite or postgres");        \
  if (std::string_view(::tessel_test::SelectedEngine()) == #engine) {                  \
  } else                                                                               \
    GTEST_SKIP() << "runs on " #engine " only: " why

#endif  // TESSEL_TESTS_SUPPORT_ENGINE_H_
