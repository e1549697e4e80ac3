/// @file
/// Typed parameter tree: the parameters of a command, a response's tables.
///
/// A node has a name, a kind, one value of that kind, a description, and
/// owns its children: by position (an array) or by name (a struct, ordered
/// by byte-wise ascending key).  Misuse throws a Tessel::FRexception value.
/// A tree has no lock: one thread at a time (even asString() writes into the
/// node); distinct trees may be used by different threads.
#ifndef TESSEL_PARASET_H_
#define TESSEL_PARASET_H_

#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <tessel/platform/asnmods/asn_distinguished_resource.h>
#include <tessel/platform/rwdb/te_value.h>
#include <tessel/platform/rwdb/value.h>

namespace Tessel {

class AsnCommonRequest;
class AsnCommonResponse;

/// Thrown by value by CParaSet.
enum FRexception {
  /// A value assigned to a node of an incompatible kind; a name used on an array.
  CPARASET_ERR_INVALID_ASSIGNMENT = -3,
  /// A position at or past the end of a struct (or of an array, on removal).
  CPARASET_ERR_INVALID_SUBSCRIPT = -2,
  /// A negative position; value() of a node without a scalar value; a path
  /// with an unclosed '['.
  CPARASET_ERR_INVALID_DATA = -1,
};

/// A node of a parameter tree (see the file's description).
class CParaSet {
 public:
  /// The kind of a node.  6 has no meaning: operations treat it as a kind
  /// they do not handle.
  enum ValueType : int {
    TYPE_NULL = 0,
    TYPE_DOUBLE = 1,
    TYPE_INT = 2,
    TYPE_STRING = 3,  ///< text or byte string, zero octets allowed
    TYPE_ARRAY = 4,   ///< children by position; a slot may be empty
    TYPE_STRUCT = 5,  ///< children by name; an entry may hold an empty child
    TYPE_RESID = 7,   ///< a distinguished resource, owned
  };

  /// A TYPE_NULL node.  A null name gives "root".
  CParaSet(const char* name = "root")
      : m_strName(name != nullptr ? name : "root"),
        m_iValType(TYPE_NULL),
        m_iValue(0),
        m_dValue(0.0) {}
  /// A TYPE_INT node.
  CParaSet(const char* name, int value) : CParaSet(name) {
    m_iValType = TYPE_INT;
    m_iValue = value;
  }
  /// A TYPE_STRING node holding the text (a null pointer: the empty text).
  CParaSet(const char* name, const char* value);
  /// Deep copy (see setValue); the table and row counts start at 0.
  CParaSet(const CParaSet& other);
  /// Inline, so that freeing a leaf (no children, no resource) costs no call.
  ~CParaSet() {
    if (m_pBranch != nullptr) clear();
  }

  /// Nodes come from the runtime's per-thread small-object lists (those of
  /// the ASN.1 values): no per-node heap header or lock, and a tree's nodes
  /// lie close together.  Freed nodes are kept for the next ones.
  ///@{
  static void* operator new(std::size_t size);
  static void operator delete(void* node, std::size_t size);
  ///@}

  /// The node's name.
  std::string name();
  /// Renames the node.
  void SetName(std::string name);
  /// Raw kind; SetType neither converts nor cleans up.
  ValueType type();
  /// Sets the raw kind, without converting the value.
  void SetType(ValueType type);
  /// Type codes of getType() and of the column types of the common
  /// messages: ASN.1 tag numbers of the value (48, the SEQUENCE octet, for
  /// structs and resources), 257 for an array.
  enum TypeCode : int {
    CODE_INT = 2,
    CODE_STRING = 4,
    CODE_NULL = 5,  ///< also every kind without a code of its own
    CODE_DOUBLE = 9,
    CODE_STRUCT = 48,
    CODE_ARRAY = 257,
  };

  /// Type code of the kind: DOUBLE CODE_DOUBLE, INT CODE_INT, STRING
  /// CODE_STRING, ARRAY CODE_ARRAY, STRUCT and RESID CODE_STRUCT, anything
  /// else CODE_NULL.
  int getType();
  /// True for a TYPE_NULL node.
  bool isNull();
  /// The child containers themselves.
  std::vector<CParaSet*>& GetVctValue();
  /// The children by name of a struct node.
  std::map<std::string, CParaSet*>& GetMapValue();

  // ---- assignment (each returns the node) ----
  /// NULL or STRING: store the text, kind STRING.  Other kinds throw
  /// CPARASET_ERR_INVALID_ASSIGNMENT.  A null pointer stores the empty text.
  CParaSet& operator=(const char* value);
  /// Stores the text, kind STRING; from a kind other than NULL and STRING
  /// after a warning trace.
  CParaSet& operator=(std::string value);
  /// NULL, INT: store, kind INT.  DOUBLE: stores the number as a double and
  /// stays DOUBLE.  Any other kind: warning trace, store, kind INT.
  CParaSet& operator=(int value);
  /// As operator=(int) on the same low 32 bits.
  ///@{
  CParaSet& operator=(unsigned int value);
  CParaSet& operator=(long value);
  CParaSet& operator=(unsigned long value);
  ///@}
  /// NULL, DOUBLE: store, kind DOUBLE.  Other kinds throw.
  CParaSet& operator=(double value);
  /// Null: no change.  Otherwise the node holds a copy of the resource, kind RESID.
  CParaSet& operator=(const AsnDistinguishedResource* resource);
  /// By the value's type code: character data to STRING, integers to INT,
  /// floating to DOUBLE; a null or untyped value resets the scalar fields
  /// (text empty, double 0.0, integer -1) and keeps the kind.  Throws
  /// CPARASET_ERR_INVALID_ASSIGNMENT when the node's kind does not take it.
  ///@{
  CParaSet& operator=(const TEValue& value);
  CParaSet& operator=(const RWDBValue& value);
  ///@}
  /// Deep copy; self-assignment does nothing.
  CParaSet& operator=(const CParaSet& other);

  /// Deep copy of name, description, kind, scalar values, children and
  /// resource.  Empty array slots are dropped (the copy's array is compact)
  /// and map entries with an empty child are skipped.  The table and row
  /// counts keep their own values.  `source` may be this node or lie inside it.
  const CParaSet& setValue(const CParaSet& source);

  // ---- lookup ----
  /// Creating lookup along a dotted path of names.  Throws
  /// CPARASET_ERR_INVALID_ASSIGNMENT on an array node.  A node that gains a
  /// child becomes TYPE_STRUCT.
  ///@{
  CParaSet& operator[](const char* path);
  CParaSet& operator[](const std::string& path);
  ///@}
  /// Creating lookup by position.  NULL becomes ARRAY; an array grows to
  /// hold `index`, filling the slot with a new "root" node.  On a struct:
  /// the child at that position in key order (CPARASET_ERR_INVALID_SUBSCRIPT
  /// past the end).  Any other kind returns the node itself.  Negative:
  /// CPARASET_ERR_INVALID_DATA.
  CParaSet& operator[](int index);
  /// Lookup along a path whose segments may carry a position, as in
  /// "ne.ports[2].speed" or "[0]".  Null when absent.  An empty array slot
  /// that is named is filled with a new "root" node.
  CParaSet* find(const char* path);
  /// As find(const char*).
  CParaSet* find(std::string path);
  /// True when find(path) gives a node whose kind is not TYPE_NULL.
  bool checkParaValid(const std::string& path);
  /// Position in key order of the child named by `name` up to its first
  /// '.'; -1 when absent or when this node is not a struct.
  int GetIndexByName(const char* name);
  /// As GetIndexByName(const char*).
  int GetIndexByName(const std::string& name);

  // ---- removal ----
  /// Destroys every child and the resource; kind NULL.  Name, description,
  /// counts and scalar fields stay.
  void clear();
  /// Destroys the child of this exact key and keeps the entry, empty.
  /// False when absent or already empty.
  bool clear(const char* name);
  /// As clear(const char*).
  bool clear(std::string name);
  /// Erases the entry of this exact key (and its child).  False when absent.
  bool remove(const char* name);
  /// As remove(const char*).
  bool remove(std::string name);
  /// Erases an array slot or the struct entry at that position in key order.
  /// Throws CPARASET_ERR_INVALID_DATA when negative,
  /// CPARASET_ERR_INVALID_SUBSCRIPT when past the end; false for other kinds.
  bool remove(int index);

  // ---- reading ----
  /// The scalar as a TEValue (strings with all their octets).  Throws
  /// CPARASET_ERR_INVALID_DATA for other kinds.
  TEValue value();
  /// Text of a DOUBLE (%g, precision 6), INT or STRING node; null for other
  /// kinds.  Valid until the node next changes.
  const char* asString();
  /// INT: the value; STRING: the leading integer as atoi reads it; else -1.
  int asInt() const;
  /// DOUBLE or INT: the value; else 0.0.
  double asDouble() const;
  /// The held resource whatever the kind, or null.
  AsnDistinguishedResource* asResID();
  /// Elements: 1 for a number, octets of a string, slots of an array
  /// (empty ones included), entries of a struct; else 0.
  int count();
  /// Byte size: 8 for a double, 4 for an integer, else as count(); 0 for
  /// other kinds.
  int size();

  // ---- byte strings ----
  /// STRING only: copies up to `length` octets from `offset` into `buffer`
  /// (no terminator); nothing when offset is not below the length.
  void getBytes(void* buffer, unsigned int length, unsigned int offset) const;
  /// NULL or STRING only (else throws CPARASET_ERR_INVALID_ASSIGNMENT): with
  /// data and a positive length, the node holds exactly those octets.
  void setBytes(void* data, unsigned int length);
  /// STRING: `out` = the octets, their count returned.  DOUBLE, INT: `out`
  /// unchanged, its length returned.  Else 0.
  int getBytes(std::string& out);
  /// NULL or STRING only (else throws): the node holds `bytes`; returns the length.
  int setBytes(std::string bytes);

  // ---- tables ----
  /// A table is a struct whose ordinary children are columns: arrays whose
  /// element r is row r.  "##TableCount", "##RowCount" and "##retCode" are
  /// not columns.
  ///
  /// Deep-copies each child of rowSet into position `row` of the column of
  /// its name, then counts one more row in "##RowCount".
  void AddRow(int row, CParaSet& rowSet);
  /// rowSet's child of each column name becomes a copy of the column's
  /// element at `row` (columns grow when row is past their end).
  void GetRow(int row, CParaSet& rowSet);
  /// Removes position `row` of every column and counts one row less.
  void DelRow(int row);
  /// "##RowCount" when present and valued, else -1.
  int GetRowCount();
  /// The table count kept on the node (not "##TableCount").
  int GetTableCount();
  /// Sets the kept table count; no table is sent without a "##TableCount" child.
  void SetTableCount(int count);
  /// Sets the node's description.
  void SetDesc(std::string& desc);
  /// The node's description.
  std::string& GetDesc();

  // ---- common messages (see <tessel/para_asn.h>) ----
  /// The request's user, resource and tables into this tree; 0 or an error
  /// code (see <tessel/para_asn.h>).
  int CommonReqAsn2Para(AsnCommonRequest& req);
  /// The response's code, version and tables into this tree; 0 or an error code.
  int CommonRspAsn2Para(AsnCommonResponse& rsp);
  /// This tree into the request; 0 or an error code.
  int Para2CommonReqAsn(AsnCommonRequest& req);
  /// This tree into the response; 0 or an error code.
  int Para2CommonRspAsn(AsnCommonResponse& rsp);

  /// Dumps the tree to the debug log (module "Frame", level 1), in pieces
  /// of about 20 lines.  `prefix` (optional) replaces this node's name.
  void display(const char* prefix);

 protected:
  /// @cond INTERNAL
  using ChildVector = std::vector<CParaSet*>;
  using ChildMap = std::map<std::string, CParaSet*>;

  /// What leaves seldom have: children, a resource, a description and the
  /// table counts.  Made on first use, so that a leaf is small and big trees
  /// stay in cache.
  struct Branch {
    ChildVector vct;
    ChildMap map;
    AsnDistinguishedResource* res = nullptr;  ///< owned
    std::string desc;
    int tableCount = 0;
    int rowCount = 0;
  };

  /// A node's name: up to 14 octets in place (names are short, and a copy
  /// is then two moves), longer ones in a string of their own.
  class NodeName {
   public:
    explicit NodeName(std::string_view text) { Init(text); }
    NodeName(const NodeName& other) {
      if (other.IsLong()) {
        Init(other.View());
      } else {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
      }
    }
    NodeName& operator=(const NodeName& other) {
      if (this != &other) {
        NodeName copy(other);
        swap(copy);
      }
      return *this;
    }
    ~NodeName() {
      if (IsLong()) delete Long();
    }
    void swap(NodeName& other) {
      unsigned char tmp[sizeof bytes_];
      std::memcpy(tmp, bytes_, sizeof bytes_);
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
      std::memcpy(other.bytes_, tmp, sizeof bytes_);
    }
    std::string_view View() const {
      if (IsLong()) return *Long();
      return std::string_view(reinterpret_cast<const char*>(bytes_), bytes_[kTag]);
    }

   private:
    static constexpr std::size_t kTag = 15;          ///< last octet: length or kLong
    static constexpr unsigned char kLong = 0xFF;     ///< the first octets hold a std::string*
    void Init(std::string_view text) {
      if (text.size() < kTag) {
        std::memset(bytes_, 0, sizeof bytes_);
        if (!text.empty()) std::memcpy(bytes_, text.data(), text.size());
        bytes_[kTag] = static_cast<unsigned char>(text.size());
      } else {
        std::string* long_name = new std::string(text);
        std::memcpy(bytes_, &long_name, sizeof long_name);
        bytes_[kTag] = kLong;
      }
    }
    bool IsLong() const { return bytes_[kTag] == kLong; }
    std::string* Long() const {
      std::string* long_name;
      std::memcpy(&long_name, bytes_, sizeof long_name);
      return long_name;
    }
    alignas(8) unsigned char bytes_[16];
  };

  NodeName m_strName;
  ValueType m_iValType;
  int m_iValue;
  double m_dValue;
  /// The string value, made on first use; null reads as the empty text.
  std::unique_ptr<std::string> m_strValue;
  std::unique_ptr<Branch> m_pBranch;
  /// @endcond

 private:
  enum class Named { kTag };
  /// A TYPE_NULL node named `name`.
  CParaSet(const std::string& name, Named);

  void subDisplay(const char* prefix, std::ostringstream& text, int& lines);
  /// The child of this exact key, created when absent or empty.
  CParaSet& ChildByName(const char* key, std::size_t length);
  /// As ChildByName, but throws CPARASET_ERR_INVALID_ASSIGNMENT on an array.
  CParaSet& NamedChild(std::string_view key);
  void SetInt(int value);
  void ResetScalars();
  Branch& B();
  ChildVector& Vct() { return B().vct; }
  ChildMap& Map() { return B().map; }
  const std::string& Str() const;
  std::string& MutStr();
  /// Deep copies of other's description, children and resource.
  /// REQUIRES: this node holds no child and no resource.
  void CopyChildren(const CParaSet& other);
  bool HoldsNothing() const;
};

/// Creating lookup of a path with positions ("ne.ports[2].speed",
/// "ports[2][0]", "[1]"); the empty path gives `root`.  Throws
/// CPARASET_ERR_INVALID_DATA for a '[' without its ']'.
CParaSet& getParaSet(CParaSet& root, const std::string& path);

}  // namespace Tessel

#endif  // TESSEL_PARASET_H_
