// The node of the parameter tree: construction, copy, assignment, lookup,
// removal and reading.
#include <tessel/paraset.h>
#include <tessel/trace.h>
#include <tessel/platform/asn1/asn_pool.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "paraset/child_map.h"
#include "paraset/path.h"

namespace Tessel {

namespace {

// Characters that end the name of a path segment: for the creating lookup
// the end of the path and '.', for find also '['.
struct StopSet {
  // Indexed by the unsigned value of a character; true marks a character that ends a segment.
  bool at[256];
};

// Built at compile time: NUL and '.' always stop, '[' only when bracket is true. Example: with
// MakeStops(false), "a[2]" scans to its end as one name.
constexpr StopSet MakeStops(bool bracket) {
  StopSet set{};
  set.at[0] = true;
  set.at[static_cast<unsigned char>('.')] = true;
  set.at[static_cast<unsigned char>('[')] = bracket;
  return set;
}

constexpr StopSet kSegmentEnd = MakeStops(false);
constexpr StopSet kNameEnd = MakeStops(true);

// Returns a pointer to the first stop character, not past it; NUL is always marked, so the scan
// ends at the string's end at the latest.
inline const char* Skip(const char* p, const StopSet& stops) {
  while (!stops.at[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// Built once on first call; every array slot created by operator[](int) takes this name.
const std::string& RootName() {
  static const std::string root("root");
  return root;
}

// Returned by Str() when no string is held, so readers get a reference that stays valid without
// allocating.
const std::string& EmptyText() {
  static const std::string empty;
  return empty;
}

// A copy of `from` made of deep copies of its children, empty entries
// dropped.  The copies are made before the caller's map changes, so
// `from` may hold the node being copied into.
void CopyMap(const std::map<std::string, CParaSet*>& from, std::map<std::string, CParaSet*>& to) {
  // Copying the whole map copies its tree shape: no key comparisons, no
  // rebalancing.  The pointers are then replaced one by one.
  std::map<std::string, CParaSet*> copy(from);
  // Erasing returns the next iterator, so the loop advances only past kept entries.
  auto it = copy.begin();
  try {
    while (it != copy.end()) {
      if (it->second == nullptr) {
        it = copy.erase(it);
      } else {
        // If this throws, entries before it already hold new copies to free, and the rest still
        // point at from's children.
        it->second = new CParaSet(*it->second);
        ++it;
      }
    }
  } catch (...) {
    // Entries from `it` on still point at `from`'s children.
    for (auto done = copy.begin(); done != it; ++done) delete done->second;
    throw;
  }
  // The swap commits only after every copy succeeded; the pointers that `to` held go into copy,
  // and the nodes they point to are not deleted here.
  to.swap(copy);
}

}  // namespace

// A node's own size is a constant here, so that its size class is too.
void* CParaSet::operator new(std::size_t size) {
  // Both branches pass the size through unchanged; any other size, such as a larger derived
  // object, goes to the pool as asked.
  return size == sizeof(CParaSet) ? asn_pool::Alloc(sizeof(CParaSet)) : asn_pool::Alloc(size);
}

void CParaSet::operator delete(void* node, std::size_t size) {
  // A null pointer is ignored, as delete on null requires.
  if (node == nullptr) return;
  if (size == sizeof(CParaSet)) {
    asn_pool::Free(node, sizeof(CParaSet));
  } else {
    asn_pool::Free(node, size);
  }
}

// Starts as TYPE_NULL with no string and no branch.
CParaSet::CParaSet(const std::string& name, Named)
    : m_strName(name), m_iValType(TYPE_NULL), m_iValue(0), m_dValue(0.0) {}


// A null or empty value allocates no string, so Str() reads as empty while the node is still typed
// as a string.
CParaSet::CParaSet(const char* name, const char* value) : CParaSet(name) {
  m_iValType = TYPE_STRING;
  if (value != nullptr && *value != '\0') m_strValue.reset(new std::string(value));
}

// Scalars are copied in the initializer list; an empty string value is not duplicated, and
// children are copied only when other has a branch.
CParaSet::CParaSet(const CParaSet& other)
    : m_strName(other.m_strName),
      m_iValType(other.m_iValType),
      m_iValue(other.m_iValue),
      m_dValue(other.m_dValue) {
  if (other.m_strValue != nullptr && !other.m_strValue->empty()) {
    m_strValue.reset(new std::string(*other.m_strValue));
  }
  if (other.m_pBranch == nullptr) return;
  // The destructor does not run when a constructor throws.
  try {
    // If a child copy throws, clear() frees the children already attached before the exception
    // propagates.
    CopyChildren(other);
  } catch (...) {
    clear();
    throw;
  }
}

// The branch is created through B() only when there is something to copy. Null vector slots are
// dropped, so later slots move down. Example: slots {a, null, b} copy to {a', b'}.
void CParaSet::CopyChildren(const CParaSet& other) {
  if (other.m_pBranch == nullptr) return;
  const Branch& from = *other.m_pBranch;
  if (!from.desc.empty()) B().desc = from.desc;
  std::size_t used = 0;
  // Counting first lets reserve size the vector exactly, so push_back does not reallocate partway
  // through the copy.
  for (const CParaSet* child : from.vct) used += child != nullptr;
  if (used > 0) {
    ChildVector copy;
    copy.reserve(used);
    try {
      for (const CParaSet* child : from.vct) {
        if (child != nullptr) copy.push_back(new CParaSet(*child));
      }
    } catch (...) {
      for (CParaSet* child : copy) delete child;
      throw;
    }
    Vct().swap(copy);
  }
  if (!from.map.empty()) CopyMap(from.map, Map());
  // A resource is copied only when other is typed TYPE_RESID; a resource held under any other type
  // is not carried over.
  if (other.m_iValType == TYPE_RESID && from.res != nullptr) {
    B().res = new AsnDistinguishedResource(*from.res);
  }
}

// True when there are no slots, map entries or resource, so nothing this node owns can contain a
// given source.
bool CParaSet::HoldsNothing() const {
  return m_pBranch == nullptr ||
         (m_pBranch->vct.empty() && m_pBranch->map.empty() && m_pBranch->res == nullptr);
}


std::string CParaSet::name() { return std::string(m_strName.View()); }
void CParaSet::SetName(std::string name) { m_strName = NodeName(name); }
CParaSet::ValueType CParaSet::type() { return m_iValType; }
void CParaSet::SetType(ValueType type) { m_iValType = type; }

// Maps the internal type to the external code: a resource node reports as a struct, and any other
// type as CODE_NULL.
int CParaSet::getType() {
  switch (m_iValType) {
    case TYPE_DOUBLE: return CODE_DOUBLE;
    case TYPE_INT: return CODE_INT;
    case TYPE_STRING: return CODE_STRING;
    case TYPE_ARRAY: return CODE_ARRAY;
    case TYPE_STRUCT:
    case TYPE_RESID: return CODE_STRUCT;
    default: return CODE_NULL;
  }
}

bool CParaSet::isNull() { return m_iValType == TYPE_NULL; }
std::vector<CParaSet*>& CParaSet::GetVctValue() { return Vct(); }
std::map<std::string, CParaSet*>& CParaSet::GetMapValue() { return Map(); }

// Created on first use, so nodes with no children, description or resource never allocate one.
CParaSet::Branch& CParaSet::B() {
  if (m_pBranch == nullptr) m_pBranch.reset(new Branch());
  return *m_pBranch;
}

const std::string& CParaSet::Str() const {
  return m_strValue != nullptr ? *m_strValue : EmptyText();
}

// Creates the string on first write; readers use Str() and never allocate.
std::string& CParaSet::MutStr() {
  if (m_strValue == nullptr) m_strValue.reset(new std::string());
  return *m_strValue;
}

// ---- assignment ------------------------------------------------------------

CParaSet& CParaSet::operator=(const char* value) {
  // Throws for array, struct and resource nodes, and turns a null node into a string. A null or
  // empty value empties any held string instead of allocating one.
  if (m_iValType != TYPE_NULL && m_iValType != TYPE_STRING) throw CPARASET_ERR_INVALID_ASSIGNMENT;
  if (value != nullptr && *value != '\0') {
    MutStr() = value;
  } else if (m_strValue != nullptr) {
    m_strValue->clear();
  }
  m_iValType = TYPE_STRING;
  return *this;
}

CParaSet& CParaSet::operator=(std::string value) {
  // Unlike the char-pointer form, a type mismatch only writes a trace, and the node is still
  // retyped as a string.
  if (m_iValType != TYPE_NULL && m_iValType != TYPE_STRING) {
    Trace("[CParaSet::operator =(const std::string strValue)], m_iValType = %d",
          static_cast<int>(m_iValType));
  }
  // An existing string takes the new text by move; a missing one is created only for non-empty
  // text.
  if (m_strValue != nullptr) {
    *m_strValue = std::move(value);
  } else if (!value.empty()) {
    m_strValue.reset(new std::string(std::move(value)));
  }
  m_iValType = TYPE_STRING;
  return *this;
}

// A double node keeps its type and stores the converted integer, while null and int nodes become
// int. Other types are traced and then overwritten as int. Example: a TYPE_DOUBLE node assigned 3
// holds 3.0.
void CParaSet::SetInt(int value) {
  switch (m_iValType) {
    case TYPE_NULL:
    case TYPE_INT:
      break;
    case TYPE_DOUBLE:
      m_dValue = static_cast<double>(value);
      return;
    default:
      Trace("[CParaSet::operator=(const int iValue)], Some one recall this function at a wrong "
            "place, Please check, m_iValType = %d",
            static_cast<int>(m_iValType));
      break;
  }
  m_iValue = value;
  m_iValType = TYPE_INT;
}

CParaSet& CParaSet::operator=(int value) {
  SetInt(value);
  return *this;
}

// The wider and unsigned forms keep the low 32 bits, as the integer field does.
CParaSet& CParaSet::operator=(unsigned int value) {
  SetInt(static_cast<int>(value));
  return *this;
}

CParaSet& CParaSet::operator=(long value) {
  // With a 32-bit unsigned int, 4294967301 keeps its low bits and is stored as 5.
  SetInt(static_cast<int>(static_cast<unsigned int>(value)));
  return *this;
}

CParaSet& CParaSet::operator=(unsigned long value) {
  SetInt(static_cast<int>(static_cast<unsigned int>(value)));
  return *this;
}

CParaSet& CParaSet::operator=(double value) {
  // Only null or double nodes accept a double; an int node throws instead of converting.
  if (m_iValType != TYPE_NULL && m_iValType != TYPE_DOUBLE) throw CPARASET_ERR_INVALID_ASSIGNMENT;
  m_dValue = value;
  m_iValType = TYPE_DOUBLE;
  return *this;
}

CParaSet& CParaSet::operator=(const AsnDistinguishedResource* resource) {
  // A null resource changes nothing, not even the type.
  if (resource == nullptr) return *this;
  // Copy first: `resource` may be the one held here.
  AsnDistinguishedResource* copy = new AsnDistinguishedResource(*resource);
  Branch& branch = B();
  // The old resource is freed only after the copy succeeded, so a copy that throws leaves the held
  // resource unchanged.
  delete branch.res;
  branch.res = copy;
  m_iValType = TYPE_RESID;
  return *this;
}

// The type stays as it was, and an integer read afterwards gives -1.
void CParaSet::ResetScalars() {
  if (m_strValue != nullptr) m_strValue->clear();
  m_dValue = 0.0;
  m_iValue = -1;
}

CParaSet& CParaSet::operator=(const TEValue& value) {
  // The database value is classified before this node is touched, so the type checks below throw
  // before anything is written.
  enum Category { kNone, kString, kInteger, kDouble };
  Category category = kNone;
  int integer = 0;
  double floating = 0.0;
  if (!value.isNull()) {
    switch (value.type()) {
      case RWDBValue::Char: case RWDBValue::UnsignedChar:
      case RWDBValue::String: case RWDBValue::Blob:
        category = kString;
        break;
      case RWDBValue::Short: case RWDBValue::Tiny:
        category = kInteger;
        integer = value.asShort();
        break;
      case RWDBValue::UnsignedShort: case RWDBValue::UnsignedTiny:
        category = kInteger;
        integer = value.asUnsignedShort();
        break;
      case RWDBValue::Int: case RWDBValue::Long: case RWDBValue::LongLong:
        category = kInteger;
        integer = value.asInt();
        break;
      case RWDBValue::UnsignedInt: case RWDBValue::UnsignedLong:
        category = kInteger;
        integer = static_cast<int>(value.asUnsignedInt());
        break;
      case RWDBValue::Float: case RWDBValue::Double:
        category = kDouble;
        floating = value.asDouble();
        break;
      default:  // no type, decimals, dates
        break;
    }
  }

  // Only null or scalar nodes accept a database value; containers and resources throw even when
  // the value is null.
  switch (m_iValType) {
    case TYPE_NULL:
    case TYPE_DOUBLE:
    case TYPE_INT:
    case TYPE_STRING:
      break;
    default:
      throw CPARASET_ERR_INVALID_ASSIGNMENT;
  }
  // A null or unmapped value keeps the current type and only resets the scalars.
  if (category == kNone) {
    ResetScalars();
    return *this;
  }
  const ValueType target = category == kString ? TYPE_STRING
                           : category == kInteger ? TYPE_INT
                                                  : TYPE_DOUBLE;
  // Example: a TYPE_INT node given a Float value throws CPARASET_ERR_INVALID_ASSIGNMENT instead of
  // converting.
  if (m_iValType != TYPE_NULL && m_iValType != target) throw CPARASET_ERR_INVALID_ASSIGNMENT;
  if (category == kString) {
    // Copied as bytes with their length, so embedded NUL bytes are kept.
    RWDBBlob blob = value.asBlob();
    MutStr().assign(static_cast<const char*>(blob.data()), blob.length());
  } else if (category == kInteger) {
    m_iValue = integer;
  } else {
    m_dValue = floating;
  }
  m_iValType = target;
  return *this;
}

// Goes through TEValue so that both database forms share one set of type rules.
CParaSet& CParaSet::operator=(const RWDBValue& value) { return *this = TEValue(value); }

CParaSet& CParaSet::operator=(const CParaSet& other) {
  if (this != &other) setValue(other);
  return *this;
}

// There are two paths. A node that owns nothing copies in place and keeps its allocations;
// otherwise a full copy is made first and its parts are swapped in.
const CParaSet& CParaSet::setValue(const CParaSet& source) {
  if (&source != this && HoldsNothing()) {
    // Nothing here can hold `source`: copy straight in.
    m_strName = source.m_strName;
    // The name is taken from source as well, and an old description is dropped before CopyChildren
    // may set a new one.
    if (m_pBranch != nullptr) m_pBranch->desc.clear();
    m_iValType = source.m_iValType;
    m_iValue = source.m_iValue;
    m_dValue = source.m_dValue;
    if (source.m_strValue != nullptr && !source.m_strValue->empty()) {
      MutStr() = *source.m_strValue;
    } else if (m_strValue != nullptr) {
      m_strValue->clear();
    }
    CopyChildren(source);
    return *this;
  }
  // Copy before clearing: `source` may be this node or lie inside it.
  CParaSet copy(source);
  // Frees all children and the resource; copy already holds everything that is kept.
  clear();
  m_strName.swap(copy.m_strName);
  m_iValType = copy.m_iValType;
  m_iValue = copy.m_iValue;
  m_dValue = copy.m_dValue;
  m_strValue.swap(copy.m_strValue);
  // The containers' contents move, not the containers: references handed
  // out by GetVctValue() and GetMapValue() stay valid.  The counts stay.
  if (copy.m_pBranch != nullptr) {
    Branch& branch = B();
    Branch& from = *copy.m_pBranch;
    branch.desc.swap(from.desc);
    branch.vct.swap(from.vct);
    branch.map.swap(from.map);
    std::swap(branch.res, from.res);
  } else if (m_pBranch != nullptr) {
    // When the copy has no branch, only the description needs resetting, because clear() already
    // emptied the containers.
    m_pBranch->desc.clear();
  }
  return *this;
}

// ---- lookup ----------------------------------------------------------------

CParaSet& CParaSet::ChildByName(const char* key, std::size_t length) {
  // The key is a slice of the path and is not NUL-terminated at length; a length of 0 gives an
  // empty key.
  const std::string_view name(key, length);
  ChildMap& map = Map();
  bool found = false;
  auto it = Locate(map, name, &found);
  if (!found) it = map.emplace_hint(it, std::string(name), nullptr);
  // An entry emptied by clear(name) is refilled here too; only a child made here retypes the node
  // as a struct.
  if (it->second == nullptr) {
    it->second = new CParaSet(it->first, Named::kTag);
    m_iValType = TYPE_STRUCT;
  }
  return *it->second;
}

// Creating lookup: each '.'-separated segment is found or created as a named child, and '[' has no
// special meaning, so "a[1]" is a single key.
CParaSet& CParaSet::operator[](const char* path) {
  if (path == nullptr) path = "";
  CParaSet* node = this;
  for (;;) {
    // The check runs on every node along the path, so an array anywhere on the way throws.
    if (node->m_iValType == TYPE_ARRAY) throw CPARASET_ERR_INVALID_ASSIGNMENT;
    const char* end = Skip(path, kSegmentEnd);
    node = &node->ChildByName(path, static_cast<std::size_t>(end - path));
    // A trailing dot also ends the walk. Example: "a.b." returns child b of a, while "a..b"
    // creates an empty-named child between a and b.
    if (*end == '\0' || end[1] == '\0') return *node;
    path = end + 1;
  }
}

CParaSet& CParaSet::operator[](const std::string& path) { return (*this)[path.c_str()]; }

// Negative indexes throw. A null node becomes an array.
CParaSet& CParaSet::operator[](int index) {
  if (index < 0) throw CPARASET_ERR_INVALID_DATA;
  switch (m_iValType) {
    case TYPE_NULL:
      m_iValType = TYPE_ARRAY;
      [[fallthrough]];
    case TYPE_ARRAY: {
      const auto slot = static_cast<std::size_t>(index);
      ChildVector& vct = Vct();
      if (slot == vct.size()) {
        vct.push_back(nullptr);  // the common case: the next row of a column
      } else if (slot > vct.size()) {
        // Gaps stay null until they are indexed. Example: size 2 and index 5 give size 6, with
        // slots 2 to 4 null.
        vct.resize(slot + 1, nullptr);
      }
      if (vct[slot] == nullptr) vct[slot] = new CParaSet(RootName(), Named::kTag);
      return *vct[slot];
    }
    case TYPE_STRUCT: {
      ChildMap& map = Map();
      // On a struct the index counts map entries in key order, and an index past the end throws
      // instead of creating.
      if (static_cast<std::size_t>(index) >= map.size()) throw CPARASET_ERR_INVALID_SUBSCRIPT;
      // std::next walks the tree, so the cost grows linearly with the index.
      auto it = std::next(map.begin(), index);
      // An entry emptied by clear(name) gets a fresh child of its key.
      if (it->second == nullptr) it->second = new CParaSet(it->first.c_str());
      return *it->second;
    }
    default:
      // Scalar and resource nodes return themselves for any index.
      return *this;
  }
}

// Non-creating lookup: returns null where a segment or position is missing instead of creating it.
// A segment is "name", "name[n]" or "[n]".
CParaSet* CParaSet::find(const char* path) {
  if (path == nullptr) return nullptr;
  CParaSet* node = this;
  for (;;) {
    // One pass over the segment: its first '[' and its end.
    const char* end = Skip(path, kNameEnd);
    const char* open = nullptr;
    // The rest of the segment, up to '.' or NUL, is searched for ']'; a '[' with no ']' leaves the
    // whole text, bracket included, as the name.
    if (*end == '[') {
      open = end;
      end = Skip(end + 1, kSegmentEnd);
    }
    std::string_view name(path, static_cast<std::size_t>(end - path));
    bool has_position = false;
    int position = 0;
    if (open != nullptr) {
      const char* close = static_cast<const char*>(
          std::memchr(open + 1, ']', static_cast<std::size_t>(end - open - 1)));
      if (close != nullptr) {
        has_position = true;
        position = ReadPosition(std::string_view(open + 1, static_cast<std::size_t>(close - open - 1)));
        name = std::string_view(path, static_cast<std::size_t>(open - path));
      }
    }
    if (has_position && position < 0) return nullptr;

    CParaSet* reached = node;
    // An empty name keeps the current node, so "[2]" indexes that node directly.
    if (!name.empty()) {
      if (node->m_pBranch == nullptr) return nullptr;
      ChildMap& map = node->m_pBranch->map;
      auto it = FindKey(map, name);
      if (it == map.end() || it->second == nullptr) return nullptr;
      reached = it->second;
    }
    if (has_position) {
      const auto slot = static_cast<std::size_t>(position);
      // Bounds are checked against the slot vector first, so the operator[](int) call below never
      // grows it.
      if (reached->m_pBranch == nullptr || reached->m_pBranch->vct.size() <= slot) return nullptr;
      // Slots of a node that is no longer an array are reached by kind;
      // a struct with fewer entries than slots has no such position.
      if (reached->m_iValType == TYPE_STRUCT &&
          reached->m_pBranch->map.size() <= slot) {
        return nullptr;
      }
      // On an array this reads an existing slot and refills it if null; on a struct it picks the
      // map entry at that position.
      reached = &(*reached)[position];
    }
    if (*end == '\0' || end[1] == '\0') return reached;
    node = reached;
    path = end + 1;
  }
}

CParaSet* CParaSet::find(std::string path) { return find(path.c_str()); }

// A node that exists but was never assigned counts as invalid.
bool CParaSet::checkParaValid(const std::string& path) {
  CParaSet* node = find(path.c_str());
  return node != nullptr && node->m_iValType != TYPE_NULL;
}

// Only the text before the first '.' is looked up, and only among a struct's direct children. The
// result is the key's position in sorted order, the position operator[](int) and remove(int) use.
// Example: keys {a, b, c} and "b.x" give 1.
int CParaSet::GetIndexByName(const char* name) {
  if (m_iValType != TYPE_STRUCT || name == nullptr) return -1;
  const char* dot = std::strchr(name, '.');
  std::string key = dot != nullptr ? std::string(name, static_cast<std::size_t>(dot - name))
                                   : std::string(name);
  if (m_pBranch == nullptr) return -1;
  const ChildMap& map = m_pBranch->map;
  auto it = map.find(key);
  if (it == map.end()) return -1;
  return static_cast<int>(std::distance(map.begin(), it));
}

int CParaSet::GetIndexByName(const std::string& name) { return GetIndexByName(name.c_str()); }

// ---- removal ---------------------------------------------------------------

void CParaSet::clear() {
  // Frees children and the resource but keeps the name, string value, description and the branch
  // itself.
  if (m_pBranch != nullptr) {
    Branch& branch = *m_pBranch;
    for (CParaSet* child : branch.vct) delete child;
    branch.vct.clear();
    for (auto& entry : branch.map) delete entry.second;
    branch.map.clear();
    delete branch.res;
    branch.res = nullptr;
  }
  m_iValType = TYPE_NULL;
}

// Deletes the child but keeps its key with a null value, so the positions of other keys do not
// change; returns false when the key is absent or already emptied.
bool CParaSet::clear(const char* name) {
  if (name == nullptr || m_pBranch == nullptr) return false;
  ChildMap& map = m_pBranch->map;
  auto it = map.find(name);
  if (it == map.end() || it->second == nullptr) return false;
  delete it->second;
  it->second = nullptr;
  return true;
}

bool CParaSet::clear(std::string name) { return clear(name.c_str()); }

// Erases the key too, which moves later keys down one position; an emptied entry still counts as
// present.
bool CParaSet::remove(const char* name) {
  if (name == nullptr || m_pBranch == nullptr) return false;
  ChildMap& map = m_pBranch->map;
  auto it = map.find(name);
  if (it == map.end()) return false;
  delete it->second;
  map.erase(it);
  return true;
}

bool CParaSet::remove(std::string name) { return remove(name.c_str()); }

bool CParaSet::remove(int index) {
  // Negative or past-the-end indexes throw; nodes that are neither arrays nor structs return
  // false.
  if (index < 0) throw CPARASET_ERR_INVALID_DATA;
  const auto position = static_cast<std::size_t>(index);
  if (m_iValType == TYPE_ARRAY) {
    ChildVector& vct = Vct();
    if (position >= vct.size()) throw CPARASET_ERR_INVALID_SUBSCRIPT;
    CParaSet* child = vct[position];
    if (child == nullptr) return true;
    // Later slots move down by one.
    vct.erase(vct.begin() + index);
    delete child;
    return true;
  }
  if (m_iValType == TYPE_STRUCT) {
    ChildMap& map = Map();
    if (position >= map.size()) throw CPARASET_ERR_INVALID_SUBSCRIPT;
    auto it = std::next(map.begin(), index);
    CParaSet* child = it->second;
    map.erase(it);
    delete child;
    return true;
  }
  return false;
}

// ---- reading ---------------------------------------------------------------

TEValue CParaSet::value() {
  // Only scalar types convert; every other type throws.
  switch (m_iValType) {
    case TYPE_DOUBLE: return TEValue(m_dValue);
    case TYPE_INT: return TEValue(m_iValue);
    case TYPE_STRING: return TEValue(RWCString(Str()), false);
    default: throw CPARASET_ERR_INVALID_DATA;
  }
}

const char* CParaSet::asString() {
  // 64 bytes hold any "%g" or "%d" output.
  char buf[64];
  switch (m_iValType) {
    case TYPE_DOUBLE:
      // What an output stream writes for a double by default.
      std::snprintf(buf, sizeof(buf), "%g", m_dValue);
      // The text is stored in the node's own string, so the pointer stays valid until that string
      // changes again; the type stays numeric.
      return (MutStr() = buf).c_str();
    case TYPE_INT:
      std::snprintf(buf, sizeof(buf), "%d", m_iValue);
      return (MutStr() = buf).c_str();
    case TYPE_STRING:
      return Str().c_str();
    default:
      return nullptr;
  }
}

int CParaSet::asInt() const {
  if (m_iValType == TYPE_INT) return m_iValue;
  // Strings are parsed in base 10 and stop at the first non-digit, so text with no number gives 0.
  // Doubles and other types give -1.
  if (m_iValType == TYPE_STRING) return static_cast<int>(std::strtol(Str().c_str(), nullptr, 10));
  return -1;
}

double CParaSet::asDouble() const {
  // Strings are not parsed: a string node gives 0.0.
  if (m_iValType == TYPE_DOUBLE) return m_dValue;
  if (m_iValType == TYPE_INT) return static_cast<double>(m_iValue);
  return 0.0;
}

AsnDistinguishedResource* CParaSet::asResID() {
  // Returns the held pointer, not a copy; the resource stays owned by this node.
  return m_pBranch != nullptr ? m_pBranch->res : nullptr;
}

// Scalars count as one item, strings by byte length, and containers by slots or entries, null ones
// included.
int CParaSet::count() {
  switch (m_iValType) {
    case TYPE_DOUBLE:
    case TYPE_INT: return 1;
    case TYPE_STRING: return static_cast<int>(Str().size());
    case TYPE_ARRAY: return m_pBranch != nullptr ? static_cast<int>(m_pBranch->vct.size()) : 0;
    case TYPE_STRUCT: return m_pBranch != nullptr ? static_cast<int>(m_pBranch->map.size()) : 0;
    default: return 0;
  }
}

int CParaSet::size() {
  switch (m_iValType) {
    case TYPE_DOUBLE: return 8;
    case TYPE_INT: return 4;
    case TYPE_STRING:
    case TYPE_ARRAY:
    case TYPE_STRUCT: return count();
    default: return 0;
  }
}

// ---- byte strings ----------------------------------------------------------

void CParaSet::getBytes(void* buffer, unsigned int length, unsigned int offset) const {
  const std::string& text = Str();
  // Copies at most length bytes from offset and adds no terminator; an offset at or past the end
  // copies nothing. Example: "hello", offset 3 and length 10 copy "lo".
  if (m_iValType != TYPE_STRING || buffer == nullptr || offset >= text.size()) return;
  const std::size_t n = std::min<std::size_t>(length, text.size() - offset);
  std::memcpy(buffer, text.data() + offset, n);
}

void CParaSet::setBytes(void* data, unsigned int length) {
  if (m_iValType != TYPE_NULL && m_iValType != TYPE_STRING) throw CPARASET_ERR_INVALID_ASSIGNMENT;
  // A null or zero-length input keeps the old contents and type, even on a null node.
  if (data == nullptr || length == 0) return;
  MutStr().assign(static_cast<const char*>(data), length);
  m_iValType = TYPE_STRING;
}

int CParaSet::getBytes(std::string& out) {
  switch (m_iValType) {
    case TYPE_STRING:
      out = Str();
      return static_cast<int>(out.size());
    case TYPE_DOUBLE:
    case TYPE_INT:
      return static_cast<int>(out.size());
    default:
      return 0;
  }
}

// Unlike setBytes(void*, ...), an empty input still empties the string and makes the node a
// string; the stored byte count is returned.
int CParaSet::setBytes(std::string bytes) {
  if (m_iValType != TYPE_NULL && m_iValType != TYPE_STRING) throw CPARASET_ERR_INVALID_ASSIGNMENT;
  if (m_strValue != nullptr) {
    *m_strValue = std::move(bytes);
  } else {
    m_strValue.reset(new std::string(std::move(bytes)));
  }
  m_iValType = TYPE_STRING;
  return static_cast<int>(m_strValue->size());
}

}  // namespace Tessel
