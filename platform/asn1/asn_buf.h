// AsnBuf: the octet buffer of the BER runtime.
//
// Encoding writes backwards: the last octet of an encoding is written first,
// so a TLV is produced as contents, then length, then tag, and no length has
// to be known in advance.  The buffer fills from the end of its storage and
// doubles when full (amortised O(1) per octet).
//
// Decoding reads forwards over either the octets written so far
// (ResetInReadMode) or caller-owned memory (constructor / InstallData, not
// copied: it must outlive the reads).
//
// Errors: writes past the size limit set the write error and are dropped;
// reads past the end set the read error.  The tag and length primitives and
// the value decoders check the remaining octets themselves and throw a
// CSM_Exception*, so a decoder never reads beyond the data.
#ifndef TESSEL_PLATFORM_ASN1_ASN_BUF_H_
#define TESSEL_PLATFORM_ASN1_ASN_BUF_H_

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

typedef unsigned int AsnLen;   // lengths and octet counts
typedef unsigned int AsnTag;   // identifier octets as a big-endian number: 0x30, 0xA1, 0x5F8100

// BDecLen's answer for the indefinite form (length octet 0x80).
const AsnLen INDEFINITE_LEN = ~0u;

class AsnBuf {
 public:
  static const unsigned kDefaultMaxDepth = 64;
  static const size_t kDefaultMaxSize = 0xFFFFFFF0u;  // encodings must fit an AsnLen

  // An empty buffer for writing.
  AsnBuf();
  explicit AsnBuf(size_t initialCapacity);
  // A buffer reading `len` octets at `data` (not copied).
  AsnBuf(const void* data, size_t len);
  ~AsnBuf();
  AsnBuf(const AsnBuf&) = delete;
  AsnBuf& operator=(const AsnBuf&) = delete;

  // ---- writing, backwards ---------------------------------------------
  // Prepends one octet.
  void PutByteRvs(unsigned char c) {
    if (wpos_ > floor_) {
      buf_[--wpos_] = c;
    } else {
      PutSegRvsSlow(&c, 1);
    }
  }
  // Prepends `len` octets, keeping their order.
  void PutSegRvs(const void* data, size_t len) {
    if (len <= wpos_ - floor_) {
      wpos_ -= len;
      if (len) std::memcpy(buf_.get() + wpos_, data, len);
    } else {
      PutSegRvsSlow(data, len);
    }
  }
  // Largest encoding accepted; a write beyond it sets the write error.
  void SetMaxSize(size_t maxSize) {
    maxSize_ = maxSize;
    SetFloor();
  }
  size_t MaxSize() const { return maxSize_; }
  bool WriteError() const { return writeError_; }

  // The octets written so far (undefined contents after a write error).
  const unsigned char* Data() const { return buf_.get() + wpos_; }
  size_t Length() const { return cap_ - wpos_; }
  // The octets written so far, as a byte string.
  std::string str() const { return std::string(reinterpret_cast<const char*>(Data()), Length()); }

  // Drops all written octets and the installed data, clears both errors and
  // restores the default size limit (the storage is kept for reuse).
  void Reset();
  // Starts reading the octets written so far from their first octet.
  // Writing afterwards may move them: call it again after writing.
  void ResetInReadMode();
  // Starts reading `len` octets at `data` (not copied); clears the read error.
  void InstallData(const void* data, size_t len);

  // ---- reading, forwards ----------------------------------------------
  // Next octet; 0 and the read error when none is left.
  unsigned char GetByte() {
    if (rd_ < rdEnd_) return *rd_++;
    readError_ = true;
    return 0;
  }
  // Next octet without consuming it; 0 when none is left (no error).
  unsigned char PeekByte() const { return rd_ < rdEnd_ ? *rd_ : 0; }
  // Consumes `len` octets and returns where they start; null and the read
  // error when fewer are left (nothing consumed).
  const unsigned char* GetSeg(size_t len) {
    if (len <= Remaining()) {
      const unsigned char* p = rd_;
      rd_ += len;
      return p;
    }
    readError_ = true;
    return nullptr;
  }
  // Octets left to read.
  size_t Remaining() const { return static_cast<size_t>(rdEnd_ - rd_); }
  // Where the next octet is read from (Remaining() octets readable there).
  const unsigned char* ReadPos() const { return rd_; }
  bool ReadError() const { return readError_; }
  void SetReadError() { readError_ = true; }

  // ---- nesting depth of constructed values being decoded ---------------
  unsigned Depth() const { return depth_; }
  unsigned MaxDepth() const { return maxDepth_; }
  void SetMaxDepth(unsigned maxDepth) { maxDepth_ = maxDepth; }

 private:
  friend class AsnDepthGuard;
  void PutSegRvsSlow(const void* data, size_t len);
  // Writes below buf_[floor_] would pass the size limit.
  void SetFloor() { floor_ = cap_ > maxSize_ ? cap_ - maxSize_ : 0; }

  std::unique_ptr<unsigned char[]> buf_;
  size_t cap_ = 0;
  size_t wpos_ = 0;  // first written octet is buf_[wpos_]
  size_t floor_ = 0;
  size_t maxSize_ = kDefaultMaxSize;
  bool writeError_ = false;

  const unsigned char* rd_ = nullptr;
  const unsigned char* rdEnd_ = nullptr;
  bool readError_ = false;

  unsigned depth_ = 0;
  unsigned maxDepth_ = kDefaultMaxDepth;
};

// Counts one level of constructed nesting for the guard's lifetime.
// REQUIRES: used around the decoding of every constructed value's contents.
// Throws CSM_Exception* (ASN_ERR_DEPTH) when the buffer's depth limit is passed.
class AsnDepthGuard {
 public:
  explicit AsnDepthGuard(AsnBuf& b) : b_(b) {
    if (++b_.depth_ > b_.maxDepth_) TooDeep();
  }
  ~AsnDepthGuard() { --b_.depth_; }
  AsnDepthGuard(const AsnDepthGuard&) = delete;
  AsnDepthGuard& operator=(const AsnDepthGuard&) = delete;

 private:
  [[noreturn]] void TooDeep();
  AsnBuf& b_;
};

#endif  // TESSEL_PLATFORM_ASN1_ASN_BUF_H_
