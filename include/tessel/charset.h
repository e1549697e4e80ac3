/// @file
/// Device character sets: the per-device cache of set names and conversions
/// between the server's UTF-8 and a device's set.
#ifndef TESSEL_CHARSET_H_
#define TESSEL_CHARSET_H_

#include <cstddef>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include <tessel/trace.h>

#include <tessel/platform/event/event_mgr.h>

namespace Tessel {

/// Allocator over Tessel::Malloc/Free: small blocks come from the library's
/// pools.
template <class T>
class smallobj_allocator {
 public:
  /// The type allocated.
  typedef T value_type;

  /// An allocator (it has no state).
  smallobj_allocator() noexcept {}
  template <class U>
  /// A copy for another type (it has no state).
  smallobj_allocator(const smallobj_allocator<U>&) noexcept {}

  /// Room for `n` values; throws std::bad_alloc when memory is exhausted.
  T* allocate(std::size_t n) {
    void* block = Malloc(static_cast<unsigned int>(n * sizeof(T)));
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  /// REQUIRES: `n` is the count given to allocate.
  void deallocate(T* block, std::size_t n) noexcept {
    Free(block, static_cast<unsigned int>(n * sizeof(T)));
  }

  template <class U>
  /// Every allocator of the kind is equal: blocks go back to the shared pools.
  ///@{
  bool operator==(const smallobj_allocator<U>&) const noexcept { return true; }
  template <class U>
  bool operator!=(const smallobj_allocator<U>&) const noexcept { return false; }
  ///@}
};

/// A compact immutable string: a character pointer and a length.  Its buffer
/// holds length + 1 characters rounded up to a multiple of 4 octets; every
/// empty string points to one shared empty buffer and owns nothing.
template <class C, class Traits = std::char_traits<C>, class Alloc = smallobj_allocator<C>>
class light_basic_string {
 public:
  /// The empty string.
  light_basic_string() noexcept : m_pData(Empty()), m_nLen(0) {}
  /// A copy of the text; a null pointer gives the empty string.
  light_basic_string(const C* text) { Assign(text, text != nullptr ? Traits::length(text) : 0); }
  /// A copy of `len` characters of `text`.
  light_basic_string(const C* text, std::size_t len) { Assign(text, len); }
  /// A copy of `text`.
  light_basic_string(const std::basic_string<C, Traits>& text) { Assign(text.data(), text.size()); }
  /// A copy of `other`.
  light_basic_string(const light_basic_string& other) { Assign(other.m_pData, other.m_nLen); }
  /// Takes `other`'s buffer; `other` becomes empty.
  light_basic_string(light_basic_string&& other) noexcept
      : m_pData(other.m_pData), m_nLen(other.m_nLen) {
    other.m_pData = Empty();
    other.m_nLen = 0;
  }
  /// Frees the buffer.
  ~light_basic_string() { Release(); }

  /// Copies `other`.
  light_basic_string& operator=(const light_basic_string& other) {
    if (this != &other) light_basic_string(other).swap(*this);
    return *this;
  }
  /// Takes `other`'s buffer; `other` becomes empty.
  light_basic_string& operator=(light_basic_string&& other) noexcept {
    light_basic_string(std::move(other)).swap(*this);
    return *this;
  }
  /// Copies the text; a null pointer gives the empty string.
  light_basic_string& operator=(const C* text) {
    light_basic_string(text).swap(*this);
    return *this;
  }

  /// Exchanges the buffers of the two strings.
  void swap(light_basic_string& other) noexcept {
    std::swap(m_pData, other.m_pData);
    std::swap(m_nLen, other.m_nLen);
  }

  /// The characters, NUL-terminated.
  ///@{
  const C* c_str() const noexcept { return m_pData; }
  const C* data() const noexcept { return m_pData; }
  ///@}
  /// The number of characters.
  ///@{
  std::size_t size() const noexcept { return m_nLen; }
  std::size_t length() const noexcept { return m_nLen; }
  ///@}
  /// True for the empty string.
  bool empty() const noexcept { return m_nLen == 0; }
  /// A std::basic_string copy.
  std::basic_string<C, Traits> str() const { return std::basic_string<C, Traits>(m_pData, m_nLen); }

  /// Negative, 0 or positive as this string sorts before, equal to or after
  /// `other` (characters by Traits, then length).
  int compare(const light_basic_string& other) const noexcept {
    const std::size_t n = m_nLen < other.m_nLen ? m_nLen : other.m_nLen;
    int r = Traits::compare(m_pData, other.m_pData, n);
    if (r != 0) return r;
    return m_nLen < other.m_nLen ? -1 : (m_nLen > other.m_nLen ? 1 : 0);
  }
  /// Comparisons by compare().
  ///@{
  bool operator==(const light_basic_string& o) const noexcept { return compare(o) == 0; }
  bool operator!=(const light_basic_string& o) const noexcept { return compare(o) != 0; }
  bool operator<(const light_basic_string& o) const noexcept { return compare(o) < 0; }
  ///@}
  /// Comparisons with a NUL-terminated text (not null).
  ///@{
  bool operator==(const C* text) const noexcept {
    const std::size_t n = Traits::length(text);
    return n == m_nLen && Traits::compare(m_pData, text, n) == 0;
  }
  bool operator!=(const C* text) const noexcept { return !(*this == text); }
  ///@}

  /// Characters a buffer for `len` characters holds: len + 1 rounded up to
  /// whole 4-octet units.
  static std::size_t BufferChars(std::size_t len) noexcept {
    const std::size_t octets = ((len + 1) * sizeof(C) + 3) / 4 * 4;
    return octets / sizeof(C);
  }
  /// True when this string points to the shared empty buffer.
  bool IsSharedEmpty() const noexcept { return m_pData == Empty(); }

 private:
  static C* Empty() noexcept {
    static C empty[1] = {C()};
    return empty;
  }
  void Assign(const C* text, std::size_t len) {
    m_pData = Empty();
    m_nLen = 0;
    if (len == 0) return;
    Alloc alloc;
    C* buffer = alloc.allocate(BufferChars(len));
    Traits::copy(buffer, text, len);
    buffer[len] = C();
    m_pData = buffer;
    m_nLen = len;
  }
  void Release() noexcept {
    if (m_nLen != 0) Alloc().deallocate(m_pData, BufferChars(m_nLen));
  }

  C* m_pData;
  std::size_t m_nLen;
};

/// The string type of character-set names.
typedef light_basic_string<char, std::char_traits<char>, smallobj_allocator<char>> light_string;

/// Device id -> character-set name.
typedef std::map<unsigned int, light_string> DevCharsetMap;

/// The process's cache of device character sets.
class CDevCharset {
 public:
  /// The process's cache, made on first use.
  static CDevCharset& Instance();

  /// The device's set name, upper case; "UTF-8" when none is known.  A
  /// device not in the cache is looked up in the registry; what is found is
  /// stored unless a newer name got there first, and the stored name is
  /// returned.  Empty when the cache is missing.
  light_string GetCharset(unsigned int devId);

  /// Stores every entry, upper-cased, replacing older names.  Returns 0.
  int RefreshCharset(DevCharsetMap& charsets);

 private:
  struct Impl;
  CDevCharset();
  CDevCharset(const CDevCharset& other);  ///< copies nothing: a copy has no cache
  CDevCharset& operator=(const CDevCharset&) = delete;
  ~CDevCharset();

  Impl* m_pImpl;
  static CDevCharset m_oInstance;
};

/// Conversions between the server's UTF-8 and a device's set.
class Charset {
 public:
  /// UTF-8 to the device's set.  Returns 0, or the converter's code (`out`
  /// then as the converter left it: unchanged).  A device in "UTF-8" gets a
  /// copy; "DEFAULT" means GBK when the server's language is zh_CN, else
  /// ISO-8859-1.
  static int NMSToNE(unsigned int devId, std::string& in, std::string& out);
  /// The device's set to UTF-8; as NMSToNE.
  static int NEToNMS(unsigned int devId, std::string& in, std::string& out);

  /// Announces a device's new set; see the map form.
  static int UpdateDevCharset(unsigned int devId, light_string& charset);
  /// For each entry in id order, sends command 19 to the device-update
  /// process (51, 0) and waits up to 60 s (failures are traced only); then
  /// posts event 0x30001 with every entry on the extended event manager.
  /// Returns 0.
  static int UpdateDevCharset(DevCharsetMap& charsets);
};

/// Refreshes this process's cache when event 0x30001 arrives.
class CRefreshHandle : public TEEventHandlerEx {
 public:
  /// `taskMgrNo`: the task manager that runs it (kFrameTaskMgrNo, the frame task manager).
  explicit CRefreshHandle(unsigned int taskMgrNo);
  /// Stores the event's list (first name of a repeated device wins).
  /// Returns 0, or the decode or refresh failure code.
  int ReceiveEvent(long eventId, long arg, TEAsnEventParam* pParam) override;
  ~CRefreshHandle() override;
};

/// The event that carries changed device character sets.
const long EVENT_DEV_CHARSET_CHANGED = 0x30001;

}  // namespace Tessel

#endif  // TESSEL_CHARSET_H_
