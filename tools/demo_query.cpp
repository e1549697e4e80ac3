/*
 * Builds the fixed query and answer that both demonstrations send, and prints what the client
 * reads back. BuildDemoQuery fills header fields and three input rows. BuildDemoAnswer reads the
 * rows of the parameters the handler received and writes one row per port. PrintDemoResult reads
 * that answer after its round trip.
 */
#include "tools/demo_query.h"

#include <iostream>

#include <tessel/platform/asnmods/asn_distinguished_resource.h>
#include "tools/commands.h"

namespace tesseltool {

using Tessel::CParaSet;

void BuildDemoQuery(CParaSet& query) {
  query["##UserID"] = 7;
  AsnDistinguishedResource board("NE=12,Board=3");
  query["##ResID"] = &board;  // the set keeps a copy
  query["##TableCount"] = 1;
  const struct {
    int port;
    const char* label;
  } inputs[] = {{1, "uplink"}, {2, "east"}, {5, "west"}};
  int row = 0;
  for (const auto& in : inputs) {
    CParaSet r;
    r["port"] = in.port;
    r["label"] = in.label;
    // Rows are numbered from 0 in the order of the inputs table.
    query.AddRow(row++, r);
  }
}

void BuildDemoAnswer(CParaSet& params, CParaSet& answer) {
  answer["##retCode"] = 0;
  answer["##ver"] = "1.0";
  answer["##TableCount"] = 1;
  const struct {
    const char* state;
    double load;
  } states[] = {{"up", 0.25}, {"up", 0.875}, {"down", 0.0}};
  const int rows = params.GetRowCount();
  // The states table has three entries, so input rows beyond the third get no answer row.
  for (int k = 0; k < rows && k < 3; ++k) {
    CParaSet in;
    params.GetRow(k, in);
    CParaSet r;
    // Each answer row copies the port of the same input row, so the answers line up with the
    // query.
    r["port"] = in["port"].asInt();
    r["state"] = states[k].state;
    r["load"] = states[k].load;
    answer.AddRow(k, r);
  }
}

void PrintDemoResult(CParaSet& result, std::ostream& os, const char* indent) {
  os << "\n" << indent << "The client reads \"##retCode\" = " << result["##retCode"].asInt()
     << " and the rows:\n";
  for (int k = 0; k < result.GetRowCount(); ++k) {
    CParaSet r;
    result.GetRow(k, r);
    // The load is read back as a string, not as a double.
    os << indent << "  port " << r["port"].asInt() << ": " << r["state"].asString() << ", load "
       << r["load"].asString() << "\n";
  }
}

int DemoFail(const std::string& what) {
  std::cerr << "tessel: demo: " << what << "\n";
  return kExitFailure;
}

}  // namespace tesseltool
