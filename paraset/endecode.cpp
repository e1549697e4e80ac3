/*
 * Encodes a CParaSet tree into BER-style octets and parses such octets back into a tree, guided by
 * descriptors: for each id, an ordered list of named fields, each with a type, an extension type
 * and a tag. The singleton CEndeCode loads the descriptors once, through the installed
 * DescriptorLoader, when Instance first builds it. build and parse enter the recursive Build and
 * Parse. These dispatch on a type code either to the primitive cases or to the sequence,
 * sequence-of, named and tagged helpers, and each helper recurses back through them with depth
 * plus one, up to kMaxDepth. Every call threads a `remaining` count of writable or readable
 * octets, lowers it only by what it consumed, and returns the position after the element, or null
 * on failure.
 */
#include <tessel/endecode.h>

#include <tessel/strutil.h>
#include <tessel/trace.h>

#include <ace/Guard_T.h>
#include <ace/Thread_Mutex.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "paraset/descriptor_loader.h"
#include <tessel/platform/asn1/asn_buf.h>
#include <tessel/platform/asn1/asn_real.h>
#include <tessel/platform/asn1/csm_exception.h>

namespace Tessel {

namespace {

// Descriptors may refer to themselves, so recursion is bounded by the same
// depth the BER runtime allows its constructed values.
const unsigned kMaxDepth = AsnBuf::kDefaultMaxDepth;

// Constructed elements always get this header: tag, 83, three length octets.
const int kConstructedHeader = 5;
// The largest content three length octets can express; FinishConstructed refuses anything longer
// rather than writing a wrong length.
const long long kMaxConstructedContent = 0xFFFFFF;

// The codec's type codes beside the parameter set's own (CParaSet::TypeCode).
const int kCodeSequencePlaceholder = 16;  // only for a missing field
const int kCodeTagged = 256;              // a value under a tag of its own
const int kCodeNamed = 258;               // a named value
const int kCodeFirstDescriptor = 1024;    // and above: a SEQUENCE of that descriptor

const char kParseTwice[] = "[CEndeCode::parse] SomeOne recall this func at wrong place ,Please check.";

// Held only while Instance builds the singleton for the first time; calls after that never take
// it.
ACE_Thread_Mutex g_instanceLock;

// Octets of the X.690 definite length of `length` (minimal form).
int LengthSize(unsigned long long length) {
  // Examples: 200 is written 0x81 0xC8, so 2 octets; 0x1234 is written 0x82 0x12 0x34, so 3.
  if (length < 0x80) return 1;
  if (length < 0x100) return 2;
  if (length < 0x10000) return 3;
  if (length < 0x1000000) return 4;
  return 5;
}

// Callers check room with LengthSize first; this writes without bounds checks and returns the
// octet after the length.
unsigned char* WriteLength(unsigned char* out, unsigned long long length) {
  const int size = LengthSize(length);
  if (size == 1) {
    *out++ = static_cast<unsigned char>(length);
    return out;
  }
  *out++ = static_cast<unsigned char>(0x80 | (size - 1));
  // Most significant octet first: for 300 (size 3) the shifts are 8 then 0, giving 0x82 0x01 0x2C.
  for (int shift = 8 * (size - 2); shift >= 0; shift -= 8) {
    *out++ = static_cast<unsigned char>(length >> shift);
  }
  return out;
}

// The fewest two's-complement octets of `value` that keep its sign.
int IntOctets(int value, unsigned char out[4]) {
  // A leading octet is dropped while the top nine bits agree, i.e. that octet and the next one's
  // sign bit are all zeros or all ones.
  const uint32_t bits = static_cast<uint32_t>(value);
  int n = 4;
  while (n > 1) {
    const uint32_t top9 = (bits >> (8 * (n - 1) - 1)) & 0x1FF;
    if (top9 != 0 && top9 != 0x1FF) break;
    --n;
  }
  // Examples: 128 gives 0x00 0x80 and -129 gives 0xFF 0x7F, both 2 octets, while -1 gives the
  // single octet 0xFF.
  for (int i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(bits >> (8 * (n - 1 - i)));
  return n;
}

// Identifier and definite length of the element at `in`, `avail` octets
// readable.  False for a multi-octet tag, an indefinite or oversized length,
// or an element longer than `avail`.
bool ReadHeader(const unsigned char* in, long long avail, unsigned& tag, long long& length,
                int& headerSize) {
  if (avail < 2) return false;
  tag = in[0];
  // The tag is only the first octet; low five bits all set mean a multi-octet tag, which this
  // codec does not read.
  if ((tag & 0x1F) == 0x1F) return false;
  const unsigned first = in[1];
  if (first < 0x80) {
    length = first;
    headerSize = 2;
  } else {
    const int n = static_cast<int>(first & 0x7F);
    // A count of 0 is the indefinite form; more than four length octets, or fewer than announced,
    // are refused.
    if (n == 0 || n > 4 || avail < 2 + n) return false;
    unsigned long long value = 0;
    for (int i = 0; i < n; ++i) value = (value << 8) | in[2 + i];
    if (value > 2147483648ULL) return false;
    length = static_cast<long long>(value);
    headerSize = 2 + n;
  }
  // The whole element, header plus content, must lie within `avail`, so callers can read the
  // content without further checks.
  return headerSize + length <= avail;
}

// Fills in the five-octet header of a constructed element whose content
// runs from out + 5 to `end`.
unsigned char* FinishConstructed(unsigned char* out, unsigned char* end, unsigned char tag,
                                 int& remaining) {
  // The header is always five octets, even for short content, so callers can reserve it before
  // writing content. Example: 10 content octets give tag, 0x83, 0x00, 0x00, 0x0A.
  const long long content = end - out - kConstructedHeader;
  if (content > kMaxConstructedContent) return nullptr;
  out[0] = tag;
  out[1] = 0x83;
  out[2] = static_cast<unsigned char>(content >> 16);
  out[3] = static_cast<unsigned char>(content >> 8);
  out[4] = static_cast<unsigned char>(content);
  // The caller's count drops by header plus content; the children wrote against a local copy, so
  // on any earlier failure `remaining` stays untouched.
  remaining -= static_cast<int>(end - out);
  return end;
}

// The struct child of `name`, by the map's inserting lookup: a missing name
// leaves an empty entry.  A name used on an array is the parameter set's
// misuse, reported the same way.
CParaSet* NamedSlot(CParaSet& node, const std::string& name) {
  if (node.type() == CParaSet::TYPE_ARRAY) throw CPARASET_ERR_INVALID_ASSIGNMENT;
  // operator[] inserts a null entry for a missing name; BuildSequenceOf skips such entries later.
  return node.GetMapValue()[name];
}

// Inserts `child` under `name`; a name already present keeps its child.
void InsertNamed(CParaSet& node, const std::string& name, std::unique_ptr<CParaSet> child) {
  std::map<std::string, CParaSet*>& map = node.GetMapValue();
  // A name greater than the last key cannot be a duplicate, so the hint at end() gives an
  // amortised constant-time insert.
  if (map.empty() || map.rbegin()->first < name) {
    // Fields often come in key order: then each goes at the end.
    map.emplace_hint(map.end(), name, nullptr)->second = child.release();
    return;
  }
  auto entry = map.try_emplace(name, nullptr);
  if (!entry.second) {
    // On a duplicate, `child` was never released, so the unique_ptr deletes it on return and the
    // first child stays.
    Trace("%s", kParseTwice);
    return;
  }
  entry.first->second = child.release();
}

// Reads the content of a primitive element of `type` (INT, STRING, NULL or
// DOUBLE) into `node`; `remaining` is what the element was read from.
// False when the content is malformed.
bool ReadPrimitive(CParaSet& node, int type, const unsigned char* content, long long length,
                   int remaining) {
  switch (type) {
    case CParaSet::CODE_INT: {
      if (length < 1 || length > 4) return false;
      // Sign extension: bits start all ones when the first content octet is negative, so 0xFF 0x7F
      // shifts in to 0xFFFFFF7F, which is -129.
      uint32_t bits = (content[0] & 0x80) ? 0xFFFFFFFFu : 0u;
      for (long long i = 0; i < length; ++i) bits = (bits << 8) | content[i];
      node = static_cast<int>(bits);
      return true;
    }
    case CParaSet::CODE_STRING: {
      // The cap depends on the octets left in the enclosing input: 65535 when fewer than 65536
      // remain, 655359 otherwise.
      const long long limit = remaining < 65536 ? 65535 : 655359;
      if (length > limit) return false;
      node = std::string(reinterpret_cast<const char*>(content), static_cast<size_t>(length));
      return true;
    }
    case CParaSet::CODE_NULL:
      // NULL carries no content and leaves `node` as it was.
      return length == 0;
    case CParaSet::CODE_DOUBLE: {
      double value = 0.0;
      // Failures arrive as a heap CSM_Exception pointer, which is deleted here and turned into a
      // plain false.
      try {
        value = AsnReal::DecodeContents(content, static_cast<size_t>(length));
      } catch (CSM_Exception* e) {
        delete e;
        return false;
      }
      node = value;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

std::atomic<CEndeCode*> CEndeCode::_instance{nullptr};

// Double-checked creation: the acquire load serves every call after the first, and under the lock
// the pointer is read again so only one thread constructs and publishes it with release.
// ACE_GUARD_RETURN yields null if the lock cannot be taken.
CEndeCode* CEndeCode::Instance() {
  CEndeCode* instance = _instance.load(std::memory_order_acquire);
  if (instance != nullptr) return instance;
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, g_instanceLock, nullptr);
  instance = _instance.load(std::memory_order_relaxed);
  if (instance == nullptr) {
    instance = new CEndeCode();
    _instance.store(instance, std::memory_order_release);
  }
  return instance;
}

// Init's code is dropped here: without a loader, or after a failed read, the map stays empty, and
// every descriptor-typed build or parse then fails.
CEndeCode::CEndeCode() { Init(); }

CEndeCode::~CEndeCode() = default;

// Copies only the descriptor map; nothing else is held.
CEndeCode::CEndeCode(const CEndeCode& other) : m_mapDesc(other.m_mapDesc) {}

CEndeCode& CEndeCode::operator=(const CEndeCode& other) {
  if (this != &other) m_mapDesc = other.m_mapDesc;
  return *this;
}

// No loader installed counts as success with no descriptors.
unsigned long CEndeCode::Init() {
  const DescriptorLoader load = GetDescriptorLoader();
  if (load == nullptr) return 0;
  std::vector<DescriptorRow> rows;
  const unsigned long code = load(rows);
  if (code != 0) {
    TraceError(code, "[CEndeCode::Init] executeSql failed. errCode = %ul",
               static_cast<unsigned>(code));
    return code;
  }
  // The loader hands rows ordered by id and seq, so push_back keeps each descriptor's fields in
  // sequence order; names are trimmed here.
  for (const DescriptorRow& row : rows) {
    FieldDesc field{};
    field.sName = Trim(row.name);
    field.iType = row.type;
    field.iTypeExt = row.typeExt;
    field.iMsgType = row.msgType;
    m_mapDesc[row.id].push_back(field);
  }
  return 0;
}

// Points into m_mapDesc; null when `id` has no descriptor.
const std::vector<CEndeCode::FieldDesc>* CEndeCode::Descriptor(int id) const {
  DescriptorMap::const_iterator it = m_mapDesc.find(id);
  return it == m_mapDesc.end() ? nullptr : &it->second;
}

// True for a descriptor whose only field is an array; Parse then reads the message as that array
// alone.
bool CEndeCode::IsSingleSequenceOf(int id) const {
  const std::vector<FieldDesc>* fields = Descriptor(id);
  return fields != nullptr && fields->size() == 1 &&
         fields->front().iType == CParaSet::CODE_ARRAY;
}

// ---- build -----------------------------------------------------------------

unsigned char* CEndeCode::build(CParaSet& node, unsigned char* out, int& remaining, int type,
                                int typeExt, int tag) {
  // asString false: integers under a named value stay integers.
  return Build(node, out, remaining, type, typeExt, tag, false, 0);
}

unsigned char* CEndeCode::buildAsString(CParaSet& node, unsigned char* out, int& remaining,
                                        int type, int typeExt, int tag) {
  // asString true: BuildNamed turns an integer value into its decimal string before encoding it.
  return Build(node, out, remaining, type, typeExt, tag, true, 0);
}

unsigned char* CEndeCode::Build(CParaSet& node, unsigned char* out, int& remaining, int type,
                                int typeExt, int tag, bool asString, unsigned depth) {
  // A null node writes nothing and returns `out` unchanged, so an unset value simply drops out of
  // the output.
  if (node.isNull()) return out;
  if (depth > kMaxDepth || out == nullptr) return nullptr;
  // -1 means the node's own type; a code of 1024 or more is a descriptor id, encoded as STRUCT
  // with that id as typeExt.
  if (type == -1) type = node.getType();
  if (type >= kCodeFirstDescriptor) {
    typeExt = type;
    type = CParaSet::CODE_STRUCT;
  }
  // With no tag given, arrays and named values use the universal SEQUENCE tag 0x30, and every
  // other code is written as its own tag octet.
  if (tag == -1) tag = (type == CParaSet::CODE_ARRAY || type == kCodeNamed) ? 0x30 : type;
  const unsigned char t = static_cast<unsigned char>(tag);

  switch (type) {
    // Tag, one short-form length octet, up to four content octets: 300 becomes tag, 0x02, 0x01,
    // 0x2C.
    case CParaSet::CODE_INT: {
      unsigned char content[4];
      const int n = IntOctets(node.asInt(), content);
      if (remaining < 2 + n) return nullptr;
      out[0] = t;
      out[1] = static_cast<unsigned char>(n);
      std::memcpy(out + 2, content, static_cast<size_t>(n));
      remaining -= 2 + n;
      return out + 2 + n;
    }
    case CParaSet::CODE_STRING: {
      // Only a string node has octets to give.
      if (node.type() != CParaSet::TYPE_STRING) return nullptr;
      const unsigned size = static_cast<unsigned>(node.size());
      // Tag octet, length octets and content together; a 200-octet string needs 1 + 2 + 200 = 203.
      const long long total = 1LL + LengthSize(size) + size;
      if (total > remaining) return nullptr;
      out[0] = t;
      unsigned char* content = WriteLength(out + 1, size);
      node.getBytes(content, size, 0);
      remaining -= static_cast<int>(total);
      return content + size;
    }
    // NULL always goes out as 0x05 0x00, whatever `tag` was.
    case CParaSet::CODE_NULL:
      if (remaining < 2) return nullptr;
      out[0] = 0x05;
      out[1] = 0x00;
      remaining -= 2;
      return out + 2;
    // DOUBLE always takes tag 0x09 and a single short-form length octet.
    case CParaSet::CODE_DOUBLE: {
      unsigned char content[16];
      const size_t n = AsnReal::EncodeContents(node.asDouble(), content);
      if (static_cast<long long>(remaining) < static_cast<long long>(2 + n)) return nullptr;
      out[0] = 0x09;
      out[1] = static_cast<unsigned char>(n);
      std::memcpy(out + 2, content, n);
      remaining -= static_cast<int>(2 + n);
      return out + 2 + n;
    }
    case CParaSet::CODE_STRUCT:
      return BuildSequence(node, out, remaining, typeExt, t, asString, depth);
    case CParaSet::CODE_ARRAY:
      return BuildSequenceOf(node, out, remaining, typeExt, t, asString, depth);
    case kCodeNamed:
      return BuildNamed(node, out, remaining, t, asString, depth);
    case kCodeTagged:
      return BuildTagged(node, out, remaining, t, asString, depth);
    default:
      return nullptr;
  }
}

// Fields are written in descriptor order after a reserved five-octet header; `rem` is a local
// count, so a failure part way leaves the caller's `remaining` unchanged.
unsigned char* CEndeCode::BuildSequence(CParaSet& node, unsigned char* out, int& remaining,
                                        int typeExt, int tag, bool asString, unsigned depth) {
  if (remaining < kConstructedHeader) return nullptr;
  const std::vector<FieldDesc>* fields = Descriptor(typeExt);
  if (fields == nullptr) return nullptr;
  unsigned char* pos = out + kConstructedHeader;
  int rem = remaining - kConstructedHeader;
  for (const FieldDesc& field : *fields) {
    // A NULL field is written as 0x05 0x00 without looking at the node.
    if (field.iType == CParaSet::CODE_NULL) {
      if (rem < 2) return nullptr;
      *pos++ = 0x05;
      *pos++ = 0x00;
      rem -= 2;
      continue;
    }
    // Each child is built with its field's type, extension and tag (iMsgType); a name absent from
    // the node adds a null entry to the node's map.
    CParaSet* child = NamedSlot(node, field.sName);
    if (child == nullptr) {
      // A missing universal-class sequence still goes out, empty.
      if (field.iMsgType < 128 &&
          (field.iType == kCodeSequencePlaceholder || field.iType == CParaSet::CODE_ARRAY)) {
        if (rem < 2) return nullptr;
        *pos++ = 0x30;
        *pos++ = 0x00;
        rem -= 2;
      }
      continue;
    }
    pos = Build(*child, pos, rem, field.iType, field.iTypeExt, field.iMsgType, asString,
                depth + 1);
    if (pos == nullptr) return nullptr;
  }
  return FinishConstructed(out, pos, static_cast<unsigned char>(tag), remaining);
}

// With kCodeNamed as the element type, the node's map children go out as named pairs in key order;
// otherwise each vector element is built with typeExt as its type.
unsigned char* CEndeCode::BuildSequenceOf(CParaSet& node, unsigned char* out, int& remaining,
                                          int typeExt, int tag, bool asString, unsigned depth) {
  if (remaining < kConstructedHeader) return nullptr;
  unsigned char* pos = out + kConstructedHeader;
  int rem = remaining - kConstructedHeader;
  if (typeExt == kCodeNamed) {
    for (auto& entry : node.GetMapValue()) {
      if (entry.second == nullptr) continue;  // cleared or only looked up
      pos = Build(*entry.second, pos, rem, kCodeNamed, -1, -1, asString, depth + 1);
      if (pos == nullptr) return nullptr;
    }
  } else {
    for (CParaSet* child : node.GetVctValue()) {
      if (child == nullptr) continue;
      pos = Build(*child, pos, rem, typeExt, -1, -1, asString, depth + 1);
      if (pos == nullptr) return nullptr;
    }
  }
  return FinishConstructed(out, pos, static_cast<unsigned char>(tag), remaining);
}

// A SEQUENCE of the node's name as an OCTET STRING (tag 0x04) followed by its value. Example: name
// "ab", integer 5 gives the header, 0x04 0x02 'a' 'b', then the integer.
unsigned char* CEndeCode::BuildNamed(CParaSet& node, unsigned char* out, int& remaining,
                                     int tag, bool asString, unsigned depth) {
  if (remaining < kConstructedHeader) return nullptr;
  unsigned char* pos = out + kConstructedHeader;
  int rem = remaining - kConstructedHeader;
  const std::string name = node.name();
  const long long nameSize = 1LL + LengthSize(name.size()) + static_cast<long long>(name.size());
  if (nameSize > rem) return nullptr;
  *pos++ = 0x04;
  pos = WriteLength(pos, name.size());
  std::memcpy(pos, name.data(), name.size());
  pos += name.size();
  rem -= static_cast<int>(nameSize);
  // The conversion writes into `node` itself, so the caller's tree keeps the string afterwards.
  if (asString && node.type() == CParaSet::TYPE_INT) node = std::string(Itoa(node.asInt()));
  pos = Build(node, pos, rem, -1, -1, -1, asString, depth + 1);
  if (pos == nullptr) return nullptr;
  return FinishConstructed(out, pos, static_cast<unsigned char>(tag), remaining);
}

// Two octets are reserved for tag and a short length; the content is built after them and shifted
// along only when its length needs the long form.
unsigned char* CEndeCode::BuildTagged(CParaSet& node, unsigned char* out, int& remaining, int tag,
                                      bool asString, unsigned depth) {
  if (remaining < 2) return nullptr;
  unsigned char* content = out + 2;
  int rem = remaining - 2;
  unsigned char* end;
  // A value whose type code is NULL goes out as 0x05 0x00 directly.
  if (node.getType() == CParaSet::CODE_NULL) {
    if (rem < 2) return nullptr;
    content[0] = 0x05;
    content[1] = 0x00;
    rem -= 2;
    end = content + 2;
  } else {
    end = Build(node, content, rem, -1, -1, -1, asString, depth + 1);
    if (end == nullptr) return nullptr;
  }
  const unsigned long long size = static_cast<unsigned long long>(end - content);
  // Two octets were reserved; a longer length moves the content along.
  const int extra = LengthSize(size) - 1;
  if (extra > rem) return nullptr;
  // Example: 200 content octets give LengthSize 2, so extra is 1; the content moves one octet on
  // and the header becomes tag, 0x81, 0xC8.
  if (extra > 0) std::memmove(content + extra, content, size);
  out[0] = static_cast<unsigned char>(tag);
  WriteLength(out + 1, size);
  // `rem` already excludes the two reserved octets and the content, so only the extra length
  // octets remain to subtract.
  remaining = rem - extra;
  return end + extra;
}

// ---- parse -----------------------------------------------------------------

unsigned char* CEndeCode::parse(CParaSet& node, unsigned char* in, int& remaining, int type,
                                int typeExt, int tag) {
  return Parse(node, in, remaining, type, typeExt, tag, 0);
}

unsigned char* CEndeCode::Parse(CParaSet& node, unsigned char* in, int& remaining, int type,
                                int typeExt, int tag, unsigned depth) {
  if (depth > kMaxDepth || in == nullptr) return nullptr;
  // This applies only when neither an extension nor a tag was given, as at the top level through
  // parse.
  if (typeExt == -1 && tag == -1) {
    // A message that is a single sequence-of is sent as that sequence alone.
    const std::vector<FieldDesc>* fields = Descriptor(type);
    if (fields != nullptr && fields->size() == 1 &&
        fields->front().iType == CParaSet::CODE_ARRAY) {
      // The array is read with the descriptor's single field: its extension as the element type
      // and its iMsgType as the tag.
      return Parse(node, in, remaining, CParaSet::CODE_ARRAY, fields->front().iTypeExt,
                   fields->front().iMsgType,
                   depth + 1);
    }
  }

  unsigned t = 0;
  long long length = 0;
  int headerSize = 0;
  // The header and content must fit within `remaining`; anything else fails the parse.
  if (!ReadHeader(in, remaining, t, length, headerSize)) return nullptr;
  const int tagOctet = static_cast<int>(t);
  // -1 takes the tag octet itself as the type code.
  if (type == -1) type = tagOctet;
  // An extension from 64 to 255 is an expected tag; another tag returns `in` unconsumed, so the
  // caller sees that nothing was read.
  if (typeExt >= 64 && typeExt <= 255 && typeExt != tagOctet) return in;
  if (type >= kCodeFirstDescriptor) {
    typeExt = type;
    type = CParaSet::CODE_STRUCT;
  }
  if (tag == -1) {
    tag = (type == CParaSet::CODE_ARRAY || type == kCodeNamed)
              ? 0x30
              : (type == kCodeTagged ? tagOctet : type);
  }
  // A tag mismatch likewise returns `in` with `remaining` unchanged. ParseSequence then skips the
  // field, and ParseSequenceOf treats it as failure.
  if (tag != tagOctet) return in;

  unsigned char* content = in + headerSize;
  unsigned char* end = content + length;
  // A tag of 0xA0 or above around a type that is neither constructed nor named is a wrapper; the
  // inner element is parsed with the same type, within the wrapper's length.
  if (t >= 0xA0 && type != CParaSet::CODE_STRUCT && type != CParaSet::CODE_ARRAY &&
      type != kCodeNamed) {
    // Explicit wrapper: the element itself is inside.
    int inner = static_cast<int>(length);
    unsigned char* innerEnd = Parse(node, content, inner, type, typeExt, -1, depth + 1);
    if (innerEnd == nullptr) return nullptr;
    // The count drops by the octets up to the inner element's end, header included.
    remaining -= static_cast<int>(innerEnd - in);
    return innerEnd;
  }

  switch (type) {
    case kCodeTagged:
      // The element's own tag is its type.
      return Parse(node, in, remaining, tagOctet, -1, -1, depth + 1);
    case CParaSet::CODE_INT:
    case CParaSet::CODE_STRING:
    case CParaSet::CODE_NULL:
    case CParaSet::CODE_DOUBLE:
      // `remaining` still covers this whole element and what follows, which sets the string cap in
      // ReadPrimitive.
      if (!ReadPrimitive(node, type, content, length, remaining)) return nullptr;
      break;
    case CParaSet::CODE_STRUCT:
      if (ParseSequence(node, content, length, typeExt, depth) == nullptr) return nullptr;
      break;
    case CParaSet::CODE_ARRAY:
      if (ParseSequenceOf(node, content, length, typeExt, depth) == nullptr) return nullptr;
      break;
    case kCodeNamed:
      if (ParseNamed(node, content, length, depth) == nullptr) return nullptr;
      break;
    default:
      return nullptr;
  }
  // The count drops only after the content was read, by header plus length.
  remaining -= static_cast<int>(headerSize + length);
  return end;
}

unsigned char* CEndeCode::ParseSequence(CParaSet& node, unsigned char* content, long long length,
                                        int typeExt, unsigned depth) {
  const std::vector<FieldDesc>* fields = Descriptor(typeExt);
  if (fields == nullptr) return nullptr;
  // The fields are read within the sequence's own length, so an absent last
  // field never takes its parent's next element.
  unsigned char* pos = content;
  // The fields are read within the sequence's own length.
  int rem = static_cast<int>(length);
  for (const FieldDesc& field : *fields) {
    if (rem == 0) {
      if (field.iMsgType < 64) return nullptr;  // a universal-class field is required
      continue;
    }
    // Each child is named after its field, so named lookups find it after insertion.
    std::unique_ptr<CParaSet> child(new CParaSet(field.sName.c_str()));
    // A child whose tag does not match comes back null with `pos` unchanged, so the next field
    // tries the same octets.
    unsigned char* next =
        Parse(*child, pos, rem, field.iType, field.iTypeExt, field.iMsgType, depth + 1);
    if (next == nullptr) return nullptr;
    pos = next;
    if (child->isNull()) continue;  // absent, or a NULL
    InsertNamed(node, field.sName, std::move(child));
  }
  // Marked as a struct even when no field was present.
  node.SetType(CParaSet::TYPE_STRUCT);
  // Octets left after the last field are passed over; the parent resumes after the whole sequence.
  return content + length;
}

unsigned char* CEndeCode::ParseSequenceOf(CParaSet& node, unsigned char* content,
                                          long long length, int typeExt, unsigned depth) {
  // The node owns its vector elements: earlier ones are deleted before the new ones are read.
  std::vector<CParaSet*>& slots = node.GetVctValue();
  for (CParaSet* old : slots) delete old;
  slots.clear();
  unsigned char* pos = content;
  int rem = static_cast<int>(length);
  // A type code that is also a single-sequence-of descriptor id is excluded, because Parse would
  // redirect it to that descriptor's array.
  if ((typeExt == CParaSet::CODE_INT || typeExt == CParaSet::CODE_STRING ||
       typeExt == CParaSet::CODE_DOUBLE) &&
      depth < kMaxDepth && !IsSingleSequenceOf(typeExt)) {
    // Elements of a primitive type under its own universal tag: each one
    // is read in place, as Parse would read it, without its dispatch.
    while (rem > 0) {
      unsigned t = 0;
      long long elementLength = 0;
      int headerSize = 0;
      // The short form is read inline; the long form goes through ReadHeader.
      if (rem >= 2 && pos[1] < 0x80) {  // the short form, as ReadHeader reads it
        t = pos[0];
        elementLength = pos[1];
        headerSize = 2;
        if (2 + elementLength > rem) return nullptr;
      } else if (!ReadHeader(pos, rem, t, elementLength, headerSize)) {
        return nullptr;
      }
      // Every element must carry the element type's own code as its tag.
      if (static_cast<int>(t) != typeExt) return nullptr;
      const unsigned char* value = pos + headerSize;
      std::unique_ptr<CParaSet> child;
      if (typeExt == CParaSet::CODE_INT) {
        int32_t number;
        switch (elementLength) {
          case 1: number = static_cast<int8_t>(value[0]); break;
          case 2: number = static_cast<int16_t>(value[0] << 8 | value[1]); break;
          // Three octets are placed high and shifted back down to sign-extend: 0xFF 0xFF 0x7F
          // becomes 0xFFFF7F00, then 0xFFFFFF7F, which is -129.
          case 3:
            number = static_cast<int32_t>(static_cast<uint32_t>(value[0]) << 24 |
                                          static_cast<uint32_t>(value[1]) << 16 |
                                          static_cast<uint32_t>(value[2]) << 8) >> 8;
            break;
          case 4:
            number = static_cast<int32_t>(static_cast<uint32_t>(value[0]) << 24 |
                                          static_cast<uint32_t>(value[1]) << 16 |
                                          static_cast<uint32_t>(value[2]) << 8 | value[3]);
            break;
          default:
            return nullptr;
        }
        child.reset(new CParaSet("root", number));
      } else {
        child.reset(new CParaSet("root"));
        // The array's remaining octets are passed as `remaining`, so the string cap follows the
        // array's size.
        if (!ReadPrimitive(*child, typeExt, value, elementLength, rem)) return nullptr;
      }
      slots.push_back(child.release());
      pos += headerSize + elementLength;
      rem -= static_cast<int>(headerSize + elementLength);
    }
    node.SetType(CParaSet::TYPE_ARRAY);
    return content + length;
  }
  while (rem > 0) {
    std::unique_ptr<CParaSet> child(new CParaSet("root"));
    unsigned char* next = Parse(*child, pos, rem, typeExt, -1, -1, depth + 1);
    // An element that consumed nothing or parsed to null fails the whole array, which also keeps
    // the loop from stalling on unread octets.
    if (next == nullptr || next == pos || child->isNull()) return nullptr;
    pos = next;
    // Named elements go into the map under the name read from the element; a repeated name keeps
    // its first value, and the node becomes a struct.
    if (typeExt == kCodeNamed) {
      const std::string name = child->name();
      InsertNamed(node, name, std::move(child));
    } else {
      slots.push_back(child.release());
    }
  }
  node.SetType(typeExt == kCodeNamed ? CParaSet::TYPE_STRUCT : CParaSet::TYPE_ARRAY);
  return content + length;
}

unsigned char* CEndeCode::ParseNamed(CParaSet& node, unsigned char* content, long long length,
                                     unsigned depth) {
  unsigned t = 0;
  long long nameLength = 0;
  int headerSize = 0;
  // The name must be an OCTET STRING (0x04) of at most 65535 octets lying within this element.
  if (!ReadHeader(content, length, t, nameLength, headerSize)) return nullptr;
  if (t != 0x04 || nameLength > 65535) return nullptr;
  node.SetName(std::string(reinterpret_cast<const char*>(content + headerSize),
                           static_cast<size_t>(nameLength)));
  unsigned char* value = content + headerSize + nameLength;
  int rest = static_cast<int>(length - headerSize - nameLength);
  // The value is parsed into the same node that now carries the name, typed by its own tag.
  if (Parse(node, value, rest, -1, -1, -1, depth + 1) == nullptr) return nullptr;
  // Whatever the value held, the whole element is consumed.
  return content + length;
}

}  // namespace Tessel
