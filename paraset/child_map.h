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

// The first entry whose key is not less than `key`.
inline ChildMap::iterator LowerBound(ChildMap& map, std::string_view key) {
#if defined(__GLIBCXX__)
  using Node = std::_Rb_tree_node<ChildMap::value_type>;
  std::_Rb_tree_node_base* const header = map.end()._M_node;
  std::_Rb_tree_node_base* x = header->_M_parent;  // the root
  std::_Rb_tree_node_base* y = header;
  while (x != nullptr) {
    if (std::string_view(static_cast<Node*>(x)->_M_valptr()->first) < key) {
      x = x->_M_right;
    } else {
      y = x;
      x = x->_M_left;
    }
  }
  return ChildMap::iterator(y);
#else
  return map.lower_bound(std::string(key));
#endif
}

// The entry of exactly `key`, or end().
inline ChildMap::iterator FindKey(ChildMap& map, std::string_view key) {
  auto it = LowerBound(map, key);
  if (it != map.end() && key < std::string_view(it->first)) return map.end();
  return it;
}

}  // namespace Tessel

#endif  // TESSEL_PARASET_CHILD_MAP_H_
