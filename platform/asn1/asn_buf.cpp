/*
 * Implements AsnBuf's growth path for backwards writes, its reset and read-mode switches, and the
 * depth guard's failure path. Writing keeps octets at the end of storage, from buf_[wpos_] up to
 * cap_. Reading walks rd_ towards rdEnd_ over those octets or over installed caller memory.
 */
#include <tessel/platform/asn1/asn_buf.h>

#include <algorithm>

#include <tessel/platform/asn1/csm_exception.h>

namespace {
// Smallest storage allocated on the first growth, so small encodings do not reallocate octet by
// octet.
const size_t kInitialCapacity = 256;
}  // namespace

AsnBuf::AsnBuf() {}

// wpos_ starts at cap_, meaning nothing is written yet; a zero capacity allocates nothing until
// the first write.
AsnBuf::AsnBuf(size_t initialCapacity)
    : buf_(initialCapacity ? new unsigned char[initialCapacity] : nullptr),
      cap_(initialCapacity),
      wpos_(initialCapacity) {
  SetFloor();
}

AsnBuf::AsnBuf(const void* data, size_t len) { InstallData(data, len); }

AsnBuf::~AsnBuf() = default;

void AsnBuf::PutSegRvsSlow(const void* data, size_t len) {
  if (writeError_) return;
  size_t used = cap_ - wpos_;
  // Written as used > maxSize_ - len so that used + len cannot overflow.
  if (len > maxSize_ || used > maxSize_ - len) {
    writeError_ = true;
    return;
  }
  // Grow by doubling (at least to the size needed), within the limit.
  size_t want = std::max(std::max(cap_ * 2, kInitialCapacity), used + len);
  // Example: with cap_ 256 full and len 1, want is 512. The old octets move to 256..511, and the
  // new octet goes at 255.
  want = std::min(want, std::max(maxSize_, used + len));
  std::unique_ptr<unsigned char[]> grown(new unsigned char[want]);
  size_t newPos = want - used;
  if (used) std::memcpy(grown.get() + newPos, buf_.get() + wpos_, used);
  buf_ = std::move(grown);
  cap_ = want;
  SetFloor();
  wpos_ = newPos - len;
  std::memcpy(buf_.get() + wpos_, data, len);
}

void AsnBuf::Reset() {
  wpos_ = cap_;
  maxSize_ = kDefaultMaxSize;
  SetFloor();
  writeError_ = false;
  rd_ = rdEnd_ = nullptr;
  readError_ = false;
  depth_ = 0;
}

void AsnBuf::ResetInReadMode() {
  // Data() is read here because growth reallocates storage, which leaves an earlier read range
  // pointing into freed memory.
  rd_ = Data();
  rdEnd_ = rd_ + Length();
  readError_ = false;
}

void AsnBuf::InstallData(const void* data, size_t len) {
  rd_ = static_cast<const unsigned char*>(data);
  // A null data pointer gives an empty read range whatever len is.
  rdEnd_ = rd_ ? rd_ + len : rd_;
  readError_ = false;
}

void AsnDepthGuard::TooDeep() {
  --b_.depth_;  // the destructor does not run when the constructor throws
  throw new CSM_Exception(ASN_ERR_DEPTH, "asn-buf", __LINE__,
                          "AsnBuf: ERROR - constructed values nested too deeply");
}
