// The frame's prefix of the node services' log lines.
#ifndef TESSEL_TESTS_NODE_FRAME_TEXT_H_
#define TESSEL_TESTS_NODE_FRAME_TEXT_H_

#include <string>

namespace node_test {

inline std::string F(const std::string& text) { return "[Frame]" + text; }

}  // namespace node_test

#endif  // TESSEL_TESTS_NODE_FRAME_TEXT_H_
