// Prepared statements of one connection, kept by the text they were made
// from so that a text run again skips the parser.
#ifndef TESSEL_PLATFORM_RWDB_SQLITE_STATEMENT_CACHE_H_
#define TESSEL_PLATFORM_RWDB_SQLITE_STATEMENT_CACHE_H_

#include <sqlite3.h>

#include <cstddef>
#include <string>
#include <unordered_map>

namespace rwdb::sqlite {

class StatementCache {
 public:
  explicit StatementCache(std::size_t capacity) : capacity_(capacity) {}
  // Finalizes every statement kept.
  ~StatementCache() { Clear(); }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // The statement kept under `key` when it is not running now (a procedure
  // may run the text its own call is running), else null.
  sqlite3_stmt* Find(const std::string& key) const {
    auto it = map_.find(key);
    return it != map_.end() && sqlite3_stmt_busy(it->second) == 0 ? it->second : nullptr;
  }
  bool Contains(const std::string& key) const { return map_.count(key) != 0; }

  // Keeps `st` under `key`, which must not be kept yet.  A full cache is
  // emptied first: whole-cache flushes keep the hit path free of usage
  // bookkeeping, and a connection's working set is far below the capacity.
  void Put(const std::string& key, sqlite3_stmt* st) {
    if (map_.size() >= capacity_) Clear();
    map_.emplace(key, st);
  }

  void Clear() {
    for (auto& entry : map_) sqlite3_finalize(entry.second);
    map_.clear();
  }

  // Ends a run of `st`: a kept statement is reset for its next use, any
  // other finalized.
  static void Done(sqlite3_stmt* st, bool kept) {
    if (st == nullptr) return;
    if (kept) {
      sqlite3_reset(st);
      sqlite3_clear_bindings(st);
    } else {
      sqlite3_finalize(st);
    }
  }

 private:
  std::size_t capacity_;
  std::unordered_map<std::string, sqlite3_stmt*> map_;
};

}  // namespace rwdb::sqlite

#endif  // TESSEL_PLATFORM_RWDB_SQLITE_STATEMENT_CACHE_H_
