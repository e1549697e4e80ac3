/*
 * Holds one process-wide map from lowered, normalized procedure names to their entries. A
 * reader-writer lock lets lookups run together while registration and removal are exclusive. Each
 * successful Add and each Remove moves an atomic generation counter, which RegistryGeneration
 * reads without the lock. The RWDB functions at the end forward to this single registry.
 */
#include <tessel/platform/rwdb/proc_registry.h>

#include <ace/Guard_T.h>
#include <ace/RW_Thread_Mutex.h>

#include <atomic>
#include <map>

#include <tessel/platform/rwdb/sql_dialect.h>

namespace rwdb {

namespace {

class ProcRegistry {
 public:
  static ProcRegistry& Get() {
    static ProcRegistry* registry = new ProcRegistry;  // lives to the end of the process
    return *registry;
  }
  static std::string Key(const std::string& name) { return Lower(NormalizeName(name)); }

  bool Add(const std::string& name, RWDBProcedure fn, bool writes, bool standalone) {
    const std::string key = Key(name);
    if (key.empty() || !fn) return false;
    ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(lock_);
    // A later registration under the same key replaces the earlier one. A procedure that does not
    // write is stored as standalone whatever the caller passed.
    map_[key] = ProcEntry{std::move(fn), writes, standalone || !writes};
    generation_.fetch_add(1, std::memory_order_release);
    return true;
  }
  bool Remove(const std::string& name) {
    ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(lock_);
    generation_.fetch_add(1, std::memory_order_release);
    return map_.erase(Key(name)) > 0;
  }
  // Takes a key already built by Key or ProcKey; the entry is copied out under the read lock, so
  // the copy is the caller's own.
  bool Find(const std::string& key, ProcEntry* entry) {
    ACE_Read_Guard<ACE_RW_Thread_Mutex> guard(lock_);
    auto it = map_.find(key);
    if (it == map_.end()) return false;
    if (entry != nullptr) *entry = it->second;
    return true;
  }
  unsigned long generation() const { return generation_.load(std::memory_order_acquire); }

 private:
  ACE_RW_Thread_Mutex lock_;
  std::map<std::string, ProcEntry> map_;
  std::atomic<unsigned long> generation_{1};
};

}  // namespace

unsigned long RegistryGeneration() { return ProcRegistry::Get().generation(); }

std::string ProcKey(const std::string& name, const std::string& dbName) {
  std::string normalized = NormalizeName(name);
  // A name with no dot after normalizing gets the calling database in front. If normalizing leaves
  // "ip_Add" from "MCDB", the key is "mcdb.ip_add".
  if (normalized.find('.') == std::string::npos) normalized = dbName + "." + normalized;
  return Lower(normalized);
}

RWDBStatus FindProcedure(const std::string& key, const std::string& name, ProcEntry* entry) {
  if (ProcRegistry::Get().Find(key, entry)) return RWDBStatus();
  // The message uses the caller's name, normalized, instead of the lowered key.
  return RWDBStatus(RWDBStatus::procNotFound,
                    "stored procedure '" + NormalizeName(name) + "' not found");
}

}  // namespace rwdb

bool RWDBRegisterProcedure(const std::string& qualifiedName, RWDBProcedure procedure, bool writes,
                           bool standalone) {
  return rwdb::ProcRegistry::Get().Add(qualifiedName, std::move(procedure), writes, standalone);
}

bool RWDBUnregisterProcedure(const std::string& qualifiedName) {
  return rwdb::ProcRegistry::Get().Remove(qualifiedName);
}

bool RWDBHasProcedure(const std::string& qualifiedName) {
  // Builds the key as Add does, with no calling database filled in, so the name must match how it
  // was registered up to case and normalizing.
  return rwdb::ProcRegistry::Get().Find(rwdb::ProcRegistry::Key(qualifiedName), nullptr);
}
