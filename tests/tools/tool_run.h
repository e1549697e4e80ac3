// Runs the tessel program as a user does, for the tests of its commands.
#ifndef TESSEL_TESTS_TOOLS_TOOL_RUN_H_
#define TESSEL_TESTS_TOOLS_TOOL_RUN_H_

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstddef>
#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace tool_test {

struct Result {
  int status = -1;  // exit status; -1 when killed by a signal
  std::string out, err;
};

class TesselTool : public ::testing::Test {
 protected:
  // Runs `tessel <args>` with `input` on standard input.
  Result Run(const std::string& args, const std::string& input = std::string()) {
    const std::string in = dir_.write("stdin", input);
    const std::string out = dir_.file("stdout");
    const std::string err = dir_.file("stderr");
    const std::string command = std::string("'") + TESSEL_BINARY_DIR + "/tessel' " + args + " < '" +
                                in + "' > '" + out + "' 2> '" + err + "'";
    Result r;
    const int raw = std::system(command.c_str());
    if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
    r.out = tessel_test::ReadFile(out);
    r.err = tessel_test::ReadFile(err);
    return r;
  }
  std::string File(const std::string& name, const std::string& content) {
    return "'" + dir_.write(name, content) + "'";
  }

  tessel_test::TempDir dir_;
};

inline bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// How many times `part` occurs in `text`.
inline std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace tool_test

#endif  // TESSEL_TESTS_TOOLS_TOOL_RUN_H_
