// BER encode and decode of a common response holding one table of five
// columns (integer, 12-octet text, real, integer, text) with 1, 100 and
// 10 000 rows, against asn1c's generated codec for the same module
// (common_response.asn1; built only where asn1c is installed) and memcpy of
// the same octets, in the same run.  Before measuring, each codec decodes
// the other's octets and must find the same values.
#include <tessel/commasn.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"

#ifdef TESSEL_HAVE_ASN1C
#include <AsnCommonResponse.h>
#include <AsnCommonResponseSeqOf.h>
#include <AsnDataRow.h>
#include <AsnSchemaDef.h>
#include <AsnSchemaItem.h>
#include <AsnTable.h>
#include <AsnValue.h>
#include <ber_decoder.h>
#include <der_encoder.h>
#endif

namespace {

// Row counts used by CheckCodecsAgree, the summary and the ratio names. The BENCHMARK
// registrations repeat them as literal Args, so both must change together.
const int kRowCounts[] = {1, 100, 10000};
const char* const kColumnNames[] = {"id", "code", "load", "state", "label"};
// Type code of each column, paired by index with kColumnNames. Both message builders read all five
// entries.
const int kColumnTypes[] = {2, 4, 3, 2, 4};

// The cells of row i, shared by both codecs' messages.
struct RowValues {
  long long id;
  std::string code;
  double load;
  long long state;
  std::string label;
};
// Depends only on i, so both codecs' messages for the same row count hold equal cells. Example: i
// = 42 gives code DEV000000042, load 42*0.37+1/3, state 0 and label "board 42 slot 10". The modulo
// keeps the number to nine digits, so the code is exactly 12 characters.
RowValues MakeRowValues(int i) {
  char code[16];
  std::snprintf(code, sizeof code, "DEV%09d", i % 1000000000);
  return {100000 + i, std::string(code, 12), i * 0.37 + 1.0 / 3, i % 7,
          "board " + std::to_string(i) + " slot " + std::to_string(i % 16)};
}

// Builds one table named tbl_device with a five-column schema and the requested number of rows,
// each filled from MakeRowValues.
Tessel::AsnCommonResponse MakeResponse(int rows) {
  Tessel::AsnCommonResponse r;
  r.retCode = 0;
  r.database = new Tessel::AsnCommonResponseSeqOf;
  Tessel::AsnTable* t = r.database->Append();
  t->name = new AsnOcts("tbl_device");
  t->schema = new Tessel::AsnSchemaDef;
  for (int c = 0; c < 5; ++c) {
    Tessel::AsnSchemaItem* item = t->schema->Append();
    item->name = kColumnNames[c];
    item->type = kColumnTypes[c];
  }
  for (int i = 0; i < rows; ++i) {
    const RowValues v = MakeRowValues(i);
    // Cells follow the schema order: integer id, text code, real load, integer state, text label.
    // SameTable compares cells by position, so MakeAsn1cResponse must use the same order.
    Tessel::AsnDataRow* row = t->rows.Append();
    row->Append()->iVal = new AsnInt(v.id);
    row->Append()->sVal = new AsnOcts(v.code);
    row->Append()->dVal = new AsnReal(v.load);
    row->Append()->iVal = new AsnInt(v.state);
    row->Append()->sVal = new AsnOcts(v.label);
  }
  return r;
}

// Aborts on encode failure, so a broken encoder stops the run before any timing. The octets
// returned feed the decode benchmarks and give the size used for throughput.
std::string EncodeOnce(Tessel::AsnCommonResponse& r) {
  AsnBuf b;
  AsnLen len = 0;
  if (r.BEncPdu(b, len) != 1) std::abort();
  return b.str();
}

void BM_Encode(benchmark::State& state) {
  Tessel::AsnCommonResponse r = MakeResponse(static_cast<int>(state.range(0)));
  // The size is taken once, outside the loop, and multiplied by the iteration count for the byte
  // rate.
  const size_t size = EncodeOnce(r).size();
  AsnBuf b;
  for (auto _ : state) {
    b.Reset();
    AsnLen len = 0;
    if (r.BEncPdu(b, len) != 1) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(b.Data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["octets"] = static_cast<double>(size);
}

// Decoding alone: the decoded objects are kept and released in batches
// outside the timed part.
void BM_Decode(benchmark::State& state) {
  Tessel::AsnCommonResponse r = MakeResponse(static_cast<int>(state.range(0)));
  const std::string octets = EncodeOnce(r);
  // Decoded objects per batch, about 256 KiB of encoded input's worth and at least one. A
  // 1000-octet message gives 262 objects; a message larger than 256 KiB gives 1.
  const size_t batch = std::max<size_t>(1, (256 * 1024) / octets.size());
  std::vector<Tessel::AsnCommonResponse> out;
  size_t next = 0;
  for (auto _ : state) {
    // When the batch is used up, old objects are destroyed and fresh ones made while timing is
    // paused, so their release is not measured.
    if (next == out.size()) {
      state.PauseTiming();
      out.clear();
      out.resize(batch);
      next = 0;
      state.ResumeTiming();
    }
    // A new AsnBuf each iteration, so every decode reads the same message from its first octet.
    AsnBuf b(octets.data(), octets.size());
    AsnLen len = 0;
    // Each object is decoded into only once, so no decode lands on a response that is already
    // filled.
    if (out[next++].BDecPdu(b, len) != 1) state.SkipWithError("decode failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * octets.size()));
  state.counters["octets"] = static_cast<double>(octets.size());
}

// Decoding into a fresh object and releasing it, as a receiver does.
void BM_DecodeAndFree(benchmark::State& state) {
  Tessel::AsnCommonResponse r = MakeResponse(static_cast<int>(state.range(0)));
  const std::string octets = EncodeOnce(r);
  for (auto _ : state) {
    // Declared inside the loop, so its destruction at the end of each iteration is timed together
    // with the decode.
    Tessel::AsnCommonResponse out;
    AsnBuf b(octets.data(), octets.size());
    AsnLen len = 0;
    if (out.BDecPdu(b, len) != 1) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.database);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * octets.size()));
  state.counters["octets"] = static_cast<double>(octets.size());
}

// Baseline that copies the same number of octets. PrintMemcpySummary divides the codec rates by
// this rate.
void BM_Memcpy(benchmark::State& state) {
  Tessel::AsnCommonResponse r = MakeResponse(static_cast<int>(state.range(0)));
  const std::string octets = EncodeOnce(r);
  std::vector<char> dst(octets.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), octets.data(), octets.size());
    benchmark::DoNotOptimize(dst.data());
    // Makes the copied octets count as written to memory, so the copy cannot be dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * octets.size()));
  state.counters["octets"] = static_cast<double>(octets.size());
}

#ifdef TESSEL_HAVE_ASN1C
// ---- asn1c's codec of the same module ------------------------------------------

template <class T>
T* NewZeroed() {
  // Zero-filled allocation leaves every optional pointer null and every list empty until the
  // fields are set.
  return static_cast<T*>(std::calloc(1, sizeof(T)));
}

OCTET_STRING_t* NewOcts(const std::string& s) {
  OCTET_STRING_t* o = NewZeroed<OCTET_STRING_t>();
  // The size is passed explicitly, so every octet of s is copied, including any zero octets.
  OCTET_STRING_fromBuf(o, s.data(), static_cast<int>(s.size()));
  return o;
}

// The message of MakeResponse(rows), built for asn1c; free with FreeAsn1c.
AsnCommonResponse_t* MakeAsn1cResponse(int rows) {
  AsnCommonResponse_t* r = NewZeroed<AsnCommonResponse_t>();
  r->retCode = 0;
  r->database = NewZeroed<AsnCommonResponseSeqOf_t>();
  AsnTable_t* t = NewZeroed<AsnTable_t>();
  // The table is listed before its fields are filled. The list holds the same pointer, so later
  // writes through t reach the listed table.
  ASN_SEQUENCE_ADD(&r->database->list, t);
  t->name = NewOcts("tbl_device");
  t->schema = NewZeroed<AsnSchemaDef_t>();
  for (int c = 0; c < 5; ++c) {
    AsnSchemaItem_t* item = NewZeroed<AsnSchemaItem_t>();
    // A size of -1 makes asn1c take the column name's length up to its terminating zero.
    OCTET_STRING_fromBuf(&item->name, kColumnNames[c], -1);
    item->type = kColumnTypes[c];
    ASN_SEQUENCE_ADD(&t->schema->list, item);
  }
  for (int i = 0; i < rows; ++i) {
    const RowValues v = MakeRowValues(i);
    AsnDataRow_t* row = NewZeroed<AsnDataRow_t>();
    // All five cells are created and appended first, then filled by index, so their order in the
    // row matches the schema and MakeResponse.
    AsnValue_t* cells[5];
    for (AsnValue_t*& cell : cells) {
      cell = NewZeroed<AsnValue_t>();
      ASN_SEQUENCE_ADD(&row->list, cell);
    }
    // Integer cells go through long. The largest id is 100000 + 9999, well inside long.
    cells[0]->iVal = NewZeroed<long>();
    *cells[0]->iVal = static_cast<long>(v.id);
    cells[1]->sVal = NewOcts(v.code);
    cells[2]->dVal = NewZeroed<double>();
    *cells[2]->dVal = v.load;
    cells[3]->iVal = NewZeroed<long>();
    *cells[3]->iVal = static_cast<long>(v.state);
    cells[4]->sVal = NewOcts(v.label);
    ASN_SEQUENCE_ADD(&t->rows.list, row);
  }
  return r;
}

void FreeAsn1c(AsnCommonResponse_t* r) { ASN_STRUCT_FREE(asn_DEF_AsnCommonResponse, r); }

// Null when the octets do not decode whole.
AsnCommonResponse_t* DecodeAsn1c(const std::string& octets) {
  AsnCommonResponse_t* r = nullptr;
  asn_dec_rval_t rv = ber_decode(nullptr, &asn_DEF_AsnCommonResponse, reinterpret_cast<void**>(&r),
                                 octets.data(), octets.size());
  // A decoder error and unconsumed trailing octets both count as failure. r may be partly built
  // even on failure, so it is freed before null is returned.
  if (rv.code != RC_OK || rv.consumed != octets.size()) {
    FreeAsn1c(r);
    return nullptr;
  }
  return r;
}

std::string EncodeAsn1c(AsnCommonResponse_t* r, size_t capacity) {
  // The caller picks the capacity. If DER does not fit, encoded is negative and the run aborts; on
  // success the string is cut to the encoded length.
  std::string out(capacity, '\0');
  asn_enc_rval_t rv = der_encode_to_buffer(&asn_DEF_AsnCommonResponse, r, &out[0], out.size());
  if (rv.encoded < 0) std::abort();
  out.resize(static_cast<size_t>(rv.encoded));
  return out;
}

bool SameOcts(const AsnOcts* a, const OCTET_STRING_t* b) {
  // Two absent strings match; one absent and one present do not. Otherwise the octets are compared
  // byte for byte.
  if (!a || !b) return !a && !b;
  return a->str() == std::string(reinterpret_cast<const char*>(b->buf), static_cast<size_t>(b->size));
}
template <class T, class U>
bool SameScalar(const T* a, const U* b) {
  if (!a || !b) return !a && !b;
  // T and U may differ: the library value's Value() is compared with the pointed-to asn1c scalar.
  return a->Value() == *b;
}

bool SameValue(const Tessel::AsnValue& a, const AsnValue_t& b) {
  // The asn1c side holds the boolean as an integer, so any non-zero value counts as true before
  // the comparison.
  const bool bool_same = (!a.bVal && !b.bVal) || (a.bVal && b.bVal && a.bVal->Value() == (*b.bVal != 0));
  return bool_same && SameScalar(a.iVal, b.iVal) && SameScalar(a.dVal, b.dVal) && SameOcts(a.sVal, b.sVal);
}

bool SameTable(const Tessel::AsnTable& a, const AsnTable_t& b) {
  // Negating both pointers turns them into presence flags, so a schema on only one side is a
  // mismatch.
  if (!SameOcts(a.name, b.name) || !a.schema != !b.schema) return false;
  if (a.schema) {
    // Counts are checked before walking, so indexing b's array by c never runs past its end. The
    // rows below follow the same rule.
    if (a.schema->Count() != static_cast<unsigned long>(b.schema->list.count)) return false;
    int c = 0;
    for (const Tessel::AsnSchemaItem& item : *a.schema) {
      const AsnSchemaItem_t& other = *b.schema->list.array[c++];
      if (!SameOcts(&item.name, &other.name) || item.type.Value() != other.type ||
          !SameOcts(item.desc, other.desc)) {
        return false;
      }
    }
  }
  if (a.rows.Count() != static_cast<unsigned long>(b.rows.list.count)) return false;
  int r = 0;
  for (const Tessel::AsnDataRow& row : a.rows) {
    const AsnDataRow_t& other = *b.rows.list.array[r++];
    if (row.Count() != static_cast<unsigned long>(other.list.count)) return false;
    int c = 0;
    for (const Tessel::AsnValue& cell : row) {
      if (!SameValue(cell, *other.list.array[c++])) return false;
    }
  }
  return true;
}

// True when both hold the same values.
bool SameResponse(const Tessel::AsnCommonResponse& a, const AsnCommonResponse_t& b) {
  // retCodeEx and ver match when both are absent or both hold equal values.
  if (a.retCode.Value() != b.retCode || !SameScalar(a.retCodeEx, b.retCodeEx) || !SameOcts(a.ver, b.ver) ||
      !a.database != !b.database) {
    return false;
  }
  if (!a.database) return true;
  if (a.database->Count() != static_cast<unsigned long>(b.database->list.count)) return false;
  int t = 0;
  for (const Tessel::AsnTable& table : *a.database) {
    if (!SameTable(table, *b.database->list.array[t++])) return false;
  }
  return true;
}

// Each codec decodes the other's octets of the same message to the same values.
void CheckCodecsAgree() {
  // Three checks per row count. The library's message must equal the asn1c-built one. asn1c must
  // decode the library's octets to the same values. The library must decode all of asn1c's DER
  // octets to the same values.
  for (int rows : kRowCounts) {
    Tessel::AsnCommonResponse ours = MakeResponse(rows);
    const std::string ourOctets = EncodeOnce(ours);
    AsnCommonResponse_t* theirs = MakeAsn1cResponse(rows);
    // Capacity is twice the library's encoded size plus 1024 octets, so a 1000-octet message gets
    // 3024.
    const std::string theirOctets = EncodeAsn1c(theirs, ourOctets.size() * 2 + 1024);

    AsnCommonResponse_t* theirDecode = DecodeAsn1c(ourOctets);
    Tessel::AsnCommonResponse ourDecode;
    AsnBuf b(theirOctets.data(), theirOctets.size());
    AsnLen len = 0;
    // The && chain stops at the first failed check. Both asn1c trees are freed before the mismatch
    // is reported.
    const bool ok = SameResponse(ours, *theirs) && theirDecode && SameResponse(ours, *theirDecode) &&
                    ourDecode.BDecPdu(b, len) == 1 && len == theirOctets.size() &&
                    SameResponse(ourDecode, *theirs);
    FreeAsn1c(theirDecode);
    FreeAsn1c(theirs);
    if (!ok) {
      std::fprintf(stderr, "bench_asn_messages: tessel and asn1c disagree on the %d-row response\n", rows);
      std::abort();
    }
  }
}

// Decoding into a fresh structure and releasing it, as BM_DecodeAndFree.
void BM_DecodeAsn1c(benchmark::State& state) {
  Tessel::AsnCommonResponse r = MakeResponse(static_cast<int>(state.range(0)));
  const std::string octets = EncodeOnce(r);
  for (auto _ : state) {
    // Checks the return code only, not the consumed count as DecodeAsn1c does. The tree is freed
    // inside the loop, so release is timed, matching BM_DecodeAndFree.
    AsnCommonResponse_t* out = nullptr;
    asn_dec_rval_t rv =
        ber_decode(nullptr, &asn_DEF_AsnCommonResponse, reinterpret_cast<void**>(&out), octets.data(), octets.size());
    if (rv.code != RC_OK) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out);
    FreeAsn1c(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * octets.size()));
  state.counters["octets"] = static_cast<double>(octets.size());
}

// DER into a buffer large enough for the message.
void BM_EncodeAsn1c(benchmark::State& state) {
  AsnCommonResponse_t* r = MakeAsn1cResponse(static_cast<int>(state.range(0)));
  // The size comes from one encode into a 16 MiB buffer. The timed loop then encodes into a buffer
  // of exactly that size.
  const size_t size = EncodeAsn1c(r, 1 << 24).size();
  std::vector<char> buf(size);
  for (auto _ : state) {
    asn_enc_rval_t rv = der_encode_to_buffer(&asn_DEF_AsnCommonResponse, r, buf.data(), buf.size());
    if (rv.encoded < 0) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(buf.data());
  }
  // Freed only after the loop, so the timing covers encoding alone.
  FreeAsn1c(r);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["octets"] = static_cast<double>(size);
}
#endif  // TESSEL_HAVE_ASN1C

// Runs are named BM_name/rows. The summary and the ratios look them up by those names, so these
// Args must match kRowCounts.
BENCHMARK(BM_Encode)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(BM_Decode)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(BM_DecodeAndFree)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(BM_Memcpy)->Arg(1)->Arg(100)->Arg(10000);
#ifdef TESSEL_HAVE_ASN1C
BENCHMARK(BM_EncodeAsn1c)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(BM_DecodeAsn1c)->Arg(1)->Arg(100)->Arg(10000);
#endif

// MB/s (10^6 octets per second of CPU time) of each codec and its ratio to memcpy.
void PrintMemcpySummary(const tessel_bench::RatioReporter& reporter) {
  std::printf("\nMB/s (10^6 octets per second of CPU time) and ratio to memcpy:\n");
  std::printf("%8s %10s %10s %10s %10s %10s %10s %10s\n", "rows", "encode", "decode", "dec+free", "memcpy",
              "enc/mcpy", "dec/mcpy", "d+f/mcpy");
  for (int rows : kRowCounts) {
    Tessel::AsnCommonResponse r = MakeResponse(rows);
    // The message is encoded again here, so the size equals the one the benchmarks used.
    const double size = static_cast<double>(EncodeOnce(r).size());
    auto rate = [&](const char* fn) {
      const double s = reporter.Seconds(std::string(fn) + "/" + std::to_string(rows));
      // The reporter's seconds are taken as time per message: 50 000 octets over 0.0001 s gives
      // 500 MB/s. Zero or fewer seconds print 0 instead of dividing.
      return s > 0 ? size / s / 1e6 : 0.0;
    };
    const double enc = rate("BM_Encode"), dec = rate("BM_Decode"), dfree = rate("BM_DecodeAndFree");
    const double mem = rate("BM_Memcpy");
    // Codec rate over memcpy rate, or 0 when memcpy has no rate. For example, 500 MB/s against 10
    // 000 MB/s prints 0.0500.
    auto ratio = [mem](double v) { return mem > 0 ? v / mem : 0.0; };
    std::printf("%8d %10.1f %10.1f %10.1f %10.1f %10.4f %10.4f %10.4f\n", rows, enc, dec, dfree, mem, ratio(enc),
                ratio(dec), ratio(dfree));
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Unrecognized flags end the program with status 1 before any check or benchmark runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tessel_bench::RatioReporter reporter;
#ifdef TESSEL_HAVE_ASN1C
  // Runs before any measurement and aborts on a mismatch, so no figures are printed for codecs
  // that disagree.
  CheckCodecsAgree();
  for (int rows : kRowCounts) {
    const std::string n = std::to_string(rows);
    // These run names must match the names the BENCHMARK registrations produce for each row count.
    reporter.Add(tessel_bench::Ratio{"BER decode " + n + " rows / asn1c", "BM_DecodeAndFree/" + n,
                                     "BM_DecodeAsn1c/" + n, 0.05});
    reporter.Add(tessel_bench::Ratio{"BER encode " + n + " rows / asn1c", "BM_Encode/" + n,
                                     "BM_EncodeAsn1c/" + n, 1.0 / 60});
  }
#endif
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Reads the times the reporter kept during the run, so it must follow RunSpecifiedBenchmarks.
  PrintMemcpySummary(reporter);
  benchmark::Shutdown();
  return 0;
}
