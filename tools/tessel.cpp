// The tessel command-line program.
#include <tessel/tessel.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int Usage(FILE* out) {
  std::fprintf(out,
               "usage: tessel <command>\n"
               "\n"
               "commands:\n"
               "  demo     show what the library does, end to end\n"
               "  help     this text\n");
  return out == stdout ? 0 : 2;
}

int Demo() {
  std::printf("tessel demo\n\n");
  std::printf("Small blocks come from per-size pools:\n");
  void* block = Tessel::Malloc(24);
  std::printf("  Tessel::Malloc(24) -> %p\n", block);
  Tessel::Free(block, 24);
  std::printf("  Tessel::Free(block, 24)\n\n");
  std::printf("Traces go through the platform log (stderr):\n");
  Tessel::TraceInfo("[demo] %s %s.", "hello", "from tessel");
  std::printf("  Tessel::Itoa(-2026) = \"%s\"\n", Tessel::Itoa(-2026).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage(stderr);
  std::string command = argv[1];
  if (command == "demo") return Demo();
  if (command == "help" || command == "--help" || command == "-h") return Usage(stdout);
  std::fprintf(stderr, "tessel: unknown command '%s'\n", argv[1]);
  return Usage(stderr);
}
