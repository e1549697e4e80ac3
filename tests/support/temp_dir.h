// A scratch folder that lives as long as the object.
#ifndef TESSEL_TESTS_SUPPORT_TEMP_DIR_H_
#define TESSEL_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>

namespace tessel_test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;
  // Writes `content` to path()/name, creating folders on the way.
  std::string write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace tessel_test

#endif  // TESSEL_TESTS_SUPPORT_TEMP_DIR_H_
