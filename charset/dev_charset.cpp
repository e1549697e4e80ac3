// The process's cache of device character sets.
#include <ace/Guard_T.h>
#include <ace/RW_Thread_Mutex.h>

#include <list>

#include <tessel/charset.h>
#include <tessel/strutil.h>

#include <tessel/platform/dbengine/comm_db_engine.h>

namespace Tessel {

namespace {
const char kUtf8[] = "UTF-8";
}  // namespace

struct CDevCharset::Impl {
  ACE_RW_Thread_Mutex lock;
  DevCharsetMap charsets;
};

CDevCharset CDevCharset::m_oInstance;

CDevCharset::CDevCharset() : m_pImpl(new Impl) {}

CDevCharset::CDevCharset(const CDevCharset&) : m_pImpl(nullptr) {}

CDevCharset::~CDevCharset() { delete m_pImpl; }

CDevCharset& CDevCharset::Instance() { return m_oInstance; }

light_string CDevCharset::GetCharset(unsigned int devId) {
  if (m_pImpl == nullptr) return light_string();
  {
    ACE_Read_Guard<ACE_RW_Thread_Mutex> guard(m_pImpl->lock);
    auto it = m_pImpl->charsets.find(devId);
    if (it != m_pImpl->charsets.end()) return it->second;
  }
  // Not cached: ask the registry without holding the lock.
  std::list<unsigned int> ids(1, devId);
  std::list<SDevProperty> props;
  CVrelCommDBEngine* engine = CVrelCommDBEngine::Instance(CVrelCommDBEngine::GetModuleName());
  if (engine == nullptr || engine->GetDevProperty(ids, props) <= 0 || props.empty()) {
    return light_string(kUtf8);  // asked again next time
  }
  light_string found(StrToUpper(props.front().strCharset));
  ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_pImpl->lock);
  // A refresh that came in while the registry was read is newer than what
  // was read: keep it.
  return m_pImpl->charsets.emplace(devId, std::move(found)).first->second;
}

int CDevCharset::RefreshCharset(DevCharsetMap& charsets) {
  if (m_pImpl == nullptr) return 0;
  DevCharsetMap upper;
  for (const auto& entry : charsets) upper.emplace(entry.first, StrToUpper(entry.second.str()));
  ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_pImpl->lock);
  for (auto& entry : upper) m_pImpl->charsets[entry.first].swap(entry.second);
  return 0;
}

}  // namespace Tessel
