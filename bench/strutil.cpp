// Identifier strings: parsing and building a typical five-pair identifier,
// against a plain split / concatenation of the same text in the same run.
#include <tessel/strutil.h>

#include <benchmark/benchmark.h>

#include "ratio_reporter.h"

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The text of kPairs as one identifier, with the comma inside the Board value written as
// backslash-c so that it is not read as a pair separator.
const char kIdentifier[] = "Ne=1042,Shelf=0,Slot=3,Board=OTU2\\c4,Port=12";
const std::pair<const char*, const char*> kPairs[] = {
    {"Ne", "1042"}, {"Shelf", "0"}, {"Slot", "3"}, {"Board", "OTU2,4"}, {"Port", "12"}};

void BM_StrUIDParserParse(benchmark::State& state) {
  // One parser serves every iteration, and only Parse is timed, without reading any pair.
  Tessel::StrUIDParser parser;
  for (auto _ : state) {
    bool ok = parser.Parse(kIdentifier);
    benchmark::DoNotOptimize(ok);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StrUIDParserParse);

// Parse and read every pair out as strings, as callers do.
void BM_StrUIDParserParseRead(benchmark::State& state) {
  Tessel::StrUIDParser parser;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (auto _ : state) {
    pairs.clear();
    parser.Parse(kIdentifier);
    while (parser.Next()) pairs.emplace_back(parser.Type(), parser.StrValue());
    benchmark::DoNotOptimize(pairs.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StrUIDParserParseRead);

// Reference: split on "," and "=" with std::getline, no checks, no escapes.
void BM_ReferenceSplitRead(benchmark::State& state) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (auto _ : state) {
    pairs.clear();
    std::istringstream in(kIdentifier);
    std::string item;
    // A comma ends each item and its first = splits type from value; the escaped Board value stays
    // as written, giving the pair Board and OTU2\c4.
    while (std::getline(in, item, ',')) {
      const std::string::size_type eq = item.find('=');
      pairs.emplace_back(item.substr(0, eq), item.substr(eq + 1));
    }
    benchmark::DoNotOptimize(pairs.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReferenceSplitRead);

void BM_StrUIDParserGetValue(benchmark::State& state) {
  Tessel::StrUIDParser parser;
  // Parsing happens once before the loop, so only the lookup of Slot is timed.
  parser.Parse(kIdentifier);
  long slot = 0;
  for (auto _ : state) {
    parser.GetValue(slot, "Slot", 0);
    benchmark::DoNotOptimize(slot);
  }
}
BENCHMARK(BM_StrUIDParserGetValue);

void BM_StrUIDFactoryBuild(benchmark::State& state) {
  for (auto _ : state) {
    // A new factory in each iteration, so each build starts from an empty identifier.
    Tessel::StrUIDFactory factory;
    for (const auto& p : kPairs) factory.Append(p.first, p.second);
    std::string text = factory.GetStr();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StrUIDFactoryBuild);

// Reference: plain concatenation of the same pairs, without checks or escapes.
void BM_ReferenceConcat(benchmark::State& state) {
  for (auto _ : state) {
    std::string text;
    for (const auto& p : kPairs) {
      // A comma goes before every pair except the first, giving
      // Ne=1042,Shelf=0,Slot=3,Board=OTU2,4,Port=12 with the Board value's comma left bare.
      if (!text.empty()) text += ',';
      text += p.first;
      text += '=';
      text += p.second;
    }
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReferenceConcat);

}  // namespace

int main(int argc, char** argv) {
  // Each ratio entry gives a label, the measured benchmark and the reference it is divided by.
  return tessel_bench::RunWithRatios(
      argc, argv,
      {{"parse+read / getline split", "BM_StrUIDParserParseRead", "BM_ReferenceSplitRead"},
       {"factory build / concatenation", "BM_StrUIDFactoryBuild", "BM_ReferenceConcat"}});
}
