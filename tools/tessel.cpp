// The tessel command-line program: a demonstration of the library and an
// inspector of the common messages, the registry and the node.
#include <cstdio>
#include <exception>

#include "tools/commands.h"

int main(int argc, char** argv) {
  try {
    return tesseltool::Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tessel: %s\n", e.what());
  } catch (...) {
    std::fputs("tessel: unexpected failure\n", stderr);
  }
  return tesseltool::kExitFailure;
}
