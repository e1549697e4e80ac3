// The process's cache of device character sets.
//
// Lookups read an immutable snapshot without taking a lock: each thread keeps
// the snapshot it last saw and takes the current one only when the version
// number has moved.  Writers copy the shards they change and publish a new
// snapshot under the writer lock.
#include <ace/Guard_T.h>
#include <ace/Thread_Mutex.h>

#include <array>
#include <atomic>
#include <list>
#include <memory>
#include <unordered_map>

#include <tessel/charset.h>
#include <tessel/strutil.h>

#include <tessel/platform/dbengine/comm_db_engine.h>

namespace Tessel {

namespace {

const char kUtf8[] = "UTF-8";
const std::size_t kShards = 64;

typedef std::unordered_map<unsigned int, light_string> Shard;

struct Snapshot {
  std::array<std::shared_ptr<const Shard>, kShards> shards;
};

std::size_t ShardOf(unsigned int devId) { return devId % kShards; }

}  // namespace

struct CDevCharset::Impl {
  Impl() {
    auto first = std::make_shared<Snapshot>();
    for (auto& shard : first->shards) shard = std::make_shared<Shard>();
    current = std::move(first);
  }

  // The snapshot this thread reads, taken again when `version` has moved.
  // Valid until this thread's next call.
  const Snapshot& Current() {
    struct Local {
      const Impl* owner = nullptr;
      unsigned long seen = 0;
      std::shared_ptr<const Snapshot> snapshot;
    };
    thread_local Local local;
    const unsigned long now = version.load(std::memory_order_acquire);
    if (local.owner != this || local.seen != now || !local.snapshot) {
      ACE_Guard<ACE_Thread_Mutex> guard(writeLock);
      local.snapshot = current;
      local.seen = version.load(std::memory_order_relaxed);
      local.owner = this;
    }
    return *local.snapshot;
  }

  // REQUIRES: writeLock held.
  void Publish(std::shared_ptr<const Snapshot> next) {
    current = std::move(next);
    version.fetch_add(1, std::memory_order_release);
  }

  ACE_Thread_Mutex writeLock;
  std::shared_ptr<const Snapshot> current;  // guarded by writeLock
  std::atomic<unsigned long> version{1};
};

CDevCharset CDevCharset::m_oInstance;

CDevCharset::CDevCharset() : m_pImpl(new Impl) {}

CDevCharset::CDevCharset(const CDevCharset&) : m_pImpl(nullptr) {}

CDevCharset::~CDevCharset() { delete m_pImpl; }

CDevCharset& CDevCharset::Instance() { return m_oInstance; }

light_string CDevCharset::GetCharset(unsigned int devId) {
  if (m_pImpl == nullptr) return light_string();
  {
    const Shard& shard = *m_pImpl->Current().shards[ShardOf(devId)];
    auto it = shard.find(devId);
    if (it != shard.end()) return it->second;
  }
  // Not cached: ask the registry without holding a lock.  An empty name is
  // no property at all.
  std::list<unsigned int> ids(1, devId);
  std::list<SDevProperty> props;
  CVrelCommDBEngine* engine = CVrelCommDBEngine::Instance(CVrelCommDBEngine::GetModuleName());
  if (engine == nullptr || engine->GetDevProperty(ids, props) <= 0 || props.empty() ||
      props.front().strCharset.empty()) {
    return light_string(kUtf8);  // asked again next time
  }
  light_string found(StrToUpper(props.front().strCharset));
  ACE_Guard<ACE_Thread_Mutex> guard(m_pImpl->writeLock);
  const std::size_t index = ShardOf(devId);
  const Shard& shard = *m_pImpl->current->shards[index];
  // A refresh that came in while the registry was read is newer than what
  // was read: keep it.
  auto it = shard.find(devId);
  if (it != shard.end()) return it->second;
  auto next = std::make_shared<Snapshot>(*m_pImpl->current);
  auto changed = std::make_shared<Shard>(shard);
  changed->emplace(devId, found);
  next->shards[index] = std::move(changed);
  m_pImpl->Publish(std::move(next));
  return found;
}

int CDevCharset::RefreshCharset(DevCharsetMap& charsets) {
  if (m_pImpl == nullptr) return 0;
  DevCharsetMap upper;
  for (const auto& entry : charsets) upper.emplace(entry.first, StrToUpper(entry.second.str()));
  if (upper.empty()) return 0;
  ACE_Guard<ACE_Thread_Mutex> guard(m_pImpl->writeLock);
  auto next = std::make_shared<Snapshot>(*m_pImpl->current);
  std::array<std::shared_ptr<Shard>, kShards> copied;
  for (auto& entry : upper) {
    const std::size_t index = ShardOf(entry.first);
    if (!copied[index]) {
      copied[index] = std::make_shared<Shard>(*next->shards[index]);
      next->shards[index] = copied[index];
    }
    (*copied[index])[entry.first].swap(entry.second);
  }
  m_pImpl->Publish(std::move(next));
  return 0;
}

}  // namespace Tessel
