// The reference side of the registry benchmarks: a plain SQLite connection
// to a scratch installation's registry file, with its statements prepared
// once.
#ifndef TESSEL_BENCH_RAW_SQLITE_H_
#define TESSEL_BENCH_RAW_SQLITE_H_

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace tessel_bench {

class RawSqlite {
 public:
  // Opens `root`/db/MCDB.db and prepares `statements` in order.  On failure
  // the run is marked skipped and ok() is false.
  RawSqlite(benchmark::State& state, const std::string& root,
            std::initializer_list<const char*> statements = {}) {
    const std::string file = root + "/db/MCDB.db";
    ok_ = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    for (const char* sql : statements) {
      sqlite3_stmt* stmt = nullptr;
      if (ok_ && sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) ok_ = false;
      statements_.push_back(stmt);
    }
    if (!ok_) state.SkipWithError("open failed");
  }
  ~RawSqlite() {
    for (sqlite3_stmt* stmt : statements_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }
  RawSqlite(const RawSqlite&) = delete;
  RawSqlite& operator=(const RawSqlite&) = delete;

  bool ok() const { return ok_; }
  sqlite3* db() const { return db_; }
  // The i-th statement given to the constructor.
  sqlite3_stmt* statement(std::size_t i) const { return statements_[i]; }

 private:
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
  bool ok_ = false;
};

}  // namespace tessel_bench

#endif  // TESSEL_BENCH_RAW_SQLITE_H_
