#include <tessel/endecode.h>

#include <memory>
#include <new>

namespace Tessel {

namespace {

// The payload room of a message of the bus's usual 64 KiB, and the enlarged
// buffer tried when a tree does not fit it.
const int kFirstBuffer = 65536 - static_cast<int>(quorvbus::kHeaderSize);
const int kLargeBuffer = kFirstBuffer * 64;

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
    unsigned char format = quorvbus::kFormatStandard;
    std::unique_ptr<unsigned char[]> payload = Encode(para, msgType, kFirstBuffer, length);
    if (payload == nullptr) {
      format = quorvbus::kFormatEnlarged;
      payload = Encode(para, msgType, kLargeBuffer, length);
      if (payload == nullptr) return nullptr;
    }
    if (length == 0) return nullptr;

    QuorvCmdMSG* msg = QuorvNewMsgWithPayload(payload.get(), static_cast<unsigned int>(length));
    if (msg == nullptr) return nullptr;
    msg->Data()[quorvbus::kOffFormat] = format;
    return msg;
  } catch (FRexception) {
    // Nothing is allocated past the encoding, and the buffers free themselves.
    return nullptr;
  }
}

}  // namespace Tessel
