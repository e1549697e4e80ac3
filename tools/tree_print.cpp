/*
 * Flattens a parameter tree into path, kind and value lines and prints them in aligned columns.
 * Collect walks the tree depth first, naming array slots "[i]" and struct children ".key", and
 * puts a node's description line before its own lines. PrintTree then makes a second pass over the
 * collected lines to find column widths before writing any text. Quote escapes every string value,
 * so control bytes show up as \xNN.
 */
#include "tools/tree_print.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <tessel/platform/asnmods/asn_distinguished_resource.h>

namespace tesseltool {
namespace {

using Tessel::CParaSet;

struct Line {
  std::string path, kind, value;
};

void Collect(CParaSet& node, const std::string& path, std::vector<Line>* lines) {
  // The description line is added before the node's value lines, so it sits directly above them.
  if (!node.GetDesc().empty()) lines->push_back({path, "desc", Quote(node.GetDesc())});
  switch (node.type()) {
    case CParaSet::TYPE_NULL:
      lines->push_back({path, "null", ""});
      break;
    case CParaSet::TYPE_DOUBLE:
      lines->push_back({path, "double", node.asString()});
      break;
    case CParaSet::TYPE_INT:
      lines->push_back({path, "integer", node.asString()});
      break;
    case CParaSet::TYPE_STRING: {
      std::string bytes;
      node.getBytes(bytes);
      lines->push_back({path, "string", Quote(bytes)});
      break;
    }
    case CParaSet::TYPE_RESID: {
      const AsnDistinguishedResource* res = node.asResID();
      lines->push_back({path, "resource", res ? Quote(res->GetText()) : "(none)"});
      break;
    }
    case CParaSet::TYPE_ARRAY: {
      std::vector<CParaSet*>& slots = node.GetVctValue();
      // An empty container still gets a line, so it appears in the output.
      if (slots.empty()) lines->push_back({path, "array", "(no elements)"});
      for (std::size_t i = 0; i < slots.size(); ++i) {
        const std::string sub = path + "[" + std::to_string(i) + "]";
        if (slots[i] == nullptr) {
          lines->push_back({sub, "empty", ""});
        } else {
          Collect(*slots[i], sub, lines);
        }
      }
      break;
    }
    case CParaSet::TYPE_STRUCT: {
      std::map<std::string, CParaSet*>& children = node.GetMapValue();
      if (children.empty()) lines->push_back({path, "struct", "(no children)"});
      for (auto& entry : children) {
        // Top-level keys get no leading dot: "id" at the root, "a.b" below it.
        const std::string sub = path.empty() ? entry.first : path + "." + entry.first;
        if (entry.second == nullptr) {
          lines->push_back({sub, "empty", ""});
        } else {
          Collect(*entry.second, sub, lines);
        }
      }
      break;
    }
    default:
      lines->push_back({path, "kind " + std::to_string(static_cast<int>(node.type())), ""});
      break;
  }
}

}  // namespace

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out + "\"";
}

void PrintTree(CParaSet& root, std::ostream& os, const std::string& indent) {
  std::vector<Line> lines;
  Collect(root, "", &lines);
  // Columns are at least 4 wide, with two spaces between them. With paths "a" and "id[2]", "a"
  // gets 6 spaces of padding.
  std::size_t pathWidth = 4, kindWidth = 4;
  for (Line& line : lines) {
    if (line.path.empty()) line.path = "(root)";
    pathWidth = std::max(pathWidth, line.path.size());
    kindWidth = std::max(kindWidth, line.kind.size());
  }
  for (const Line& line : lines) {
    std::string text =
        indent + line.path + std::string(pathWidth - line.path.size() + 2, ' ') + line.kind;
    // Lines without a value get no trailing padding.
    if (!line.value.empty())
      text += std::string(kindWidth - line.kind.size() + 2, ' ') + line.value;
    os << text << "\n";
  }
}

}  // namespace tesseltool
