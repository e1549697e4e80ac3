#include <tessel/platform/textconv/code_set_convert.h>

#include <iconv.h>

#include <cerrno>
#include <map>
#include <utility>

namespace QUORVGlobalUtils {

namespace {

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

// This thread's open descriptors, by (from, to).  A descriptor is reset
// before each use, so a failed conversion leaves no shift state behind.
class DescriptorCache {
 public:
  ~DescriptorCache() {
    for (auto& entry : open_) iconv_close(entry.second);
  }

  // The descriptor for from -> to, or kNoDescriptor when iconv has none.
  iconv_t Get(const std::string& from, const std::string& to) {
    if (last_ != kNoDescriptor && lastFrom_ == from && lastTo_ == to) return last_;
    auto key = std::make_pair(from, to);
    auto it = open_.find(key);
    iconv_t cd;
    if (it != open_.end()) {
      cd = it->second;
    } else {
      cd = iconv_open(to.c_str(), from.c_str());
      if (cd == kNoDescriptor) return kNoDescriptor;
      open_.emplace(std::move(key), cd);
    }
    last_ = cd;
    lastFrom_ = from;
    lastTo_ = to;
    return cd;
  }

 private:
  std::map<std::pair<std::string, std::string>, iconv_t> open_;
  iconv_t last_ = kNoDescriptor;
  std::string lastFrom_, lastTo_;
};

DescriptorCache& Cache() {
  thread_local DescriptorCache cache;
  return cache;
}

// Tells an input that is not text of `from` apart from a character that
// `to` cannot hold: both stop iconv with EILSEQ.  Decodes the rest of the
// input on its own; only runs on the failure path.
int ClassifyIllegal(const std::string& from, const char* rest, std::size_t restLen) {
  iconv_t probe = iconv_open("UTF-32LE", from.c_str());
  if (probe == kNoDescriptor) return CONVERT_UNMAPPABLE;
  char buffer[16];
  char* src = const_cast<char*>(rest);
  char* dst = buffer;
  std::size_t srcLeft = restLen, dstLeft = 4;  // exactly one character
  std::size_t rc = iconv(probe, &src, &srcLeft, &dst, &dstLeft);
  const int err = errno;
  iconv_close(probe);
  if (rc == static_cast<std::size_t>(-1) && err == EILSEQ) return CONVERT_INVALID_INPUT;
  if (rc == static_cast<std::size_t>(-1) && err == EINVAL) return CONVERT_INCOMPLETE;
  return CONVERT_UNMAPPABLE;
}

// Gives a scratch buffer that grew for an unusually long text back to the
// heap when the conversion ends, so a thread does not keep it.
class ScratchTrim {
 public:
  explicit ScratchTrim(std::string& scratch) : scratch_(scratch) {}
  ~ScratchTrim() {
    if (scratch_.size() > kKeptScratch) std::string().swap(scratch_);
  }

 private:
  static const std::size_t kKeptScratch = 64 * 1024;
  std::string& scratch_;
};

}  // namespace

int QUORVCodeSetConvert(const std::string& from, const std::string& to, const std::string& in,
                        std::string& out) {
  // iconv reads an empty name as the locale's set, and a "//" suffix as
  // leave to drop or replace characters; no device means either.
  if (from.empty() || to.empty() || from.find('/') != std::string::npos ||
      to.find('/') != std::string::npos) {
    return CONVERT_UNKNOWN_SET;
  }
  iconv_t cd = Cache().Get(from, to);
  if (cd == kNoDescriptor) return CONVERT_UNKNOWN_SET;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);

  // Converted into this thread's scratch buffer first, so that `out` stays
  // as it was on failure (and `in` may be `out`); its room is kept from call
  // to call.  Most conversions between the sets in use change the length by
  // at most half again; it grows when a text needs more.
  thread_local std::string scratch;
  ScratchTrim trim(scratch);
  const std::size_t guess = in.size() + in.size() / 2 + 16;
  if (scratch.size() < guess) scratch.resize(guess);
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  std::size_t written = 0;
  bool closing = false;  // all input taken: the call without input comes next
  for (;;) {
    char* dst = &scratch[written];
    std::size_t dstLeft = scratch.size() - written;
    // The closing call writes what a stateful set still owes.
    std::size_t rc = closing ? iconv(cd, nullptr, nullptr, &dst, &dstLeft)
                             : iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    const int err = errno;
    written = scratch.size() - dstLeft;
    if (rc != static_cast<std::size_t>(-1)) {
      if (closing) break;
      closing = true;
      continue;
    }
    if (err == E2BIG) {
      scratch.resize(scratch.size() * 2 + 16);
      continue;
    }
    if (err == EILSEQ) return ClassifyIllegal(from, src, srcLeft);
    if (err == EINVAL) return CONVERT_INCOMPLETE;
    return CONVERT_FAILED;
  }
  out.assign(scratch.data(), written);
  return CONVERT_OK;
}

}  // namespace QUORVGlobalUtils
