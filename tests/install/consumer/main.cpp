// An outside program built against an installed tessel.
#include <tessel/tessel.h>

#include <cstdio>
#include <cstring>

int main() {
  void* block = Tessel::Malloc(24);
  if (block == nullptr) return 1;
  std::memset(block, 0, 24);
  Tessel::Free(block, 24);
  std::printf("consumer linked tessel: Itoa(-42)=%s\n", Tessel::Itoa(-42).c_str());
  return Tessel::Itoa(-42) == "-42" ? 0 : 1;
}
