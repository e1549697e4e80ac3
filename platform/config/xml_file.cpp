/*
 * Loads a file into an owned buffer with raw POSIX reads and parses it in place with pugixml, so
 * the parsed texts point into that buffer. The destructor drops the document before wiping the
 * buffer, so no parsed text outlives the wiped memory.
 */
#include <tessel/platform/config/xml_file.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <tessel/platform/config/text_util.h>

namespace config_internal {

namespace {

// Reads the whole of `path` into `out` straight from the descriptor.
bool ReadWhole(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // Only regular files are read, and st_size sizes the buffer before reading.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (ok && done < out.size()) {
      const ssize_t n = ::read(fd, &out[done], out.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n == 0) {
        // Shrinking the buffer ends the loop, because done now equals its size.
        out.resize(done);  // the file shrank while being read
      } else if (errno != EINTR) {
        ok = false;
      }
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

XmlFile::~XmlFile() {
  doc_.reset();
  Wipe(text_);
}

bool XmlFile::Load(const std::string& path) {
  // Cleared so that a non-regular file, which fails without setting errno, can be told apart from
  // a failed open.
  errno = 0;
  if (!ReadWhole(path, text_)) {
    error_ = std::string("cannot be read: ") +
             (errno != 0 ? std::strerror(errno) : "not a regular file");
    return false;
  }
  const pugi::xml_parse_result parsed = doc_.load_buffer_inplace(&text_[0], text_.size());
  if (parsed) return true;
  error_ = std::string("is not well-formed XML: ") + parsed.description() + " at offset " +
           std::to_string(parsed.offset);
  doc_.reset();
  return false;
}

}  // namespace config_internal
