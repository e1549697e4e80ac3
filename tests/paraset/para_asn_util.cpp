/*
 * Builds the value cells that AddTable puts into tables and compares two parameter trees for the
 * conversion tests. FillCell sets only the fields a Cell marks present, so a test can make cells
 * with one, several or no value fields. Diff walks both trees together in one recursive pass. For
 * each node it checks kind and description first, then the value that belongs to the kind, then
 * the children in order. It returns the first difference as a path and a message, or an empty
 * string when the trees match.
 */
#include "para_asn_util.h"

#include <cstring>

namespace para_asn_test {

using Tessel::CParaSet;

// Each flag is checked on its own, so a Cell with all three flags gives a value carrying iVal,
// sVal and dVal at once, and Cell::Empty sets none.
void FillCell(Tessel::AsnValue& v, const Cell& c) {
  if (c.hasInt) v.iVal = new AsnInt(c.i);
  if (c.hasStr) v.sVal = new AsnOcts(c.s);
  if (c.hasReal) v.dVal = new AsnReal(c.d);
}

std::string Diff(CParaSet& a, CParaSet& b, const std::string& path) {
  const std::string at = path.empty() ? "(root)" : path;
  if (a.type() != b.type()) {
    return at + ": kind " + std::to_string(a.type()) + " vs " + std::to_string(b.type());
  }
  // The description is compared for every kind, before any value.
  if (a.GetDesc() != b.GetDesc()) return at + ": description differs";
  switch (a.type()) {
    case CParaSet::TYPE_INT:
      if (a.asInt() != b.asInt()) {
        return at + ": " + std::to_string(a.asInt()) + " vs " + std::to_string(b.asInt());
      }
      break;
    case CParaSet::TYPE_DOUBLE: {
      const double x = a.asDouble(), y = b.asDouble();
      // Comparing bit patterns makes 0.0 and -0.0 differ and makes two identical NaNs equal,
      // unlike ==.
      if (std::memcmp(&x, &y, sizeof x) != 0) {
        return at + ": " + std::to_string(x) + " vs " + std::to_string(y);
      }
      break;
    }
    case CParaSet::TYPE_STRING: {
      std::string x, y;
      // getBytes gives the whole byte string, so texts with zero octets inside are compared in
      // full.
      a.getBytes(x);
      b.getBytes(y);
      if (x != y) return at + ": \"" + x + "\" vs \"" + y + "\"";
      break;
    }
    case CParaSet::TYPE_RESID: {
      AsnDistinguishedResource* x = a.asResID();
      AsnDistinguishedResource* y = b.asResID();
      // Two nulls match, one null against a resource differs, and two resources are compared by
      // value.
      if ((x == nullptr) != (y == nullptr) || (x != nullptr && *x != *y)) {
        return at + ": resources differ";
      }
      break;
    }
    case CParaSet::TYPE_ARRAY: {
      auto& va = a.GetVctValue();
      auto& vb = b.GetVctValue();
      if (va.size() != vb.size()) {
        return at + ": " + std::to_string(va.size()) + " vs " + std::to_string(vb.size()) +
               " elements";
      }
      for (std::size_t i = 0; i < va.size(); ++i) {
        const std::string sub = at + "[" + std::to_string(i) + "]";
        // Two empty slots at the same position count as equal; an empty slot on one side only is
        // reported.
        if ((va[i] == nullptr) != (vb[i] == nullptr)) return sub + ": empty slot on one side";
        if (va[i] != nullptr) {
          std::string d = Diff(*va[i], *vb[i], sub);
          if (!d.empty()) return d;
        }
      }
      break;
    }
    case CParaSet::TYPE_STRUCT: {
      auto& ma = a.GetMapValue();
      auto& mb = b.GetMapValue();
      auto ia = ma.begin();
      auto ib = mb.begin();
      // Both maps are walked in step, so a differently named child at one position is reported
      // before any extra child; for example children {a, b} against {a, c} give "child b vs c".
      for (; ia != ma.end() && ib != mb.end(); ++ia, ++ib) {
        if (ia->first != ib->first) return at + ": child " + ia->first + " vs " + ib->first;
        const std::string sub = path.empty() ? ia->first : path + "." + ia->first;
        if ((ia->second == nullptr) != (ib->second == nullptr)) return sub + ": empty on one side";
        if (ia->second != nullptr) {
          std::string d = Diff(*ia->second, *ib->second, sub);
          if (!d.empty()) return d;
        }
      }
      // After the loop at most one side still has children left, and that side's first leftover is
      // reported.
      if (ia != ma.end()) return at + ": extra child " + ia->first + " on the left";
      if (ib != mb.end()) return at + ": extra child " + ib->first + " on the right";
      break;
    }
    // Kinds not listed here match once their kind and description agree.
    default:
      break;
  }
  return std::string();
}

}  // namespace para_asn_test
