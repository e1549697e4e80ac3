// Prepared statements of one connection, kept by the text they were made
// from so that a text run again skips the parser, together with the
// description of the columns each yields.
#ifndef TESSEL_PLATFORM_RWDB_SQLITE_STATEMENT_CACHE_H_
#define TESSEL_PLATFORM_RWDB_SQLITE_STATEMENT_CACHE_H_

#include <sqlite3.h>

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <tessel/platform/rwdb/column.h>
#include <tessel/platform/rwdb/sqlite/values.h>

namespace rwdb::sqlite {

// The result columns of a statement as the engine describes them.
struct Shape {
  // Shared with the result tables made from it; replaced, never changed.
  std::shared_ptr<const std::vector<RWDBColumn>> columns;
  std::vector<Decl> decls;  // one per column

  // Reads the description of `st` (declared types, names).
  void Read(sqlite3_stmt* st);
};

class StatementCache {
 public:
  struct Entry {
    sqlite3_stmt* st = nullptr;
    Shape shape;
    // Times the engine had re-made `st` (after a schema change) when
    // `shape` was read; -1 before it is read.
    int reprepares = -1;

    // The description of `st`, read again only when the engine has re-made
    // the statement since, which is when it could have changed.
    const Shape& CurrentShape() {
      const int now = sqlite3_stmt_status(st, SQLITE_STMTSTATUS_REPREPARE, 0);
      if (now != reprepares) {
        shape.Read(st);
        reprepares = now;
      }
      return shape;
    }
  };

  explicit StatementCache(std::size_t capacity) : capacity_(capacity) {}
  // Finalizes every statement kept.
  ~StatementCache() { Clear(); }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // The entry kept under `key` when its statement is not running now (a
  // procedure may run the text its own call is running), else null.
  Entry* Find(const std::string& key) {
    auto it = map_.find(key);
    return it != map_.end() && sqlite3_stmt_busy(it->second.st) == 0 ? &it->second : nullptr;
  }
  bool Contains(const std::string& key) const { return map_.count(key) != 0; }

  // Keeps `st` under `key`, which must not be kept yet, and returns its
  // entry.  A full cache is emptied first: whole-cache flushes keep the hit
  // path free of usage bookkeeping, and a connection's working set is far
  // below the capacity.  Entries stay where they are until a flush.
  Entry* Put(const std::string& key, sqlite3_stmt* st) {
    if (map_.size() >= capacity_) Clear();
    Entry& e = map_[key];
    e.st = st;
    return &e;
  }

  void Clear() {
    for (auto& entry : map_) sqlite3_finalize(entry.second.st);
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
  std::unordered_map<std::string, Entry> map_;
};

}  // namespace rwdb::sqlite

#endif  // TESSEL_PLATFORM_RWDB_SQLITE_STATEMENT_CACHE_H_
