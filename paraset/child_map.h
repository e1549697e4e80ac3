// Lookups in a node's child map by a key that is not a std::string.
//
// The map's type is part of the interface and its ordering is std::less,
// which has no lookup by string_view: a plain find() would build a
// std::string for every path segment.  With libstdc++ the tree is walked
// directly; elsewhere the std::string is built.
#ifndef TESSEL_PARASET_CHILD_MAP_H_
#define TESSEL_PARASET_CHILD_MAP_H_

#include <map>
#include <string>
#include <string_view>

namespace Tessel {

class CParaSet;
using ChildMap = std::map<std::string, CParaSet*>;

// Byte-wise three-way comparison, as std::string orders its keys.  Keys
// are short and differ early: a loop here is cheaper than a call to memcmp.
inline int CompareKey(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The entry of `key` when present (*found true), else the first entry
// whose key is greater: the hint for inserting `key`.
inline ChildMap::iterator Locate(ChildMap& map, std::string_view key, bool* found) {
#if defined(__GLIBCXX__)
  using Node = std::_Rb_tree_node<ChildMap::value_type>;
  std::_Rb_tree_node_base* const header = map.end()._M_node;
  std::_Rb_tree_node_base* x = header->_M_parent;  // the root
  std::_Rb_tree_node_base* greater = header;
  while (x != nullptr) {
    const int c = CompareKey(static_cast<Node*>(x)->_M_valptr()->first, key);
    if (c == 0) {
      *found = true;
      return ChildMap::iterator(x);
    }
    if (c < 0) {
      x = x->_M_right;
    } else {
      greater = x;
      x = x->_M_left;
    }
  }
  *found = false;
  return ChildMap::iterator(greater);
#else
  auto it = map.lower_bound(std::string(key));
  *found = it != map.end() && it->first == key;
  return it;
#endif
}

// The entry of exactly `key`, or end().
inline ChildMap::iterator FindKey(ChildMap& map, std::string_view key) {
  bool found = false;
  auto it = Locate(map, key, &found);
  return found ? it : map.end();
}

}  // namespace Tessel

#endif  // TESSEL_PARASET_CHILD_MAP_H_
