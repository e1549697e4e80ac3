/// @file
/// Descriptor-driven binary codec: a CParaSet tree to and from a compact BER
/// layout whose shape is described by rows of MCDB's bms_desc_Asn1ParaDesc,
/// and a command message built from a tree.
///
/// Octets: one-octet identifiers, definite lengths, primitive INTEGER, OCTET
/// STRING, NULL and REAL; constructed elements (SEQUENCE, SEQUENCE OF, named
/// value) always carry a five-octet header (tag, 83, three length octets).
///
/// Type codes (the `type` argument and a field's iType):
///   2 INTEGER, 4 OCTET STRING, 5 NULL, 9 REAL, 16 sequence placeholder (only
///   for a missing field), 48 SEQUENCE of descriptor `typeExt`, 256 a value
///   under a tag of its own, 257 SEQUENCE OF elements of type `typeExt` (258:
///   the named children of a struct), 258 named value, 1024 and above: 48 of
///   that descriptor.
#ifndef TESSEL_ENDECODE_H_
#define TESSEL_ENDECODE_H_

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include <tessel/paraset.h>

#include <tessel/platform/bus/cmd_msg.h>

namespace Tessel {

/// The descriptor-driven binary codec between parameter trees and message bodies.
class CEndeCode {
 public:
  /// One row of a descriptor.
  struct FieldDesc {
    std::string sName;  ///< name of the tree child, trimmed
    /// value type code of the field
    int iType;
    int iTypeExt;       ///< descriptor (48), element type (257), expected tag (64..255)
    int iMsgType;       ///< identifier octet; -1 for the type's default
  };
  /// Descriptors by message type.
  using DescriptorMap = std::map<int, std::vector<FieldDesc>>;

  /// The process-wide codec; the first call loads the descriptors, once.  A
  /// failed load is logged and leaves the codec with what it read (nothing
  /// when the statement failed); it is never retried.
  static CEndeCode* Instance();

  /// A codec with the same descriptors.
  CEndeCode(const CEndeCode& other);
  /// Takes the descriptors of `other`.
  CEndeCode& operator=(const CEndeCode& other);

  /// Encodes `node` at `out`, which has `remaining` free octets; `remaining`
  /// is reduced by the octets written.  `type`, `typeExt`, `tag` may be -1
  /// (from the node or the type's default).  Returns the position after the
  /// element, `out` itself for a TYPE_NULL node, null on failure (the buffer
  /// may then hold partial output).  Writes into the tree: a missing field
  /// leaves an empty entry under its name.  A SEQUENCE over an array node
  /// throws CPARASET_ERR_INVALID_ASSIGNMENT, as a name used on an array does.
  unsigned char* build(CParaSet& node, unsigned char* out, int& remaining, int type, int typeExt,
                       int tag);
  /// As build, but a named value whose node is an integer is first turned
  /// into its decimal text (in the tree) and goes out as an OCTET STRING.
  unsigned char* buildAsString(CParaSet& node, unsigned char* out, int& remaining, int type,
                               int typeExt, int tag);
  /// Decodes one element at `in` (`remaining` readable octets) into `node`;
  /// `remaining` is reduced by the octets read.  Returns the position after
  /// the element, `in` itself when the element is not there (its tag does not
  /// match), null on failure.  A tag of 0xA0 or above on a primitive type is
  /// read as an explicit wrapper around the element (build writes it in
  /// place of the universal tag instead).
  unsigned char* parse(CParaSet& node, unsigned char* in, int& remaining, int type, int typeExt,
                       int tag);

 private:
  CEndeCode();
  ~CEndeCode();
  unsigned long Init();

  unsigned char* Build(CParaSet& node, unsigned char* out, int& remaining, int type, int typeExt,
                       int tag, bool asString, unsigned depth);
  unsigned char* BuildSequence(CParaSet& node, unsigned char* out, int& remaining, int typeExt,
                               int tag, bool asString, unsigned depth);
  unsigned char* BuildSequenceOf(CParaSet& node, unsigned char* out, int& remaining, int typeExt,
                                 int tag, bool asString, unsigned depth);
  unsigned char* BuildNamed(CParaSet& node, unsigned char* out, int& remaining, int tag,
                            bool asString, unsigned depth);
  unsigned char* BuildTagged(CParaSet& node, unsigned char* out, int& remaining, int tag,
                             bool asString, unsigned depth);
  unsigned char* Parse(CParaSet& node, unsigned char* in, int& remaining, int type, int typeExt,
                       int tag, unsigned depth);
  unsigned char* ParseSequence(CParaSet& node, unsigned char* content, long long length,
                               int typeExt, unsigned depth);
  unsigned char* ParseSequenceOf(CParaSet& node, unsigned char* content, long long length,
                                 int typeExt, unsigned depth);
  unsigned char* ParseNamed(CParaSet& node, unsigned char* content, long long length,
                            unsigned depth);
  const std::vector<FieldDesc>* Descriptor(int id) const;
  /// True when descriptor `id` is a single sequence-of field.
  bool IsSingleSequenceOf(int id) const;

  DescriptorMap m_mapDesc;

  static std::atomic<CEndeCode*> _instance;
};

/// A new command message whose payload is `para` encoded by descriptor
/// `msgType` (1024 or above): kind octet (offset 0) 10, or 11 when the
/// payload needed more than 65486 octets; offset 44 the payload length + 2;
/// the payload from offset 50.  Every other header field is zero.  Null for
/// msgType -1, a tree that encodes to nothing, a failed encoding or
/// allocation, or a parameter set error during encoding.  The caller owns
/// the message.
QuorvCmdMSG* BMSParaSetEnCode(CParaSet& para, int msgType);

}  // namespace Tessel

#endif  // TESSEL_ENDECODE_H_
