#include <tessel/endecode.h>

#include <cstring>
#include <memory>
#include <new>

namespace Tessel {

namespace {

// The payload room of a message of the bus's usual 64 KiB, and the enlarged
// buffer tried when a tree does not fit it.
const int kFirstBuffer = 65486;
const int kLargeBuffer = kFirstBuffer * 64;

const unsigned char kKindFitted = 10;
const unsigned char kKindEnlarged = 11;

// Encodes `para` into a new buffer of `size` octets; the written length goes
// to `length` (0 when the tree encodes to nothing).  Null when the buffer
// cannot be had or the encoding fails.
std::unique_ptr<unsigned char[]> Encode(CParaSet& para, int msgType, int size, int& length) {
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size]);
  if (buffer == nullptr) return nullptr;
  int remaining = size;
  unsigned char* end = CEndeCode::Instance()->build(para, buffer.get(), remaining, msgType, -1, -1);
  if (end == nullptr) return nullptr;
  length = static_cast<int>(end - buffer.get());
  return buffer;
}

}  // namespace

QuorvCmdMSG* BMSParaSetEnCode(CParaSet& para, int msgType) {
  if (msgType == -1) return nullptr;
  try {
    int length = 0;
    unsigned char kind = kKindFitted;
    std::unique_ptr<unsigned char[]> payload = Encode(para, msgType, kFirstBuffer, length);
    if (payload == nullptr) {
      kind = kKindEnlarged;
      payload = Encode(para, msgType, kLargeBuffer, length);
      if (payload == nullptr) return nullptr;
    }
    if (length == 0) return nullptr;

    const unsigned int total = static_cast<unsigned int>(length) + quorvbus::kHeaderSize;
    QuorvCmdMSG* msg = new (total) QuorvCmdMSG();
    if (msg == nullptr) return nullptr;
    unsigned char* octets = msg->Data();
    octets[0] = kind;
    quorvbus::Put32(octets, quorvbus::kOffLength, static_cast<uint32_t>(length + 2));
    std::memcpy(octets + quorvbus::kHeaderSize, payload.get(), static_cast<size_t>(length));
    return msg;
  } catch (FRexception) {
    // Nothing is allocated past the encoding, and the buffers free themselves.
    return nullptr;
  }
}

}  // namespace Tessel
