// Fuzzes what `tessel decode` does with its input: the hex/binary reader,
// decoding as each message type and printing, and the conversion of a
// decoded request or response into a parameter set and back.
#include <tessel/para_asn.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include <tessel/platform/asn1/asn1.h>
#include "tools/decode.cpp"  // NOLINT: the tool's sources are not a library
#include "tools/input.cpp"   // NOLINT

namespace {

using Tessel::CParaSet;

// Whether every "##RowCount" in the tree is small enough to convert back
// (a message can set it to any number through a column of that name).
bool RowCountsSmall(CParaSet& node, int depth = 0) {
  if (depth > 200) return false;
  for (auto& entry : node.GetMapValue()) {
    if (entry.second == nullptr) continue;
    if (entry.first == "##RowCount" && entry.second->asInt() > 4096) return false;
    if (!RowCountsSmall(*entry.second, depth + 1)) return false;
  }
  for (CParaSet* child : node.GetVctValue()) {
    if (child != nullptr && !RowCountsSmall(*child, depth + 1)) return false;
  }
  return true;
}

template <class Msg>
void Convert(const std::string& octets, int (CParaSet::*toTree)(Msg&),
             int (CParaSet::*toMsg)(Msg&)) {
  Msg msg;
  if (!AsnDecode(&msg, octets.data(), static_cast<AsnLen>(octets.size()))) return;
  CParaSet tree;
  try {
    if ((tree.*toTree)(msg) != 0) return;
    if (!RowCountsSmall(tree)) return;
    Msg back;
    (tree.*toMsg)(back);
    AsnBuf buf;
    AsnLen len = 0;
    if (!AsnEncode(&back, &buf, len, ASN_NO_LIMIT)) std::abort();
  } catch (Tessel::FRexception) {
    // Parameter-set errors pass through the conversions by design.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  std::string octets, error;
  bool hex = false;
  if (!tesseltool::ToOctets(raw, &octets, &error, &hex)) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (hex) {  // hex text written back and read again gives the same octets
    std::string again;
    if (!tesseltool::ToOctets(tesseltool::FormatHex(octets, 16, "  "), &again, &error, nullptr) ||
        again != octets) {
      std::abort();
    }
  }
  std::ostringstream out, err;
  const std::vector<tesseltool::MessageKind> all = {tesseltool::MessageKind::kRequest,
                                                    tesseltool::MessageKind::kResponse,
                                                    tesseltool::MessageKind::kNotify};
  const int status = tesseltool::DecodeMessage(octets, all, size % 2 == 1, out, err);
  if (status != 0 && status != 1) std::abort();
  if ((status == 0) == out.str().empty() || (status == 1) == err.str().empty()) std::abort();

  Convert<Tessel::AsnCommonRequest>(octets, &CParaSet::CommonReqAsn2Para,
                                    &CParaSet::Para2CommonReqAsn);
  Convert<Tessel::AsnCommonResponse>(octets, &CParaSet::CommonRspAsn2Para,
                                     &CParaSet::Para2CommonRspAsn);
  return 0;
}
