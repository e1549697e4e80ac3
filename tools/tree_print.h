// A parameter tree as lines a person reads: path, kind, value.
#ifndef TESSEL_TOOLS_TREE_PRINT_H_
#define TESSEL_TOOLS_TREE_PRINT_H_

#include <tessel/paraset.h>

#include <ostream>
#include <string>

namespace tesseltool {

// One line per leaf ("id[2]   integer  103"), children in key order,
// array elements by position, descriptions as lines of their own.  Each
// line starts with `indent`.
void PrintTree(Tessel::CParaSet& root, std::ostream& os, const std::string& indent);

// `text` in double quotes, with \" \\ and \xNN for other non-printable octets.
std::string Quote(const std::string& text);

}  // namespace tesseltool

#endif  // TESSEL_TOOLS_TREE_PRINT_H_
