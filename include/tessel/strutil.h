/// @file
/// Managed-object identifier strings ("Ne=1,Shelf=0,Slot=3"), separator-joined
/// lists ("a|b|c") and general string helpers.
#ifndef TESSEL_STRUTIL_H_
#define TESSEL_STRUTIL_H_

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace Tessel {

class StrSpliter;

/// Reads an identifier: pairs type=value joined by ",".  In a value "\c" stands
/// for ",", "\e" for "=" and "\\" for "\".  Every character must be printable
/// ASCII and the decoded types and values (each with a NUL) must fit in 256
/// octets.
class StrUIDParser {
 public:
  StrUIDParser();
  ~StrUIDParser();
  StrUIDParser& operator=(const StrUIDParser&) = delete;

  /// Parses `text` and puts the cursor before the first pair.  A null text or
  /// one with a character outside 32..126 is refused and the previous pairs
  /// stay; any other failure keeps the pairs completed before it.
  bool Parse(const char* text);

  /// Moves the cursor to the next pair; false once it has passed the last.
  bool Next();
  /// Puts the cursor back before the first pair.
  void SetCurToFirst();

  /// The pair under the cursor; empty, or 0, when the cursor is on no pair.
  std::string Type() const;
  /// The value of the pair.
  std::string StrValue() const;
  /// 0 as well when the value is not an integer ([+-]?digits, or a lone sign).
  long IntValue();
  /// As IntValue, unsigned.
  unsigned long UIntValue();

  /// The `index`-th (from 0) value among the pairs of type `type`.
  /// The string form empties `out` on failure; the numeric forms leave `out`
  /// alone unless the value is an integer; the list form returns out.Parse().
  ///@{
  bool GetValue(std::string& out, const char* type, unsigned int index) const;
  bool GetValue(long& out, const char* type, unsigned int index) const;
  bool GetValue(unsigned long& out, const char* type, unsigned int index) const;
  bool GetValue(StrSpliter& out, const char* type, unsigned int index) const;
  ///@}

  /// Type of the last pair (the object's class); empty without pairs.
  std::string GetMOC();
  /// Same for an identifier text; empty when it does not parse.
  static std::string GetMOC(const char* text);
  /// The text before the last ","; empty for a null text or one without ",".
  static std::string GetParentFDN(const char* text);

 private:
  struct Rep;
  StrUIDParser(const StrUIDParser&);  ///< gives an empty parser
  std::unique_ptr<Rep> rep_;
};

/// Builds an identifier pair by pair.
class StrUIDFactory {
 public:
  StrUIDFactory();
  ~StrUIDFactory();
  StrUIDFactory& operator=(const StrUIDFactory&) = delete;

  /// Appends ",type=value" (no comma first) with ",", "=" and "\" of the value
  /// escaped.  Nothing is appended when an argument is null or `type` holds a
  /// non-printable character or is an integer.
  StrUIDFactory& Append(const char* type, const char* value);
  /// Appends ",type=value" with the decimal text of `value`; `type` as above.
  StrUIDFactory& Append(const char* type, long value);
  /// Appends a whole identifier as it is, after a "," when both sides are
  /// non-empty.
  StrUIDFactory& AppendFDN(const char* fdn);

  /// The identifier built so far.
  std::string GetStr();
  /// Starts again from the empty identifier.
  void Clear();

 private:
  struct Rep;
  StrUIDFactory(const StrUIDFactory&);  ///< gives an empty factory
  std::unique_ptr<Rep> rep_;
};

/// Splits a separator-joined list.  "\|" gives "|" inside a field; a "\"
/// before any other character is kept with it.
class StrSpliter {
 public:
  /// An empty list on `separator`; fill it with Parse.
  explicit StrSpliter(char separator = '|');
  /// Parses `text` (see Parse) on `separator`.
  StrSpliter(const char* text, char separator = '|');
  ~StrSpliter();
  StrSpliter& operator=(const StrSpliter&) = delete;

  /// Splits `text`: unescaped separators + 1 fields.  False when the buffer
  /// cannot be allocated or `text` is null (then there are no fields).
  bool Parse(const char* text);

  /// Reads the next field.  REQUIRES: `out` has room for the field and a NUL.
  /// At the end nothing is written and the read index stays.
  StrSpliter& operator>>(char* out);
  /// Next field as an integer (0 when it is not one); at the end 0 is written
  /// and the read index stays.
  ///@{
  StrSpliter& operator>>(long& out);
  StrSpliter& operator>>(unsigned long& out);
  ///@}
  /// Next field, or "" at the end; the read index advances either way.
  StrSpliter& operator>>(std::string& out);

  /// True while fields are left to read.
  bool HasNext();
  /// Bit i is set when field i (i < 32) exists and is not empty.
  unsigned int GetValueMask();
  /// True when Parse failed.
  bool HasError();

 private:
  struct Rep;
  StrSpliter(const StrSpliter&);  ///< gives an empty list
  std::unique_ptr<Rep> rep_;
};

/// Joins items with a separator, escaping the separator inside text items as
/// "\" + separator.
class StrLinker {
 public:
  /// An empty text joined with `separator`.
  explicit StrLinker(char separator = '|');
  ~StrLinker();
  StrLinker& operator=(const StrLinker&) = delete;

  /// A null item appends nothing.
  StrLinker& operator<<(const char* item);
  /// Appends the decimal text of `item`.
  ///@{
  StrLinker& operator<<(unsigned long item);
  StrLinker& operator<<(long item);
  ///@}

  /// The text so far; valid until the next append.
  const char* operator()() const;

 private:
  struct Rep;
  StrLinker(const StrLinker&);  ///< gives an empty linker
  std::unique_ptr<Rep> rep_;
};

/// Leading / trailing / both blanks (" \t\n\r") removed.
///@{
std::string LTrim(const std::string& text);
std::string RTrim(const std::string& text);
std::string Trim(const std::string& text);
///@}

/// a-z to A-Z; every other octet unchanged.
std::string StrToUpper(std::string text);

/// Cuts `text` at every character that is in `separators`, empty pieces
/// included; returns the number of pieces (at least 1).
int Split(std::vector<std::string>& out, const std::string& text, const std::string& separators);

/// Cuts `text` at every occurrence of the whole `separator`.  An empty text
/// gives no piece and true; a text ending with the separator gives the pieces
/// before it and false.  An empty separator gives the text as one piece.
bool toolcutstringby(std::list<std::string>& out, const std::string& text,
                     const std::string& separator);

/// Dotted IPv4 address to a number, first octet most significant; 0 for a
/// null pointer, 0xFFFFFFFF for a text that is not an address.
unsigned long TransIP2Int(const char* address);

}  // namespace Tessel

#endif  // TESSEL_STRUTIL_H_
