// List splitter: any text and separator splits without fault, every field
// reads back through each operator, and the fields never outgrow the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <tessel/strutil.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char separator = static_cast<char>(data[0]);
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t length = std::strlen(text.c_str());

  Tessel::StrSpliter list(text.c_str(), separator);
  if (list.HasError()) std::abort();
  std::vector<std::string> fields;
  std::size_t total = 0;
  while (list.HasNext()) {
    std::string field;
    list >> field;
    fields.push_back(field);
    total += field.size();
  }
  if (fields.empty() || total > length) std::abort();

  unsigned int mask = 0;
  for (std::size_t i = 0; i < fields.size() && i < 32; ++i) {
    if (!fields[i].empty()) mask |= 1u << i;
  }
  if (list.GetValueMask() != mask) std::abort();

  // Read again with the other operators, with exactly enough room per field.
  Tessel::StrSpliter again(separator);
  again.Parse(text.c_str());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::vector<char> room(fields[i].size() + 1);
    switch (i % 3) {
      case 0:
        again >> room.data();
        if (fields[i] != room.data()) std::abort();
        break;
      case 1: {
        long value = 0;
        again >> value;
        break;
      }
      default: {
        unsigned long value = 0;
        again >> value;
        break;
      }
    }
  }
  if (again.HasNext()) std::abort();
  return 0;
}
