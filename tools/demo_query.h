// The generic query both demonstrations send: the client's parameter set, the
// handler's answer and what the client reads back.
#ifndef TESSEL_TOOLS_DEMO_QUERY_H_
#define TESSEL_TOOLS_DEMO_QUERY_H_

#include <ostream>
#include <string>

#include <tessel/paraset.h>

namespace tesseltool {

// Indent of what the demonstrations print under a heading.
const char* const kIndent = "    ";

// The user, the target resource (board 3 of network element 12) and a table
// of three input ports.
void BuildDemoQuery(Tessel::CParaSet& query);

// The handler's answer to `params`: return code 0 and one row of state per
// port asked about.
void BuildDemoAnswer(Tessel::CParaSet& params, Tessel::CParaSet& answer);

// Says on standard error that the demonstration failed at `what`; returns
// the tool's failure status.
int DemoFail(const std::string& what);

// Writes "##retCode" and the rows of the answer as the client reads them.
void PrintDemoResult(Tessel::CParaSet& result, std::ostream& os, const char* indent);

}  // namespace tesseltool

#endif  // TESSEL_TOOLS_DEMO_QUERY_H_
